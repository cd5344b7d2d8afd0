// Remote access to an unattended host between two desktops. Display A is the host: an
// xterm whose shell writes what is typed into a file, and qepconsole --host-agent serving
// it. Display B is the operator's: the console runs in this process in remote-access mode.
// The test follows what an operator sees: the overview lists the host ready in its
// segment, a wrong password turns the login's label red, the right one opens a live
// session on the host's desktop in which typed text arrives, the overview shows "session
// in progress" meanwhile and "ready" after the session; a room request for the host
// without a login is refused; the agent registers again after the relay server restarts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>

#include <fstream>

#include "config/language.h"
#include "console_fixture.h"
#include "platform/settings_store.h"
#include "platform/x11/x11_input.h"
#include "protocol/remote_access.h"
#include "session/remote_access.h"
#include "session/session_status.h"
#include "support/codepage.h"
#include "transport/relay_commands.h"
#include "ui/fm_login_rem_acc.h"
#include "ui/fm_main.h"
#include "ui/fm_ubers_rem_acc.h"
#include "ui/live_session.h"
#include "xvfb_server.h"

namespace qep::test {
namespace {

constexpr int kAW = 800, kAH = 600;
constexpr int kBW = 1024, kBH = 768;
const std::string kHostKey = "Büro\\pc1";
const std::string kPassword = "Sonne 2026";

class RemoteAccessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { desktops_ = std::make_unique<TwoDesktops>(kAW, kAH, kBW, kBH); }
  static void TearDownTestSuite() { desktops_.reset(); }

  void SetUp() override {
    plainProgram_ = PrepareConsoleRun(settings_, runtime_, files_);
    passwordFile_ = files_.Path() / "host-password";
    std::ofstream(passwordFile_) << kPassword << "\n";
  }
  void TearDown() override {
    window_.reset();
    agent_.reset();
    xterm_.reset();
    SetSettingsDirectory({});
  }

  void AddHost(const RelayServer& relay) {
    ASSERT_EQ(RunProgram({QepServerProgram(), "--db", relay.Database().string(), "host", "add", kHostKey,
                          "--password-file", passwordFile_.string()}),
              0);
  }

  void StartAgent(const RelayServer& relay) {
    agent_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{QEPCONSOLE_PATH, "--host-agent", kHostKey, "--server", "127.0.0.1", "--port",
                                 relay.HttpPortText(), "--fast-port", std::to_string(FreePort()), "--password-file",
                                 passwordFile_.string(), "--quick-waits", "--settings-dir",
                                 (agentFiles_.Path() / "settings").string()},
        std::map<std::string, std::string>{{"DISPLAY", desktops_->A().Display()},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"QEP_EVENT_LOG", (agentFiles_.Path() / "events.log").string()},
                                           {"QEP_RUNTIME_DIR", agentRuntime_.Path().string()},
                                           {"LANG", "de_DE.UTF-8"}});
  }

  void StartXterm() {
    typed_ = files_.Path() / "typed.txt";
    xterm_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/xterm", "-geometry", "50x8+60+300", "-e", "/bin/sh", "-c",
                                 "cat > " + typed_.string()},
        std::map<std::string, std::string>{{"DISPLAY", desktops_->A().Display()}});
  }

  static RelayEndpoint Endpoint(const RelayServer& relay) { return RelayAt("127.0.0.1", relay.HttpPortText()); }

  // The host's state in the server's list, empty when the list has no such host.
  static std::string HostState(const RelayServer& relay) {
    for (const std::string& line : protocol::SplitHostListLines(LoadRemoteHostList(Endpoint(relay)))) {
      const auto host = protocol::ParseHostLine(line);
      if (host && protocol::HostKey(host->Segment, host->Host) == kHostKey) return host->State;
    }
    return {};
  }

  // The image of the host's row in a freshly loaded overview (-1: not listed).
  static int OverviewImage(const RelayServer& relay) {
    OverviewTimings timings;
    timings.LoadWaitMs = 0;
    TFmUbersRemAcc overview(Endpoint(relay), {}, timings);
    bool loaded = false;
    QObject::connect(&overview, &TFmUbersRemAcc::Loaded, [&] { loaded = true; });
    overview.show();
    if (!WaitUntil([&] { return loaded; }, 10s)) return -1;
    const auto hosts = overview.lvReAcHost->findItems("pc1", Qt::MatchExactly);
    return hosts.size() == 1 ? hosts.front()->data(0, Qt::UserRole).toInt() : -1;
  }

  static void PressEnter(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
  }

  TFmMain& OpenConsole(const RelayServer& relay) {
    ConsoleOptions options;
    options.ProgramFile = plainProgram_;
    options.LocaleCode = "DEU";
    options.Timings = SessionTimings::Quick();
    options.WatchScrollLock = false;
    options.Server = "127.0.0.1";
    options.Port = relay.HttpPortText();
    options.FastPort = std::to_string(FreePort());
    window_ = std::make_unique<TFmMain>(std::move(options));
    live_ = TLiveSession::Attach(*window_);
    window_->show();
    return *window_;
  }

  bool PointerOfAIs(int x, int y) {
    auto pointerA = MakeX11InputInjector(desktops_->A().Display());
    int ax = -1, ay = -1;
    pointerA->PointerPosition(ax, ay);
    return std::abs(ax - x) <= 2 && std::abs(ay - y) <= 2;
  }

  // Display B's pointer over the point of the host's picture until A's pointer is there.
  bool PointAt(InputInjector& pointerB, int px, int py) {
    auto* image = window_->findChild<QLabel*>("img32ViewerSchrm");
    for (int attempt = 0; attempt < 5; ++attempt) {
      for (int step = 3; step >= 0; --step) {
        const QPoint global = image->mapToGlobal(QPoint(px - 4 * step, py - 3 * step));
        pointerB.SetPointerPosition(global.x(), global.y());
        LetTimePass(30ms);  // pacing, not synchronisation: a hand takes a moment per step
      }
      if (WaitUntil([&] { return PointerOfAIs(px, py); }, 2s)) return true;
    }
    return false;
  }

  static std::unique_ptr<TwoDesktops> desktops_;
  TempFolder settings_, runtime_, files_, agentFiles_, agentRuntime_;
  std::filesystem::path plainProgram_, passwordFile_, typed_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<ChildProcess> agent_, xterm_;
  std::unique_ptr<TFmMain> window_;
  TLiveSession* live_ = nullptr;
};

std::unique_ptr<TwoDesktops> RemoteAccessTest::desktops_;

TEST_F(RemoteAccessTest, OperatorLogsInToTheHostAndSteersItsDesktop) {
  RelayServer relay({"Anna Berger"});
  AddHost(relay);
  StartXterm();
  EXPECT_EQ(HostState(relay), "1");  // no agent yet
  StartAgent(relay);
  ASSERT_TRUE(WaitUntil([&] { return HostState(relay) == "0"; }, 30s)) << relay.Log();

  // Remote mode: after the operator's checks the overview lists the host in its segment.
  TFmMain& window = OpenConsole(relay);
  ASSERT_TRUE(WaitUntil(
      [&] { return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled(); }, 20s));
  TFmUbersRemAcc* overview = nullptr;
  QObject::connect(&window, &TFmMain::RemoteAccessWindowOpened, [&](QDialog* opened) {
    overview = qobject_cast<TFmUbersRemAcc*>(opened);
  });
  window.rbtnsSitzmodus(kModeRemote);
  window.rbtnStartClick();
  ASSERT_TRUE(WaitUntil([&] { return overview != nullptr && !overview->Loading() &&
                                     overview->lvNetzwSegm->topLevelItemCount() > 0; },
                        20s));
  ASSERT_EQ(overview->lvNetzwSegm->topLevelItemCount(), 1);
  EXPECT_EQ(overview->lvNetzwSegm->topLevelItem(0)->text(0).toStdString(), "Büro");
  EXPECT_EQ(overview->lvNetzwSegm->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 0);
  ASSERT_EQ(overview->lvReAcHost->topLevelItemCount(), 1);
  const QTreeWidgetItem* host = overview->lvReAcHost->topLevelItem(0);
  EXPECT_EQ(host->text(0).toStdString(), "pc1");
  EXPECT_EQ(host->text(1).toStdString(), "Bereit");
  EXPECT_EQ(host->data(0, Qt::UserRole).toInt(), 0);
  EXPECT_EQ(overview->divUeberschr->text().toStdString(), overview->BaseHeading() + ": Büro");
  ASSERT_TRUE(overview->btVerbRemAcc->isEnabled());

  // The login: a wrong password turns the host's label red and the window stays.
  TFmLoginRemAcc* login = nullptr;
  QObject::connect(overview, &TFmUbersRemAcc::LoginOpened, [&](TFmLoginRemAcc* opened) { login = opened; });
  overview->btVerbRemAccClick();
  ASSERT_TRUE(WaitUntil([&] { return login != nullptr && login->isVisible(); }, 5s));
  EXPECT_EQ(login->lbRemAccHost->text().toStdString(), kHostKey);
  login->edLoginPassw->setText("falsch");
  PressEnter(login->edLoginPassw);
  ASSERT_TRUE(WaitUntil([&] { return login->HostLabelRed(); }, 10s));
  EXPECT_TRUE(login->isVisible());
  EXPECT_EQ(window.Session().SessionState(), kSessionIdle);

  // The right one opens the session on the host's desktop.
  login->edLoginPassw->setText(QString::fromStdString(kPassword));
  PressEnter(login->edLoginPassw);
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 30s))
      << relay.Log();
  EXPECT_EQ(window.Session().PartnerWidth(), kAW);
  EXPECT_EQ(window.findChild<QComboBox*>("cboxBetreuer")->currentText().toStdString(), kHostKey);
  EXPECT_TRUE(window.findChild<QWidget*>("btDatVonRemHostTrans")->isVisibleTo(&window));
  EXPECT_FALSE(window.findChild<QWidget*>("btWechsOnlKomp")->isVisibleTo(&window));
  EXPECT_EQ(HostState(relay), "2");
  EXPECT_EQ(OverviewImage(relay), kHostImageInSession);

  // The host allows remote control by itself: a click into the xterm and typed text arrive.
  auto pointerB = MakeX11InputInjector(desktops_->B().Display());
  window.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }, 5s));
  ASSERT_TRUE(WaitUntil([&] { return window.Session().PartnerControlState() == PartnerControl::Allowed; }, 15s));
  ASSERT_TRUE(PointAt(*pointerB, 200, 350));
  pointerB->ButtonDown(MouseButton::Left);
  pointerB->ButtonUp(MouseButton::Left);
  for (int key : {'O', 'K'}) PressKey(*pointerB, key, {});
  PressKey(*pointerB, vk::kReturn, {});
  PressKey(*pointerB, 'D', {false, true, false});  // ends cat: the file is complete
  EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(typed_) == "ok\n"; }, 10s))
      << "typed: [" << ReadWholeFile(typed_) << "]";

  // The operator ends the session; the host is ready for the next one.
  window.Session().EndSession();
  EXPECT_TRUE(WaitUntil([&] { return HostState(relay) == "0"; }, 30s)) << HostState(relay);
  EXPECT_EQ(OverviewImage(relay), kHostImageReady);
  EXPECT_TRUE(agent_->Running());
}

TEST_F(RemoteAccessTest, RoomWithoutLoginIsRefusedAndTheAgentOutlivesARelayRestart) {
  RelayServer relay({"Anna Berger"});
  AddHost(relay);
  StartAgent(relay);
  ASSERT_TRUE(WaitUntil([&] { return HostState(relay) == "0"; }, 30s)) << relay.Log();

  RoomRequest request;
  request.OperatorText = kHostKey;
  request.OperatorId = "op1";
  try {
    RequestSessionRoom(Endpoint(relay), request);
    ADD_FAILURE() << "a room for the host without a login";
  } catch (const RoomRequestError& refused) {
    EXPECT_EQ(std::string(refused.what()), std::string(protocol::kHostNoLoginText));
  }
  // A login proof alone is no login: anyone can compute it.
  ASSERT_TRUE(CheckRemoteLogin(Endpoint(relay), kHostKey, kPassword));
  EXPECT_NO_THROW(RequestSessionRoom(Endpoint(relay), request));  // the login from this address counts once
  EXPECT_THROW(RequestSessionRoom(Endpoint(relay), request), RoomRequestError);

  // The relay server goes and comes back without its live state: the agent registers anew.
  relay.Kill();
  relay.Start();
  EXPECT_TRUE(WaitUntil([&] { return HostState(relay) == "0"; }, 40s)) << relay.Log();
  EXPECT_TRUE(agent_->Running());
}

}  // namespace
}  // namespace qep::test
