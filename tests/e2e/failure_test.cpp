// When things go wrong in a live session between two desktops, as the users see it. Display
// A is the partner's desktop with the partner's qepconsole (--join) presenting it; display
// B is the operator's, with the console in this process viewing A, its live channels
// attached. The relay server is the real qepserver, stopped and continued (it hangs, its
// rooms stay), killed and started again on the same ports (its rooms are gone), and the
// partner's process is stopped for longer than the server's "gone" time, as a partner
// whose network is away. Each case checks the boxes both users get (German and English),
// that both windows stay open, and what they show afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <csignal>
#include <fstream>
#include <sstream>

#include "console_fixture.h"
#include "platform/settings_store.h"
#include "session/session_status.h"
#include "session/ui_task.h"
#include "transport/http_komm.h"
#include "transport/relay_commands.h"
#include "ui/fm_main.h"
#include "ui/live_session.h"
#include "ui/skin.h"
#include "xvfb_server.h"

namespace qep::test {
namespace {

constexpr int kAW = 800, kAH = 600;   // the partner's desktop
constexpr int kBW = 1024, kBH = 768;  // the operator's desktop
// The server counts a silent side as gone after this (20 s in production); every outage
// below lasts longer.
constexpr auto kGoneAfter = 1500ms;

// The texts one language shows; the event log writes \r as a blank and \n as "|".
struct Texts {
  const char* locale;  // the console's three-letter code
  const char* lang;    // LANG of the partner's process
  const char* interruptedCaption;
  const char* serverAway;
  const char* partnerAway;
  const char* roomLost;
  const char* operatorNext;
  const char* partnerNext;
  const char* online;
  const char* joinTitle;
  const char* joinCaption;
  // The start-up against a port where no server listens.
  const char* attemptCaption;
  const char* attemptStart;  // the box up to the technical information's bracket
  const char* refused;       // the translated reason in it
  const char* noServerCaption;
  const char* noServerText;
};

const Texts kGerman{"DEU",
                    "de_DE.UTF-8",
                    "Verbindung unterbrochen",
                    "Die Verbindung zum QEPServer ist unterbrochen.",
                    "Die Verbindung Ihres Partners zum QEPServer ist unterbrochen.",
                    "Die Sitzung wurde beendet: Nach der Unterbrechung kennt der QEPServer sie nicht mehr.",
                    "Sie können eine neue Sitzung starten.",
                    "Mit einem neuen Sitzungscode Ihres Betreuers können Sie wieder beitreten.",
                    "online...",
                    "Sitzung beitreten",
                    "beitreten",
                    "Verbindungsfehler",
                    "Versuch Nr.1\r\n\r\nDie Verbindung zum zentralen Server konnte\r\nnicht hergestellt "
                    "werden!\r\n\r\nTechnische Information:\r\n[",
                    "Unter dieser Adresse und diesem Port nimmt kein Server die Verbindung an.",
                    "Keine Verbindung zum QEPServer",
                    "Die ZIZUrozuvu konnte die Operatorenliste nicht laden.\r\n\r\nBitte wechseln Sie die "
                    "Verbindungsadresse."};
const Texts kEnglish{"ENU",
                     "en_US.UTF-8",
                     "Connection interrupted",
                     "The connection to the QEPServer is interrupted.",
                     "Your partner's connection to the QEPServer is interrupted.",
                     "The session has ended: after the interruption the QEPServer no longer knows it.",
                     "You can start a new session.",
                     "With a new session code from your operator you can join again.",
                     "online...",
                     "Join a session",
                     "join",
                     "Communication Error!",
                     "Attempt No.1\r\n\r\nThe connection to the QEPServer \r\ncouldn't be "
                     "established!\r\n\r\nTechnical Information:\r\n[",
                     "No server accepts the connection at this address and port.",
                     "Connection to QEPServer failed.",
                     "The ZIZUrozuvu could not load the operators.\r\n\r\nPlease toggle the connection address."};

void PrintTo(const Texts& texts, std::ostream* out) { *out << texts.locale; }

class FailureTest : public ::testing::TestWithParam<Texts> {
 protected:
  static void SetUpTestSuite() { desktops_ = std::make_unique<TwoDesktops>(kAW, kAH, kBW, kBH); }
  static void TearDownTestSuite() { desktops_.reset(); }

  void SetUp() override {
    plainProgram_ = PrepareConsoleRun(settings_, runtime_, files_);
    relay_ = std::make_unique<RelayServer>(
        std::vector<std::string>{"Anna Berger"},
        RelayOptions{0, "off", {"--gone-after-ms", std::to_string(kGoneAfter.count())}});
  }
  void TearDown() override {
    if (live_) live_->Shutdown();
    window_.reset();
    partner_.reset();
    relay_.reset();
    ClearTransportStop();
    SetSettingsDirectory({});
  }

  ConsoleOptions Options(bool join = false) {
    ConsoleOptions options;
    options.ProgramFile = plainProgram_;
    options.LocaleCode = GetParam().locale;
    options.Timings = SessionTimings::Quick();
    options.WatchScrollLock = false;
    options.Server = "127.0.0.1";
    options.Port = relay_->HttpPortText();
    options.FastPort = std::to_string(FreePort());
    options.Join = join;
    return options;
  }

  TFmMain& OpenWindow(ConsoleOptions options) {
    window_ = std::make_unique<TFmMain>(std::move(options));
    live_ = TLiveSession::Attach(*window_);
    window_->show();
    return *window_;
  }

  // The operator's console in this process starts a Support session; the partner joins
  // from display A with the shown code and presents it.
  TFmMain& LiveSupportSession() {
    TFmMain& window = OpenWindow(Options());
    EXPECT_TRUE(WaitUntil([&] { return !window.StartupRunning() && Find<QWidget>("btIpPortSrv")->isEnabled(); }));
    window.rbtnsSitzmodus(kModeSupport);
    window.rbtnStartClick();
    EXPECT_TRUE(WaitUntil(
        [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); }));
    StartPartnerProcess({"--join", JoinCodeOf(window.Session().SessionNumber())}, desktops_->A().Display());
    EXPECT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 20s));
    EXPECT_TRUE(WaitUntil([&] { return PartnerLogged("state\t2"); }, 10s));
    return window;
  }

  void StartPartnerProcess(std::vector<std::string> arguments, const std::string& display) {
    const std::vector<std::string> common{"--name",
                                          "Kunde",
                                          "--server",
                                          "127.0.0.1",
                                          "--port",
                                          relay_->HttpPortText(),
                                          "--fast-port",
                                          std::to_string(FreePort()),
                                          "--quick-waits",
                                          "--settings-dir",
                                          (partnerFiles_.Path() / "settings").string()};
    std::vector<std::string> argv{QEPCONSOLE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), common.begin(), common.end());
    partner_ =
        std::make_unique<ChildProcess>(argv, Environment{{"DISPLAY", display},
                                                         {"QT_QPA_PLATFORM", "xcb"},
                                                         {"QEP_EVENT_LOG", PartnerLog().string()},
                                                         {"QEP_RUNTIME_DIR", partnerRuntime_.Path().string()},
                                                         {"LANG", GetParam().lang}});
  }

  std::filesystem::path PartnerLog() const { return partnerFiles_.Path() / "events.log"; }
  bool PartnerLogged(const std::string& piece) const {
    return ReadWholeFile(PartnerLog()).find(piece) != std::string::npos;
  }
  // A box of the partner's, as its event log writes it.
  static std::string LoggedBox(const std::string& caption, const std::string& text) {
    std::string line = "box\t" + caption + "\t" + text;
    for (char& c : line) {
      if (c == '\r') c = ' ';
      if (c == '\n') c = '|';
    }
    return line;
  }

  bool BoxShown(const std::string& caption, const std::string& textStart) const {
    for (const MessageBoxCall& call : boxes_.Calls()) {
      if (call.caption == caption && call.text.rfind(textStart, 0) == 0) return true;
    }
    return false;
  }

  template <typename T = QWidget>
  T* Find(const char* name) {
    return FindChildNamed<T>(*window_, name);
  }
  std::string Status() { return Find<QLabel>("lbStatus")->text().toStdString(); }

  void Screenshot(const std::string& name) {
    if (const char* folder = std::getenv("QEP_E2E_SHOTS")) {
      for (const auto& [desktop, display] :
           {std::pair{"A", desktops_->A().Display()}, std::pair{"B", desktops_->B().Display()}}) {
        RunWithDisplay(display,
                       {"import", "-window", "root",
                        std::string(folder) + "/" + name + "-" + GetParam().locale + "-" + desktop + ".png"});
      }
    }
  }

  static std::unique_ptr<TwoDesktops> desktops_;
  TempFolder settings_, runtime_, files_, partnerFiles_, partnerRuntime_;
  std::filesystem::path plainProgram_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<RelayServer> relay_;
  std::unique_ptr<ChildProcess> partner_;
  std::unique_ptr<TFmMain> window_;
  TLiveSession* live_ = nullptr;
};

std::unique_ptr<TwoDesktops> FailureTest::desktops_;

// The server hangs for longer than its "gone" time and comes back with its rooms: both
// users are told the connection is interrupted, and the session goes on where it was.
TEST_P(FailureTest, AServerThatHangsAndComesBackWithItsRoomsLetsTheSessionGoOn) {
  const Texts& texts = GetParam();
  TFmMain& window = LiveSupportSession();
  ASSERT_EQ(window.Session().SessionState(), kSessionLive);

  relay_->Pause();
  QElapsedTimer outage;
  outage.start();
  ASSERT_TRUE(WaitUntil([&] { return window.Session().ServerInterrupted(); }, 15s));
  EXPECT_TRUE(BoxShown(texts.interruptedCaption, texts.serverAway));
  EXPECT_TRUE(WaitUntil([&] { return PartnerLogged(LoggedBox(texts.interruptedCaption, texts.serverAway)); }, 15s))
      << ReadWholeFile(PartnerLog());
  EXPECT_TRUE(Find<QWidget>("ImSymVerbUnterbr")->isVisible());
  Screenshot("server-hangs");
  // Longer than the server's "gone" time: each side is silent to the server for longer.
  LetTimePass(std::max(0ms, 2 * kGoneAfter - std::chrono::milliseconds(outage.elapsed())));
  relay_->Resume();

  ASSERT_TRUE(WaitUntil([&] { return !window.Session().ServerInterrupted() && window.Session().Online(); }, 15s));
  EXPECT_TRUE(WaitUntil([&] { return Status() == texts.online; }, 10s)) << Status();
  EXPECT_EQ(window.Session().SessionState(), kSessionLive);
  EXPECT_FALSE(window.Closed());
  EXPECT_TRUE(partner_->Running());
  EXPECT_FALSE(PartnerLogged("state\t0"));
  EXPECT_FALSE(BoxShown("QEPWORKS", texts.roomLost));
  // The session is still a session: both sides keep polling the same room, live.
  LetTimePass(2 * kGoneAfter);
  EXPECT_EQ(window.Session().SessionState(), kSessionLive);
  EXPECT_FALSE(PartnerLogged("state\t0"));
  Screenshot("server-back");
}

// The server is killed and a new one starts on the same ports without the rooms: both
// users are told that the session ended and why, and both windows stay, in their start
// states; the operator can start the next session and the partner join it.
TEST_P(FailureTest, AServerKilledAndRestartedWithoutItsRoomsEndsTheSessionAndBothWindowsStay) {
  const Texts& texts = GetParam();
  TFmMain& window = LiveSupportSession();

  relay_->Kill();
  ASSERT_TRUE(WaitUntil([&] { return window.Session().ServerInterrupted(); }, 15s));
  EXPECT_TRUE(BoxShown(texts.interruptedCaption, texts.serverAway));
  EXPECT_TRUE(
      WaitUntil([&] { return PartnerLogged(LoggedBox(texts.interruptedCaption, texts.serverAway)); }, 15s));
  relay_->Start();

  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionIdle; }, 15s));
  const std::string ended = std::string(texts.roomLost) + "\r\n\r\n" + texts.operatorNext;
  EXPECT_TRUE(WaitUntil([&] { return BoxShown("QEPWORKS", ended); }, 5s));
  EXPECT_TRUE(WaitUntil(
      [&] {
        return PartnerLogged(LoggedBox("QEPWORKS", std::string(texts.roomLost) + "\r\n\r\n" + texts.partnerNext));
      },
      15s))
      << ReadWholeFile(PartnerLog());
  EXPECT_FALSE(window.Closed());
  EXPECT_FALSE(window.Session().ServerInterrupted());
  EXPECT_FALSE(window.CompactPanelShown());
  EXPECT_FALSE(window.Session().LoopRunning());
  auto* start = Find<TRbButton>("rbtnStart");
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(start->Inert());
  EXPECT_TRUE(partner_->Running());
  EXPECT_TRUE(PartnerLogged("state\t0"));
  Screenshot("server-restarted");

  // A new session from the start state; the partner joins it again with the new code
  // (the test types it for the partner's process, which is started anew for that).
  window.rbtnStartClick();
  ASSERT_TRUE(WaitUntil(
      [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); }));
  partner_.reset();
  StartPartnerProcess({"--join", JoinCodeOf(window.Session().SessionNumber())}, desktops_->A().Display());
  EXPECT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 20s));
}

// The partner's own window after the same end: the partner's texts and the code field,
// never the operator's mode texts. Here the partner is the window in this process (on B).
TEST_P(FailureTest, ThePartnersWindowAfterALostSessionShowsThePartnersStart) {
  const Texts& texts = GetParam();
  // A room as the operator's console asks for it, viewing (the partner presents, in the
  // compact panel); its console side is kept
  // alive by polling its status as the console's loop would (the operator's window is not
  // what this case looks at).
  RoomRequest request;
  request.OperatorText = "Anna Berger";
  request.OperatorId = "failure-test";
  request.Presenting = false;
  RelayEndpoint endpoint;
  endpoint.Server = "127.0.0.1";
  endpoint.Port = relay_->HttpPortText();
  const RoomAnswer room = RequestSessionRoom(endpoint, request);
  QTimer operatorPoll;
  QObject::connect(&operatorPoll, &QTimer::timeout,
                   [&] { RelayWorkers().start([endpoint, id = room.SessionId] { PollStatus(endpoint, id); }); });
  operatorPoll.start(200);

  ConsoleOptions options = Options(true);
  options.JoinCode = JoinCodeOf(room.SessionNumber);
  options.PartnerName = "Kunde";
  TFmMain& window = OpenWindow(options);
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 20s));
  EXPECT_TRUE(window.Session().Presenting());
  EXPECT_TRUE(window.CompactPanelShown());
  EXPECT_EQ(Find<QLabel>("lbSitzbez")->text().toStdString(), texts.joinTitle);

  operatorPoll.stop();
  relay_->Kill();
  ASSERT_TRUE(WaitUntil([&] { return window.Session().ServerInterrupted(); }, 15s));
  relay_->Start();
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionIdle; }, 15s));
  EXPECT_TRUE(BoxShown("QEPWORKS", std::string(texts.roomLost) + "\r\n\r\n" + texts.partnerNext));
  EXPECT_FALSE(window.Closed());
  // The whole panel again, not the compact panel's strip of it.
  EXPECT_FALSE(window.CompactPanelShown());
  EXPECT_EQ(window.size(), Find<QWidget>("rbPanQepModul")->size());
  EXPECT_EQ(Find<QLabel>("lbSitzbez")->text().toStdString(), texts.joinTitle);
  EXPECT_EQ(Find<TRbButton>("rbtnStart")->text().toStdString(), texts.joinCaption);
  auto* code = Find<QLineEdit>("edSitzCode");
  EXPECT_TRUE(code->isVisible());
  EXPECT_TRUE(code->text().isEmpty());
  EXPECT_FALSE(Find<QWidget>("rbtnSupp")->isVisible());
  Screenshot("partner-after-lost-session");
}

// The partner's network is away for longer than the server's "gone" time (its process is
// stopped: to the server and the operator that is the same silence). The operator is told
// the partner is away and the session goes on when the partner is back.
TEST_P(FailureTest, APartnerAwayLongerThanTheGoneTimeDoesNotEndTheSession) {
  const Texts& texts = GetParam();
  TFmMain& window = LiveSupportSession();

  partner_->Signal(SIGSTOP);
  ASSERT_TRUE(WaitUntil([&] { return window.Session().PartnerInterrupted(); }, 15s));
  EXPECT_TRUE(BoxShown(texts.interruptedCaption, texts.partnerAway));
  EXPECT_EQ(window.Session().SessionState(), kSessionLive);
  Screenshot("partner-away");
  LetTimePass(3 * kGoneAfter);  // well beyond the "gone" time: nothing ends
  EXPECT_EQ(window.Session().SessionState(), kSessionLive);
  EXPECT_FALSE(window.Session().Ending());
  partner_->Signal(SIGCONT);

  ASSERT_TRUE(WaitUntil([&] { return !window.Session().PartnerInterrupted(); }, 15s));
  EXPECT_TRUE(WaitUntil([&] { return Status() == texts.online; }, 10s)) << Status();
  EXPECT_EQ(window.Session().SessionState(), kSessionLive);
  EXPECT_FALSE(window.Closed());
  EXPECT_FALSE(PartnerLogged("state\t0"));
  EXPECT_TRUE(partner_->Running());
}

// Closing the console while a direction switch waits for a server that does not answer:
// the window closes, the live channels stop and the workers are joined within 2 seconds.
TEST_P(FailureTest, ClosingDuringADirectionSwitchWithAHangingServerEndsWithinTwoSeconds) {
  TFmMain& window = LiveSupportSession();
  const long long elapsed = CloseDuringAHangingSwitch(window, *relay_, 2s, [this] { live_->Shutdown(); });
  EXPECT_GE(elapsed, 0) << "the window did not close within 2 s";
  EXPECT_LT(elapsed, 2000);
}

// A console given a port where no server listens: the user reads why in its language, with
// libcurl's own words marked as technical detail below; corrects the port in the window and
// the operators load; the server switch without a second address searches the typed one
// again instead of switching to nothing.
TEST_P(FailureTest, AWrongPortIsExplainedAndCorrectedInTheWindow) {
  const Texts& texts = GetParam();
  ConsoleOptions options = Options();
  options.Port = std::to_string(FreePort());
  TFmMain& window = OpenWindow(options);
  ASSERT_TRUE(
      WaitUntil([&] { return !window.StartupRunning() && Find<QWidget>("btIpPortSrv")->isEnabled(); }, 30s));
  ASSERT_EQ(boxes_.Count(), 2u);
  const MessageBoxCall attempt = boxes_.Calls()[0];
  EXPECT_EQ(attempt.caption, texts.attemptCaption);
  const std::string detail = std::string(texts.attemptStart) + texts.refused + "\r\ncurl: ";
  EXPECT_EQ(attempt.text.rfind(detail, 0), 0u) << attempt.text;
  EXPECT_EQ(attempt.text.back(), ']');
  EXPECT_EQ(boxes_.Calls()[1].caption, texts.noServerCaption);
  EXPECT_EQ(boxes_.Calls()[1].text, texts.noServerText);
  EXPECT_FALSE(Find<QWidget>("rbtnStart")->isEnabled());
  EXPECT_FALSE(window.Closed());
  Screenshot("wrong-port");

  // The user types the right port into the port field and presses Enter.
  auto* port = Find<QLineEdit>("edPort");
  auto* server = Find<QLineEdit>("edServer");
  ASSERT_TRUE(port->isVisible());
  EXPECT_FALSE(port->isReadOnly());
  EXPECT_FALSE(server->isReadOnly());
  window.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }, 5s));
  port->setFocus();
  port->selectAll();
  ASSERT_TRUE(WaitUntil([&] { return port->hasFocus(); }, 5s));
  boxes_.Clear();
  ASSERT_EQ(RunWithDisplay(desktops_->B().Display(), {"xdotool", "type", "--delay", "30", relay_->HttpPortText()}),
            0);
  ASSERT_TRUE(WaitUntil([&] { return port->text().toStdString() == relay_->HttpPortText(); }, 5s))
      << port->text().toStdString();
  ASSERT_EQ(RunWithDisplay(desktops_->B().Display(), {"xdotool", "key", "Return"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return Find<QWidget>("rbtnStart")->isEnabled() && !window.StartupRunning(); }, 20s));
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_EQ(Find<QComboBox>("cboxBetreuer")->currentText().toStdString(), "Anna Berger");
  Screenshot("port-corrected");

  // No second address in this installation: the switch keeps the address and searches it.
  window.btIpPortSrvClick();
  EXPECT_EQ(server->text().toStdString(), "127.0.0.1");
  ASSERT_TRUE(WaitUntil([&] { return Find<QWidget>("rbtnStart")->isEnabled() && !window.StartupRunning(); }, 20s));
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_FALSE(window.UseAlternativeServer());

  // An emptied address is not searched: the field keeps the focus.
  server->clear();
  window.SearchTypedServer();
  EXPECT_FALSE(window.StartupRunning());
  EXPECT_EQ(boxes_.Count(), 0u);

  // In a session the address stays as it is.
  server->setText("127.0.0.1");
  window.rbtnsSitzmodus(kModeSupport);
  window.rbtnStartClick();
  ASSERT_TRUE(WaitUntil(
      [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); }));
  EXPECT_TRUE(server->isReadOnly());
  EXPECT_TRUE(port->isReadOnly());
}

INSTANTIATE_TEST_SUITE_P(Languages, FailureTest, ::testing::Values(kGerman, kEnglish),
                         [](const auto& param) { return std::string(param.param.locale); });

}  // namespace
}  // namespace qep::test
