// The console's main window on the offscreen platform against the real relay server:
// first show, start-up sequence, server switch, session start in both directions with a
// partner process that joins with the shown code, direction switch, the end by either
// side, a server that stops answering for a while, and the second console that may not
// present. Message boxes are recorded; nothing waits for a click.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "config/registry_settings.h"
#include "console_fixture.h"
#include "platform/settings_store.h"
#include "session/session_status.h"
#include "support/customisation_block.h"
#include "transport/relay_commands.h"
#include "ui/fm_einr_web_konf.h"
#include "ui/fm_main.h"
#include "ui/fm_qep_srv_waehlen.h"
#include "ui/fm_ubers_rem_acc.h"
#include "ui/message_box.h"
#include "ui/skin.h"

namespace qep::test {
namespace {

// True once a console process with this runtime folder has been counted: it holds the
// counter's alive lock. The start lock is taken first, as a starting console takes it, so
// this look never makes a console that is counting itself believe another one is alive.
bool ConsoleCountedIn(const std::filesystem::path& runtime) {
  std::filesystem::path start, alive;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(runtime, error)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".start.lock")) start = entry.path();
    if (name.ends_with(".alive.lock")) alive = entry.path();
  }
  if (start.empty() || alive.empty()) return false;
  const int startFd = ::open(start.c_str(), O_RDWR | O_CLOEXEC);
  const int aliveFd = ::open(alive.c_str(), O_RDWR | O_CLOEXEC);
  bool counted = false;
  if (startFd >= 0 && aliveFd >= 0 && ::flock(startFd, LOCK_EX) == 0) {
    counted = ::flock(aliveFd, LOCK_EX | LOCK_NB) != 0;
  }
  if (aliveFd >= 0) ::close(aliveFd);  // closing drops our locks
  if (startFd >= 0) ::close(startFd);
  return counted;
}

class ConsoleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    SetSettingsDirectory(settings_.Path());
    ::setenv("QEP_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    plainProgram_ = files_.Path() / "qepconsole-plain";
    std::ofstream(plainProgram_) << "a console program file without a customisation block";
  }
  void TearDown() override {
    window_.reset();
    SetSettingsDirectory({});
  }

  ConsoleOptions Options(const RelayServer* relay) {
    ConsoleOptions options;
    options.ProgramFile = plainProgram_;
    options.LocaleCode = "DEU";
    options.Timings = SessionTimings::Quick();
    options.WatchScrollLock = false;
    options.Server = "127.0.0.1";
    options.Port = relay ? relay->HttpPortText() : std::to_string(FreePort());
    options.FastPort = std::to_string(FreePort());
    return options;
  }

  TFmMain& Open(ConsoleOptions options) {
    ++windowsOpened_;
    window_ = std::make_unique<TFmMain>(std::move(options));
    window_->show();
    return *window_;
  }

  template <typename T = QWidget>
  T* Find(const char* name) {
    return FindChildNamed<T>(*window_, name);
  }
  std::string Status() { return Find<QLabel>("lbStatus")->text().toStdString(); }
  bool StartupDone() { return !window_->StartupRunning() && Find<QWidget>("btIpPortSrv")->isEnabled(); }

  std::filesystem::path Branded(const CustomisationRecord& record) {
    const auto target = files_.Path() / "qepconsole-branded";
    WriteCustomisedProgram(plainProgram_, target, EncodeCustomisationBlock(record));
    return target;
  }

  // Starts the session in the given mode and waits for the room.
  std::string StartSession(int mode) {
    EXPECT_TRUE(WaitUntil([&] { return StartupDone(); }));
    window_->rbtnsSitzmodus(mode);
    window_->rbtnStartClick();
    EXPECT_TRUE(WaitUntil([&] {
      return window_->Session().SessionState() == kSessionWaiting && !window_->Session().StartRunning();
    }));
    return Find<TRbPanel>("rbPanSitzBeitrCode")->Caption().toStdString();
  }

  std::unique_ptr<ConsoleProcess> Partner(const RelayServer& relay, const std::string& code) {
    return std::make_unique<ConsoleProcess>(
        std::vector<std::string>{"--join", code, "--name", "Kunde", "--server", "127.0.0.1", "--port",
                                 relay.HttpPortText(), "--fast-port", std::to_string(FreePort()), "--quick-waits"},
        partnerRuntime_.Path());
  }

  // The process counter counts a process once; ctest runs every test in its own process.
  static inline int windowsOpened_ = 0;
  TempFolder settings_, runtime_, partnerRuntime_, files_;
  std::filesystem::path plainProgram_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<TFmMain> window_;
};

TEST_F(ConsoleWindowTest, FirstShowWithoutBlockKeepsDefaultLookAndLoadsOperatorsFromServer) {
  // An operator with a code: the list from the server shows names only.
  RelayServer relay({"Anna Berger@A1", "Support Team"});
  TFmMain& window = Open(Options(&relay));
  EXPECT_TRUE(window.ShownOnce());
  EXPECT_EQ(window.size(), Find<QWidget>("rbPanQepModul")->size());
  EXPECT_EQ(window.SelectedBorderColour(), 0xEA8500u);
  EXPECT_EQ(window.SelectedFillColour(), 0xFFEACCu);
  EXPECT_EQ(window.PanelColour(), 0xF4EEEDu);
  EXPECT_EQ(Find<TRbPanel>("rbPanQepModul")->Color(), 0xF4EEEDu);
  EXPECT_EQ(Find<QLabel>("lbVersion")->text().toStdString(), "V4.70 Build:47000016");
  EXPECT_EQ(window.ProcessNumber(), 1);
  EXPECT_FALSE(ReadRegText("OperatorID").empty());

  ASSERT_TRUE(WaitUntil([&] { return StartupDone(); }));
  auto* operators = Find<QComboBox>("cboxBetreuer");
  EXPECT_TRUE(operators->isVisible());
  ASSERT_EQ(operators->count(), 2);
  EXPECT_EQ(operators->itemText(0).toStdString(), "Anna Berger");
  EXPECT_EQ(operators->itemText(1).toStdString(), "Support Team");
  EXPECT_TRUE(Find<QWidget>("rbtnStart")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("rbtnSupp")->isEnabled());
  EXPECT_EQ(Status(), "...");
  EXPECT_FALSE(Find<QWidget>("imgStatWarn")->isVisible());
  EXPECT_EQ(boxes_.Count(), 0u);
  // The design captions that start with "int " never show.
  for (QLabel* label : window.findChildren<QLabel*>())
    EXPECT_FALSE(label->text().startsWith("int ")) << label->objectName().toStdString();
  EXPECT_EQ(Find<QLabel>("lbGewOper")->text().toStdString(), "Gewählter Operator");
  EXPECT_EQ(Find<TRbButton>("rbtnStart")->text().toStdString(), "starten: Support");
}

TEST_F(ConsoleWindowTest, FirstShowWithBlockRecoloursPresetsOperatorsAndTheStoredServerWins) {
  CustomisationRecord record;
  record.primaryServer = "relay.example.org";
  record.alternativeServer = "127.0.0.2";
  record.httpPort = "8080";
  record.fastPort = "8443";
  record.selectedBorderColour = 0x2020C0;
  record.selectedFillColour = 0xC0E0FF;
  record.panelColour = 0xE8F0E8;
  record.linkCaption = "Unser Support";
  record.linkTarget = "https://support.example.org";
  record.operatorList = "Anna Berger@4711\r\nBernd Kraus@0815\r\n";
  ConsoleOptions options = Options(nullptr);
  options.ProgramFile = Branded(record);
  options.Server.reset();
  options.Port.reset();
  options.FastPort.reset();
  WriteRegText("LetzteQEPSrvIP", "stored.example.org");
  SaveLastOperator("Bernd Kraus");
  TFmMain& window = Open(options);

  EXPECT_EQ(window.SelectedBorderColour(), 0x2020C0u);
  EXPECT_EQ(window.PanelColour(), 0xE8F0E8u);
  EXPECT_EQ(Find<TRbPanel>("rbPanQepModul")->Color(), 0xE8F0E8u);
  EXPECT_EQ(Find<TRbButton>("rbtnPresent")->OverTo(), 0xC0E0FFu);
  EXPECT_EQ(Find<TRbButton>("rbtnSupp")->BorderColor(), 0x2020C0u);  // the selected mode
  EXPECT_FALSE(Find<QWidget>("ImgQepSchr")->isVisible());
  EXPECT_TRUE(Find<QWidget>("panWerbBetr")->isVisible());
  EXPECT_EQ(Find<TRbPanel>("panWerbQep")->Caption().toStdString(), "powered by www.qepworks.net");
  EXPECT_EQ(Find<QLineEdit>("edServer")->text().toStdString(), "stored.example.org");
  EXPECT_EQ(Find<QLineEdit>("edPort")->text().toStdString(), "8080");
  EXPECT_EQ(Find<QLineEdit>("edQEPSpeedPort")->text().toStdString(), "8443");
  EXPECT_TRUE(window.OperatorListPreset());
  EXPECT_TRUE(window.OperatorHasCodes());
  auto* operators = Find<QComboBox>("cboxBetreuer");
  ASSERT_EQ(operators->count(), 2);
  EXPECT_EQ(operators->currentText().toStdString(), "Bernd Kraus");
  EXPECT_EQ(Find<QListWidget>("lbOperCode")->item(1)->text().toStdString(), "0815");
  LetTimePass(400ms);                     // a search, were one started, would be under way by now
  EXPECT_FALSE(window.StartupRunning());  // no search with a preset list
  EXPECT_TRUE(Find<QWidget>("rbtnStart")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("btIpPortSrv")->isEnabled());
  EXPECT_EQ(boxes_.Count(), 0u);

  window.btIpPortSrvClick();
  EXPECT_TRUE(window.UseAlternativeServer());
  EXPECT_EQ(Find<QLineEdit>("edServer")->text().toStdString(), "127.0.0.2");
}

// With the manual server choice set, the start-up first offers the installation's two
// addresses: the dialog cannot be left without a choice (its close button is disabled,
// Escape does nothing), and the row clicked becomes the server the search then reaches.
TEST_F(ConsoleWindowTest, ManualServerChoiceOffersBothAddressesAndTheClickedOneIsSearched) {
  RelayServer relay({"Anna Berger"});
  CustomisationRecord record;
  record.primaryServer = "relay.invalid";
  record.alternativeServer = "127.0.0.1";
  ConsoleOptions options = Options(&relay);
  options.ProgramFile = Branded(record);
  options.Server.reset();
  WriteRegText("QEPSrvManWaehlen", "True");

  std::vector<std::string> offered;
  bool escapeKept = false;
  bool closeDisabled = false;
  QTimer choose;
  choose.setInterval(20);
  QObject::connect(&choose, &QTimer::timeout, [&] {
    auto* dialog = qApp->activeModalWidget() ? qobject_cast<TFmQEPSrvWaehlen*>(qApp->activeModalWidget()) : nullptr;
    if (dialog == nullptr || !dialog->isVisible()) return;
    choose.stop();
    for (int row = 0; row < dialog->lvVerfQEPSrv->count(); ++row)
      offered.push_back(dialog->lvVerfQEPSrv->item(row)->text().toStdString());
    closeDisabled = !dialog->rbtClose->isEnabled();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    dialog->close();
    escapeKept = dialog->isVisible();
    QListWidget* list = dialog->lvVerfQEPSrv;
    const QPoint second = list->visualItemRect(list->item(1)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent click(type, second, list->viewport()->mapToGlobal(second), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(list->viewport(), &click);
    }
  });
  choose.start();
  Open(options);
  ASSERT_TRUE(WaitUntil([&] { return !offered.empty() && StartupDone(); }));
  EXPECT_EQ(offered, (std::vector<std::string>{"relay.invalid", "127.0.0.1"}));
  EXPECT_TRUE(closeDisabled);
  EXPECT_TRUE(escapeKept);
  EXPECT_EQ(Find<QLineEdit>("edServer")->text().toStdString(), "127.0.0.1");
  EXPECT_TRUE(WaitUntil([&] { return Find<QComboBox>("cboxBetreuer")->count() == 1; }));
  EXPECT_EQ(boxes_.Count(), 0u);
}

class StoredModeTest : public ConsoleWindowTest,
                       public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(StoredModeTest, StoredModeSelectsTheModeButton) {
  WriteRegText("LetzterSitzungsModus", GetParam().first);
  TFmMain& window = Open(Options(nullptr));
  EXPECT_EQ(window.Session().SessionMode(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Values, StoredModeTest,
    ::testing::Values(std::pair<const char*, int>{"0", 1}, std::pair<const char*, int>{"5", 1},
                      std::pair<const char*, int>{"x", 1}, std::pair<const char*, int>{"2", 2},
                      std::pair<const char*, int>{"4", 4}),
    [](const ::testing::TestParamInfo<std::pair<const char*, int>>& stored) {
      return "Case" + std::to_string(stored.index) + "Mode" + std::to_string(stored.param.second);
    });

// The colour depth chosen in the menu is stored and comes back with the next start in the
// Present mode.
TEST_F(ConsoleWindowTest, ChosenColourDepthIsStoredAndRestoredInPresentMode) {
  WriteRegText("LetzterSitzungsModus", "2");
  Open(Options(nullptr));
  auto* trueColour = window_->findChild<QAction*>("meitTrueColor");
  auto* colours256 = window_->findChild<QAction*>("meit256");
  ASSERT_TRUE(trueColour && colours256);
  for (const bool chooseTrueColour : {true, false, true}) {
    (chooseTrueColour ? trueColour : colours256)->trigger();
    EXPECT_EQ(ReadRegText("SitzTrueColor"), chooseTrueColour ? "0" : "-1");
    EXPECT_EQ(window_->Session().TrueColor, chooseTrueColour);
  }
  Open(Options(nullptr));
  EXPECT_TRUE(window_->findChild<QAction*>("meitTrueColor")->isChecked());
  EXPECT_TRUE(window_->Session().TrueColor);
}

TEST_F(ConsoleWindowTest, StartUpWithoutServerWarnsAndShowsTheWarningMark) {
  TFmMain& window = Open(Options(nullptr));
  ASSERT_TRUE(WaitUntil([&] { return StartupDone(); }, 30s));
  ASSERT_GE(boxes_.Count(), 1u);
  const MessageBoxCall box = boxes_.Calls().back();
  EXPECT_EQ(box.caption, "Keine Verbindung zum QEPServer");
  EXPECT_EQ(
      box.text,
      "Die ZIZUrozuvu konnte die Operatorenliste nicht laden.\r\n\r\nBitte wechseln Sie die Verbindungsadresse.");
  EXPECT_EQ(Status(), "Keine Verbindung zum QEPServer");
  EXPECT_TRUE(Find<QWidget>("imgStatWarn")->isVisible());
  EXPECT_TRUE(Find<QWidget>("ImSymVerbUnterbr")->isVisible());
  EXPECT_FALSE(Find<QWidget>("rbtnStart")->isEnabled());
  (void)window;
}

TEST_F(ConsoleWindowTest, ClickOnTheStatusLineAbortsTheSearch) {
  RelayServer relay({"Anna Berger"});
  ConsoleOptions options = Options(&relay);
  options.Timings.StartupWaitMs = 600;
  TFmMain& window = Open(options);
  // The click arrives while the search waits before its probe (the timer starts 250 ms
  // after the first show).
  QTimer::singleShot(550, &window, [&window] { window.btVerbVersAbbrClick(); });
  ASSERT_TRUE(WaitUntil([&] { return StartupDone(); }));
  EXPECT_TRUE(window.ProbeAborted());
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].caption, "Keine Verbindung zum QEPServer");
  EXPECT_EQ(Status(), "Keine Verbindung zum QEPServer");
  EXPECT_TRUE(Find<QWidget>("imgStatWarn")->isVisible());
}

TEST_F(ConsoleWindowTest, SupportSessionWithPartnerSwitchAndEndByTheConsole) {
  RelayServer relay({"Anna Berger"});
  TFmMain& window = Open(Options(&relay));
  const std::string code = StartSession(kModeSupport);
  EXPECT_EQ(code, JoinCodeOf(window.Session().SessionNumber()));
  EXPECT_EQ(code.size(), 6u);
  EXPECT_TRUE(WaitUntil([&] { return Status() == "Sitzung bereit - Warte auf Beitritt eines Partners"; }));
  EXPECT_FALSE(window.Session().Presenting());
  EXPECT_EQ(ReadRegText("LetzterSitzungsModus"), "1");
  EXPECT_EQ(LoadLastOperator(), "Anna Berger");

  auto partner = Partner(relay, code);
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }));
  EXPECT_TRUE(window.CompactPanelShown());
  EXPECT_GT(window.Session().PartnerWidth(), 0);
  EXPECT_TRUE(Find<QWidget>("scbSchirm")->isVisible());
  ASSERT_TRUE(WaitUntil([&] { return partner->Logged("state\t2"); }))
      << ::testing::PrintToString(partner->LogLines());
  // The partner's screen (the offscreen platform's) is as wide as ours: full screen,
  // borderless; the window-mode button toggles to the sizeable window and back, and the
  // sizeable window comes back with the bounds it last had.
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window.width(), window.Session().PartnerWidth());
  window.btFenstModClick();
  EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
  window.setGeometry(40, 30, 500, 400);
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SavedBounds().Width == window.frameGeometry().width(); }));
  window.btFenstModClick();
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  window.btFenstModClick();
  EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window.Session().SavedBounds().Width, window.frameGeometry().width());
  EXPECT_EQ(window.Session().TimerInterval(), SessionTimings::Quick().ViewingIntervalMs);
  WaitUntil([&] { return Status() == "online..."; }, 3s);
  EXPECT_EQ(Status(), "online...");

  // Direction switch: the console presents now, the partner follows and views.
  window.btWechsOnlFensterClick();
  ASSERT_TRUE(WaitUntil([&] { return window.Session().Presenting() && !window.Session().SwitchRunning(); }));
  EXPECT_FALSE(window.Session().RemoteControlOn());  // the partner starts without control
  EXPECT_EQ(window.height(), 28);
  // A second click while the switch's notice shows switches nothing back: the notice shows
  // its calling marks on both sides of its picture.
  ASSERT_TRUE(window.NoticeVisible());
  auto* notice = window.findChild<TFmMeld*>();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->rufz1->isHidden());
  window.btWechsOnlFensterClick();
  EXPECT_FALSE(notice->rufz1->isHidden());
  EXPECT_FALSE(notice->rufz2->isHidden());
  for (const QLabel* mark : {notice->rufz1, notice->rufz2}) {
    EXPECT_EQ(mark->geometry().center().y(), notice->ImgMeldung->geometry().center().y());
  }
  EXPECT_LT(notice->rufz1->geometry().right(), notice->ImgMeldung->x());
  EXPECT_GT(notice->rufz2->x(), notice->ImgMeldung->geometry().right());
  EXPECT_FALSE(window.Session().SwitchRunning());
  EXPECT_TRUE(window.Session().Presenting());
  ASSERT_TRUE(WaitUntil([&] { return partner->Logged("direction\t0"); }));
  WaitUntil([&] { return window.Session().TimerInterval() == SessionTimings::Quick().PresentingIntervalMs; }, 3s);
  EXPECT_EQ(window.Session().TimerInterval(), SessionTimings::Quick().PresentingIntervalMs);
  window.btFernstKontr1Click();
  EXPECT_TRUE(window.Session().RemoteControlOn());

  // End by the console: the window closes on a later tick, the partner sees the end.
  window.btEnde1Click();
  EXPECT_TRUE(window.Session().Ending());
  EXPECT_FALSE(window.Closed());
  ASSERT_TRUE(WaitUntil([&] { return window.Closed(); }));
  ASSERT_TRUE(WaitUntil([&] { return !partner->Running(); }));
  EXPECT_EQ(partner->ExitCode(), 0);
  EXPECT_TRUE(partner->Logged("state\t0"));
  EXPECT_EQ(boxes_.Count(), 0u);
}

// The partner's end in both languages: the operator is told and the console is ready for
// the next session instead of closing.
struct PartnerEndCase {
  const char* locale;
  const char* endedText;
  const char* startCaption;
};
void PrintTo(const PartnerEndCase& wanted, std::ostream* out) { *out << wanted.locale; }

class PartnerEndTest : public ConsoleWindowTest, public ::testing::WithParamInterface<PartnerEndCase> {};

TEST_P(PartnerEndTest, PresentSessionEndedByThePartnerReturnsToTheStart) {
  const PartnerEndCase& wanted = GetParam();
  RelayServer relay({"Anna Berger"});
  ConsoleOptions options = Options(&relay);
  options.LocaleCode = wanted.locale;
  TFmMain& window = Open(options);
  const std::string code = StartSession(kModePresent);
  EXPECT_TRUE(window.Session().Presenting());
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  auto partner = Partner(relay, code);
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }));
  EXPECT_TRUE(window.CompactPanelShown());
  EXPECT_EQ(window.size(), QSize(342, 28));
  EXPECT_FALSE(window.Session().RemoteControlOn());
  ASSERT_TRUE(WaitUntil([&] { return partner->Logged("state\t2"); }));

  // Remote control on, then Scroll Lock takes it back and says so.
  window.btFernstKontr1Click();
  EXPECT_TRUE(window.Session().RemoteControlOn());
  window.Session().ScrollLockChanged(true);
  EXPECT_FALSE(window.Session().RemoteControlOn());
  EXPECT_TRUE(window.NoticeVisible());
  window.Session().ScrollLockChanged(true);  // already off: nothing changes
  EXPECT_FALSE(window.Session().RemoteControlOn());
  // The window-mode button does nothing while presenting.
  window.btFenstModClick();
  EXPECT_EQ(window.size(), QSize(342, 28));

  const std::string firstSession = window.Session().SessionId();
  partner->Terminate();  // the partner closes its window: its session ends
  ASSERT_TRUE(WaitUntil([&] { return boxes_.Count() > 0; }));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_NE(boxes_.Calls()[0].text.find(wanted.endedText), std::string::npos) << boxes_.Calls()[0].text;
  ASSERT_TRUE(WaitUntil([&] { return !partner->Running(); }));
  EXPECT_EQ(partner->ExitCode(), 0);
  EXPECT_FALSE(window.Closed());
  EXPECT_EQ(window.Session().SessionState(), kSessionIdle);
  EXPECT_FALSE(window.CompactPanelShown());
  EXPECT_EQ(window.size(), Find<QWidget>("rbPanQepModul")->size());  // not the compact panel's strip
  EXPECT_FALSE(window.Session().LoopRunning());
  EXPECT_FALSE(Find<QWidget>("rbPanSitzBeitrCode")->isVisible());
  auto* start = Find<TRbButton>("rbtnStart");
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(start->Inert());
  EXPECT_EQ(start->text().toStdString(), wanted.startCaption);
  EXPECT_TRUE(Find<QWidget>("btIpPortSrv")->isEnabled());

  // The next session starts from here in the same direction, in a room of its own.
  const std::string nextCode = StartSession(kModePresent);
  EXPECT_TRUE(window.Session().Presenting());
  EXPECT_NE(window.Session().SessionId(), firstSession);
  EXPECT_EQ(nextCode, JoinCodeOf(window.Session().SessionNumber()));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, PartnerEndTest,
    ::testing::Values(PartnerEndCase{"DEU", "Ihr Partner hat die Sitzung beendet", "starten: Present"},
                      PartnerEndCase{"ENU", "Your partner has ended the session", "start: Present"}),
    [](const auto& param) { return std::string(param.param.locale); });

TEST_F(ConsoleWindowTest, ServerThatStopsAnsweringShowsOfflineAndTheSessionRecovers) {
  RelayServer relay({"Anna Berger"});
  TFmMain& window = Open(Options(&relay));
  const std::string code = StartSession(kModeSupport);
  auto partner = Partner(relay, code);
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }));

  relay.Pause();
  ASSERT_TRUE(WaitUntil([&] { return !window.Session().Online(); }, 20s));
  // The answer that did not come took longer than the notice time: the user is told.
  EXPECT_EQ(Status(), "Verbindung unterbrochen - neuer Versuch läuft...");
  EXPECT_TRUE(window.Session().ServerInterrupted());
  EXPECT_TRUE(Find<QWidget>("ImSymVerbUnterbr")->isVisible());
  EXPECT_EQ(window.Session().SessionState(), kSessionLive);

  relay.Resume();
  ASSERT_TRUE(WaitUntil([&] { return window.Session().Online(); }, 20s));
  EXPECT_EQ(Status(), "online...");
  EXPECT_FALSE(window.Session().ServerInterrupted());
  EXPECT_FALSE(Find<QWidget>("ImSymVerbUnterbr")->isVisible());
  EXPECT_EQ(window.Session().SessionState(), kSessionLive);
  EXPECT_FALSE(window.Closed());
}

TEST_F(ConsoleWindowTest, SecondConsolePresentingOutsideAConferenceIsWarnedAndCloses) {
  RelayServer relay({"Anna Berger"});
  // The first console of this user, idle.
  ConsoleProcess first({"--server", "127.0.0.1", "--port", relay.HttpPortText(), "--fast-port",
                        std::to_string(FreePort()), "--quick-waits"},
                       runtime_.Path());
  ASSERT_TRUE(
      WaitUntil([&] { return first.LogLines().empty() && first.Running() && ConsoleCountedIn(runtime_.Path()); }));
  const bool counted = windowsOpened_ > 0;
  TFmMain& window = Open(Options(&relay));
  if (counted && window.ProcessNumber() == 1) GTEST_SKIP() << "this process was counted by an earlier test";
  EXPECT_EQ(window.ProcessNumber(), 2);
  ASSERT_TRUE(WaitUntil([&] { return StartupDone(); }));
  window.rbtnsSitzmodus(kModePresent);
  window.rbtnStartClick();
  ASSERT_TRUE(WaitUntil([&] { return window.Closed(); }));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].caption, "QEPWORKS");
  EXPECT_EQ(boxes_.Calls()[0].text.rfind("Hinweis!\r\n\r\nUm eine Mehrbenutzer", 0), 0u);
  EXPECT_EQ(window.Session().SessionState(), kSessionIdle);
}

TEST_F(ConsoleWindowTest, ModeButtonsIgnoreClicksOnceTheSessionRuns) {
  RelayServer relay({"Anna Berger"});
  TFmMain& window = Open(Options(&relay));
  StartSession(kModeSupport);
  window.rbtnsSitzmodus(kModePresent);
  EXPECT_EQ(window.Session().SessionMode(), kModeSupport);
  EXPECT_FALSE(Find<QWidget>("rbtnPresent")->isEnabled());
  window.btEnde1Click();
  ASSERT_TRUE(WaitUntil([&] { return window.Closed(); }));
}

// The conference start asks for the set-up first: leaving its dialog abandons the start
// and the console stays at its start. The remote-access start opens the host overview;
// closing it without a host ends the run.
TEST_F(ConsoleWindowTest, AbandonedConferenceClosesNothingAndRemoteStartOpensTheHostOverview) {
  RelayServer relay({"Anna Berger"});
  TFmMain& window = Open(Options(&relay));
  ASSERT_TRUE(WaitUntil([&] { return StartupDone(); }));
  window.rbtnsSitzmodus(kModeConference);
  EXPECT_EQ(Find<QLabel>("lbSitzbez")->text().toStdString(), "Interaktive Webkonferenz");
  bool dialogSeen = false;
  QTimer leave;
  leave.setInterval(20);
  QObject::connect(&leave, &QTimer::timeout, [&] {
    if (auto* dialog = window.findChild<TFmEinrWebKonf*>(); dialog && dialog->isVisible()) {
      dialogSeen = true;
      dialog->edAnzTeiln->setText("5");
      dialog->rbtClose->click();
    }
  });
  leave.start();
  window.rbtnStartClick();  // returns once the dialog is closed
  leave.stop();
  EXPECT_TRUE(dialogSeen);
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_FALSE(window.Closed());
  EXPECT_EQ(window.Session().SessionState(), kSessionIdle);
  EXPECT_FALSE(window.Session().StartRunning());
  EXPECT_TRUE(Find<QWidget>("rbtnSupp")->isEnabled());

  // Remote access: after the operator's checks the host overview; closing it without a
  // host ends the run.
  boxes_.Clear();
  TFmUbersRemAcc* overview = nullptr;
  QObject::connect(&window, &TFmMain::RemoteAccessWindowOpened,
                   [&](QDialog* opened) { overview = qobject_cast<TFmUbersRemAcc*>(opened); });
  window.rbtnsSitzmodus(kModeRemote);
  EXPECT_EQ(Find<QLabel>("lbSitzbez")->text().toStdString(), "Remote Administration");
  window.rbtnStartClick();
  ASSERT_TRUE(WaitUntil([&] { return overview != nullptr && !window.StartupRunning(); }));
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_FALSE(Find<QWidget>("btDatVonRemHostTrans")->isHidden());  // on the compact panel
  EXPECT_TRUE(Find<QWidget>("btWechsOnlKomp")->isHidden());
  ASSERT_TRUE(WaitUntil([&] { return !overview->Loading(); }));
  overview->reject();
  EXPECT_TRUE(WaitUntil([&] { return window.Closed(); }));
}

// The partner side in both languages: a code the server does not know is said to be
// unknown, the window stays open with the partner's texts, and the code typed again joins.
struct WrongCodeCase {
  const char* locale;
  const char* unknownText;
  const char* title;
  const char* joinCaption;
  const char* operatorCaptionStart;  // what the operator's start button begins with
};

void PrintTo(const WrongCodeCase& wanted, std::ostream* out) { *out << wanted.locale; }

class PartnerWrongCodeTest : public ConsoleWindowTest, public ::testing::WithParamInterface<WrongCodeCase> {};

TEST_P(PartnerWrongCodeTest, UnknownCodeIsSaidAndTheCodeTypedAgainJoins) {
  const WrongCodeCase& wanted = GetParam();
  RelayServer relay({"Anna Berger"});
  RoomRequest request;
  request.OperatorText = "Anna Berger";
  request.OperatorId = "wrong-code";
  RelayEndpoint endpoint;
  endpoint.Server = "127.0.0.1";
  endpoint.Port = relay.HttpPortText();
  const RoomAnswer room = RequestSessionRoom(endpoint, request);
  const std::string code = JoinCodeOf(room.SessionNumber);
  const std::string wrongCode = code == "999999" ? "999998" : "999999";

  ConsoleOptions options = Options(&relay);
  options.LocaleCode = wanted.locale;
  options.Join = true;
  options.JoinCode = wrongCode;
  options.PartnerName = "Kunde";
  TFmMain& window = Open(options);
  auto* codeField = Find<QLineEdit>("edSitzCode");
  ASSERT_TRUE(WaitUntil([&] { return codeField->isVisible() && !window.Session().StartRunning(); }));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_NE(boxes_.Calls()[0].text.find(wanted.unknownText), std::string::npos) << boxes_.Calls()[0].text;
  EXPECT_EQ(boxes_.Calls()[0].text.find('['), std::string::npos) << "no technical wrapping of the refusal";
  EXPECT_FALSE(window.Closed());
  EXPECT_EQ(codeField->text().toStdString(), wrongCode);
  EXPECT_EQ(Find<QLabel>("lbSitzbez")->text().toStdString(), wanted.title);
  EXPECT_EQ(Find<TRbButton>("rbtnStart")->text().toStdString(), wanted.joinCaption);
  EXPECT_FALSE(Find<TRbButton>("rbtnStart")->text().startsWith(wanted.operatorCaptionStart));
  EXPECT_FALSE(Find<QWidget>("btBetreuer")->isVisible());

  // An empty field is refused here, without asking the server.
  codeField->clear();
  window.rbtnStartClick();
  ASSERT_EQ(boxes_.Count(), 2u);
  EXPECT_NE(boxes_.Calls()[1].text.find(wanted.unknownText), std::string::npos);
  EXPECT_FALSE(window.Session().StartRunning());

  codeField->setText(QString::fromStdString(code));
  window.rbtnStartClick();
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionWaiting; }));
  EXPECT_EQ(boxes_.Count(), 2u);
  EXPECT_FALSE(codeField->isVisible());
  EXPECT_EQ(Find<QLabel>("lbSitzbez")->text().toStdString(), wanted.title);
  EXPECT_FALSE(window.Closed());
}

INSTANTIATE_TEST_SUITE_P(Languages, PartnerWrongCodeTest,
                         ::testing::Values(WrongCodeCase{"DEU", "Unbekannter Sitzungscode", "Sitzung beitreten",
                                                         "beitreten", "starten"},
                                           WrongCodeCase{"ENU", "Unknown session code", "Join a session", "join",
                                                         "start"}),
                         [](const auto& param) { return std::string(param.param.locale); });

TEST_F(ConsoleWindowTest, EnglishTextsFollowTheLocale) {
  ConsoleOptions options = Options(nullptr);
  options.LocaleCode = "ENU";
  TFmMain& window = Open(options);
  EXPECT_EQ(Find<QLabel>("lbGewOper")->text().toStdString(), "Choosen operator");
  EXPECT_EQ(Find<TRbButton>("rbtnStart")->text().toStdString(), "start: Support");
  EXPECT_EQ(Find<QLabel>("lbSitzbez")->text().toStdString(), "Support session");
  (void)window;
}

}  // namespace
}  // namespace qep::test
