// The main window's context menu: which entries are usable in each mode and session state,
// the redundant separators, the texts in both languages, the language entries with their
// flags and the stored choice, the colour depth and low-bandwidth options, the discarded
// PIN and the conference's switches. The connection settings entry is tested with its dialog
// (proxy_dialog_test.cpp).
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <fstream>

#include "config/language.h"
#include "config/registry_settings.h"
#include "console_fixture.h"
#include "platform/settings_store.h"
#include "protocol/answers.h"
#include "session/host_agent.h"
#include "session/remote_access.h"
#include "session/session_status.h"
#include "ui/fm_login_rem_acc.h"
#include "ui/fm_main.h"
#include "ui/skin.h"

namespace qep::test {
namespace {

// Tests the main window's context menu by building a real TFmMain for each test and reading its
// entries by object name. Open points the window at this test's settings folder, quick session
// timings and, unless a relay is given, a free port where nothing answers. Most tests call
// AdjustMenu with a (session state, mode, presenting) triple to put the menu into one situation.
// They then check which entries are enabled, visible or captioned, what ReadRegText finds stored,
// and which boxes boxes_ recorded. SetUp has to run before Open because it sets the settings
// directory and QEP_RUNTIME_DIR. TearDown destroys the window while the settings directory still
// points at the temporary folder.
class MainMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    // Every stored value the tests read back through ReadRegText lands in this test's own folder.
    SetSettingsDirectory(settings_.Path());
    ::setenv("QEP_RUNTIME_DIR", runtime_.Path().c_str(), 1);
  }
  void TearDown() override {
    // The window goes before the settings directory is cleared, so anything it does while being
    // destroyed still sees the test's folder.
    window_.reset();
    SetSettingsDirectory({});
  }

  // The default locale is German. Without a relay the HTTP port is a fresh free port, so startup
  // finds no server.
  TFmMain& Open(const char* locale = "DEU", const RelayServer* relay = nullptr) {
    ConsoleOptions options;
    // The program file path names nothing inside the settings folder.
    options.ProgramFile = settings_.Path() / "no-program-file";
    options.LocaleCode = locale;
    options.Timings = SessionTimings::Quick();
    // Scroll Lock watching is switched off so the keyboard state of the machine running the tests
    // cannot change the window.
    options.WatchScrollLock = false;
    options.Server = "127.0.0.1";
    options.Port = relay ? relay->HttpPortText() : std::to_string(FreePort());
    options.FastPort = std::to_string(FreePort());
    // The new window is built before the assignment destroys an older one, so a test that needs a
    // clean restart resets window_ first.
    window_ = std::make_unique<TFmMain>(std::move(options));
    window_->show();
    return *window_;
  }

  // A submenu is looked up first and answered by its menuAction, so enabled and visible state can
  // be checked the same way for submenus and plain actions. A name matching neither fails the test
  // and is printed with the failure.
  QAction* Item(const char* name) {
    if (auto* menu = window_->MainMenu()->findChild<QMenu*>(name)) return menu->menuAction();
    auto* action = window_->MainMenu()->findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
  }
  // A submenu's caption is its title; a plain action's caption is its text.
  std::string Caption(const char* name) {
    if (auto* menu = window_->MainMenu()->findChild<QMenu*>(name)) return menu->title().toStdString();
    return Item(name)->text().toStdString();
  }

  // runtime_ is handed to the window only through the environment variable set in SetUp.
  TempFolder settings_, runtime_;
  // Gives the message boxes raised during a test through Calls and Count, which the PIN and
  // conference tests check.
  MessageBoxRecorder boxes_;
  std::unique_ptr<TFmMain> window_;
};

// The usable entries for each mode and session state, as the operator finds them.
struct RuleCase {
  // Becomes the name of the instantiated test.
  const char* what;
  // One of kSessionIdle, kSessionWaiting or kSessionLive, passed as the first member of the
  // AdjustMenu triple.
  std::uint8_t state;
  int mode;
  // The third member of the triple, which together with the state decides whether the colour depth
  // entry is visible.
  bool presenting;
  // Becomes the check mark of the hidden meitWebKonEinr entry before the menu is adjusted.
  bool conferenceRuns;
  // expected enabled
  bool proxy, presentation, colourDepth, lowBandwidth, conferenceControl, protocol, recordings;
};

class MenuRuleTest : public MainMenuTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(MenuRuleTest, EntriesFollowModeAndState) {
  const RuleCase& c = GetParam();
  TFmMain& window = Open();
  // The check mark is set before AdjustMenu so the rules read it together with the triple. The
  // entry itself stays hidden in every row, as the last checks show.
  Item("meitWebKonEinr")->setChecked(c.conferenceRuns);
  window.AdjustMenu({c.state, c.mode, c.presenting});
  EXPECT_EQ(Item("meitProxyEinst")->isEnabled(), c.proxy);
  EXPECT_EQ(Item("meitPreasOpt")->isEnabled(), c.presentation);
  EXPECT_EQ(Item("meitsubFarbtiefe")->isEnabled(), c.colourDepth);
  // In a session the depth is shown to a presenting console, and to both sides once live.
  if (c.state != kSessionIdle) {
    // For example, SupportWaiting with no presenting hides the depth, SupportWaitPresenting shows
    // it, and every live row shows it.
    EXPECT_EQ(Item("meitsubFarbtiefe")->isVisible(), c.presenting || c.state == kSessionLive);
  }
  EXPECT_EQ(Item("meitOptPraesGerBandBr")->isEnabled(), c.lowBandwidth);
  EXPECT_EQ(Item("meitSteurgWebkonf")->isEnabled(), c.conferenceControl);
  EXPECT_EQ(Item("meitAktSitzProt")->isEnabled(), c.protocol);
  EXPECT_EQ(Item("meitAufzeichnungen")->isEnabled(), c.recordings);
  // The operator security entry is usable in every mode and state.
  EXPECT_TRUE(Item("meitOperatSicherh")->isEnabled());
  EXPECT_FALSE(Item("meitWebKonEinr")->isVisible());
  // No quick access hosts are stored in this fixture, so the quick entry is hidden in every row.
  EXPECT_FALSE(Item("meitReAcSchnellZug")->isVisible());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    ModesAndStates, MenuRuleTest,
    ::testing::Values(
        //        what                     state            mode            pres.  conf.   proxy  pres.  depth  lowBw  confC  prot.  rec.
        RuleCase{"SupportIdle",           kSessionIdle,    kModeSupport,    false, false,  true,  false, true,  false, false, false, true},
        RuleCase{"SupportWaiting",        kSessionWaiting, kModeSupport,    false, false,  false, false, false, false, false, true,  true},
        RuleCase{"SupportLiveViewing",    kSessionLive,    kModeSupport,    false, false,  false, true,  true,  true,  false, true,  true},
        RuleCase{"SupportLivePresenting", kSessionLive,    kModeSupport,    true,  false,  false, true,  true,  true,  false, true,  true},
        RuleCase{"SupportWaitPresenting", kSessionWaiting, kModeSupport,    true,  false,  false, false, false, false, false, true,  true},
        RuleCase{"PresentIdle",           kSessionIdle,    kModePresent,    true,  false,  true,  true,  true,  false, false, false, true},
        RuleCase{"PresentWaiting",        kSessionWaiting, kModePresent,    true,  false,  false, true,  false, false, false, true,  true},
        RuleCase{"PresentLive",           kSessionLive,    kModePresent,    true,  false,  false, true,  true,  true,  false, true,  true},
        RuleCase{"RemoteIdle",            kSessionIdle,    kModeRemote,     false, false,  true,  false, true,  false, false, false, true},
        RuleCase{"RemoteLive",            kSessionLive,    kModeRemote,     false, false,  false, true,  true,  true,  false, true,  true},
        RuleCase{"ConferenceIdle",        kSessionIdle,    kModeConference, true,  false,  true,  false, true,  false, false, false, false},
        RuleCase{"ConferenceWaiting",     kSessionWaiting, kModeConference, true,  true,   false, false, false, false, true,  false, false},
        RuleCase{"ConferenceLive",        kSessionLive,    kModeConference, true,  true,   false, true,  true,  true,  true,  false, false}),
    [](const ::testing::TestParamInfo<RuleCase>& row) { return row.param.what; });
// clang-format on

TEST_F(MainMenuTest, RemoteModeWithoutQuickListShowsNoQuickEntryAndNoSeparatorOnTop) {
  TFmMain& window = Open();
  // The menu is adjusted twice so that a second opening is checked to give the same layout, with
  // no entry or separator left over from the first.
  for (int opening = 0; opening < 2; ++opening) {
    window.AdjustMenu({kSessionIdle, kModeRemote, false});
    const QList<QAction*> top = window.MainMenu()->actions();
    QAction* firstVisible = nullptr;
    for (QAction* action : top) {
      if (action->isVisible()) {
        firstVisible = action;
        break;
      }
    }
    ASSERT_NE(firstVisible, nullptr);
    // With the quick entry hidden, the language submenu has to be the first visible entry, which
    // also rules out a leading separator.
    EXPECT_EQ(firstVisible->objectName().toStdString(), "meitInternationalAction");
    EXPECT_FALSE(Item("meitReAcSchnellZug")->isVisible());
    // No two visible separators follow each other, and none ends the menu.
    bool previousSeparator = true;
    // previousSeparator starts out true, so a separator as the first visible entry fails as well.
    // After the loop it holds whether the last visible entry was a separator.
    for (QAction* action : top) {
      if (!action->isVisible()) continue;
      EXPECT_FALSE(previousSeparator && action->isSeparator()) << "opening " << opening;
      previousSeparator = action->isSeparator();
    }
    // A visible separator must not end the menu.
    EXPECT_FALSE(previousSeparator);
  }
}

TEST_F(MainMenuTest, RemoteModeOffersTheQuickAccessHostsAndAnEntryLogsInAndOpensTheRoom) {
  RelayServer relay({"Anna Berger"});
  const auto passwordFile = settings_.Path() / "pw";
  // The host's password goes through a file because the server program reads it with
  // --password-file.
  std::ofstream(passwordFile) << "eins\n";
  // The server's own program adds the host to the relay's database, and its exit code must be 0
  // before the agent can register.
  ASSERT_EQ(RunProgram({QepServerProgram(), "--db", relay.Database().string(), "host", "add", "Büro\\pc1",
                        "--password-file", passwordFile.string()}),
            0);
  bool refused = false;
  // The host's agent registers with the same password, so the room requested later has an agent to
  // wait for.
  ASSERT_TRUE(RegisterHostAgent(RelayAt("127.0.0.1", relay.HttpPortText()), "Büro\\pc1", "eins", &refused));
  // The stored pairs are group and name, added out of order so that the menu's sorting shows.
  AddQuickAccessStored("Lager", "srv");
  AddQuickAccessStored("Büro", "pc1");

  TFmMain& window = Open("DEU", &relay);
  // The menu is only adjusted after startup has finished and the server button is usable, so the
  // quick list is built against a connected console.
  ASSERT_TRUE(WaitUntil(
      [&] { return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled(); }));
  window.rbtnsSitzmodus(kModeRemote);
  window.AdjustMenu({kSessionIdle, kModeRemote, false});
  ASSERT_TRUE(Item("meitReAcSchnellZug")->isVisible());
  const QList<QAction*> hosts = window.MainMenu()->findChild<QMenu*>("meitReAcSchnellZug")->actions();
  // One entry for each stored pair, captioned as group\name.
  ASSERT_EQ(hosts.size(), 2);
  EXPECT_EQ(hosts[0]->text().toStdString(), "Büro\\pc1");  // sorted
  EXPECT_EQ(hosts[1]->text().toStdString(), "Lager\\srv");
  window.AdjustMenu({kSessionLive, kModeRemote, false});
  EXPECT_FALSE(Item("meitReAcSchnellZug")->isVisible());  // not during a session

  TFmLoginRemAcc* login = nullptr;
  // The connection is made before the trigger so the dialog pointer is caught when the window
  // opens it.
  QObject::connect(&window, &TFmMain::RemoteAccessWindowOpened,
                   [&](QDialog* opened) { login = qobject_cast<TFmLoginRemAcc*>(opened); });
  // hosts was taken while the quick entry was visible, so the action can still be triggered after
  // the live adjustment hid the submenu.
  hosts[0]->trigger();
  ASSERT_TRUE(WaitUntil([&] { return login != nullptr && login->isVisible(); }, 10s));
  EXPECT_EQ(login->HostKey(), "Büro\\pc1");
  login->edLoginPassw->setText("eins");
  // Enter in the password field submits the login the way a user would.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(login->edLoginPassw, &enter);
  // The room for the host is granted: the console waits for the host's agent.
  EXPECT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionWaiting; }, 15s));
  EXPECT_FALSE(window.findChild<QWidget*>("btDatVonRemHostTrans")->isHidden());  // on the compact panel
}

struct TextCase {
  const char* locale;
  // The object name handed to Caption, either a submenu or a plain action.
  const char* item;
  const char* caption;
};

class MenuTextTest : public MainMenuTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(MenuTextTest, EntriesCarryTheirTexts) {
  TFmMain& window = Open(GetParam().locale);
  window.AdjustMenu(window.CurrentMenuSituation());  // what opening it does
  EXPECT_EQ(Caption(GetParam().item), GetParam().caption);
}

// The Austria entry reads the same in both languages, while the other captions change with the
// locale.
INSTANTIATE_TEST_SUITE_P(
    BothLanguages, MenuTextTest,
    ::testing::Values(
        TextCase{"DEU", "meitInternational", "Sprache"}, TextCase{"ENU", "meitInternational", "Language"},
        TextCase{"DEU", "meitOesterreich", "Österreich"}, TextCase{"ENU", "meitOesterreich", "Österreich"},
        TextCase{"DEU", "meitProxyEinst", "Verbindungseinstellungen"},
        TextCase{"ENU", "meitProxyEinst", "Connection settings"},
        TextCase{"DEU", "meitWebKonfAlleBeenden", "Webkonferenz für alle Teilnehmer schließen"},
        TextCase{"ENU", "meitWebKonfAlleBeenden", "Close web conference for all participants"},
        TextCase{"DEU", "meitTrueColor", "True Color (Hohes Datenvolumen)"},
        TextCase{"ENU", "meitTrueColor", "True Colour (High data volume)"},
        TextCase{"DEU", "meItBetrPin", "PIN Code für Operator"}, TextCase{"ENU", "meItBetrPin", "Operator PIN"},
        TextCase{"DEU", "meitAufzTonAus", "Inaktiv"}, TextCase{"ENU", "meitAufzTonAus", "Inactive"}));

TEST_F(MainMenuTest, LanguageEntriesSwitchEveryWindowAndTheChoiceIsKeptForTheNextStart) {
  Open("DEU");
  // Another window that is open while the language changes.
  QWidget other;
  // The language switch reaches this foreign window through its window and label object names.
  // "Operator" is the label's text before any switch.
  other.setObjectName("FmConPin");
  auto* label = new QLabel("Operator", &other);
  label->setObjectName("lbPinBisher");
  other.show();
  // Each language entry carries a flag icon.
  for (const char* name : {"meitOesterreich", "meitLangDeutsch", "meitLangEngl", "meitLangUSA"})
    EXPECT_FALSE(Item(name)->icon().isNull()) << name;

  Item("meitLangUSA")->trigger();
  EXPECT_EQ(Caption("meitInternational"), "Language");
  // The label of the other window is rewritten in the new language as well.
  EXPECT_EQ(label->text().toStdString(), "Old PIN");
  // The choice is stored under SpracheGewaehlt as the entry's code: 3 for the USA entry, 0 for the
  // Austria entry below.
  EXPECT_EQ(ReadRegText("SpracheGewaehlt"), "3");

  Item("meitOesterreich")->trigger();
  EXPECT_EQ(Caption("meitInternational"), "Sprache");
  EXPECT_EQ(label->text().toStdString(), "PIN Bisher");
  EXPECT_EQ(ReadRegText("SpracheGewaehlt"), "0");

  Item("meitLangEngl")->trigger();
  // The first window is destroyed before Open builds the second one, so only one window exists at
  // the restart.
  window_.reset();
  Open("DEU");  // the stored choice wins over the locale
  // The restarted window asks for German but shows English, because the stored choice of the
  // English entry wins.
  EXPECT_EQ(Caption("meitProxyEinst"), "Connection settings");
}

// Qt's own dialogs speak the console's language: the standard buttons of a message box and
// the file dialog's labels, from the start and after each choice in the menu.
TEST_F(MainMenuTest, QtsOwnDialogTextsFollowTheLanguage) {
  // Fresh Qt widgets are built on every call, so their texts come from whatever translation is
  // installed at that moment.
  const auto texts = [] {
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::No);
    QFileDialog files;
    // The look-in label exists only in Qt's own dialog, not in the platform's native one.
    files.setOption(QFileDialog::DontUseNativeDialog);
    const auto* lookIn = files.findChild<QLabel*>("lookInLabel");
    // A missing label yields "no label", which makes the comparison fail instead of dereferencing
    // null.
    return std::vector<std::string>{buttons.button(QDialogButtonBox::Cancel)->text().toStdString(),
                                    buttons.button(QDialogButtonBox::No)->text().toStdString(),
                                    lookIn ? lookIn->text().toStdString() : "no label"};
  };
  // The ampersand marks the mnemonic in Qt's standard No button.
  const std::vector<std::string> german{"Abbrechen", "&Nein", "Suchen in:"};
  const std::vector<std::string> english{"Cancel", "&No", "Look in:"};
  Open("DEU");
  EXPECT_EQ(texts(), german);
  Item("meitLangEngl")->trigger();
  EXPECT_EQ(texts(), english);
  Item("meitOesterreich")->trigger();
  EXPECT_EQ(texts(), german);
  // The USA entry also installs English texts, and that choice is what the restart below finds
  // stored.
  Item("meitLangUSA")->trigger();
  window_.reset();
  Open("DEU");  // the stored choice of English wins over the German locale
  EXPECT_EQ(texts(), english);
}

TEST_F(MainMenuTest, ColourDepthIsStoredAndShownByTheMark) {
  TFmMain& window = Open();
  Item("meitTrueColor")->trigger();
  // True colour is stored as "0" and 256 colours as "-1" under SitzTrueColor.
  EXPECT_EQ(ReadRegText("SitzTrueColor"), "0");
  EXPECT_TRUE(window.Session().TrueColor);
  // The ImgTrueColorOb mark is shown only while true colour is chosen.
  EXPECT_FALSE(window.findChild<QWidget*>("ImgTrueColorOb")->isHidden());
  Item("meit256")->trigger();
  EXPECT_EQ(ReadRegText("SitzTrueColor"), "-1");
  EXPECT_FALSE(window.Session().TrueColor);
  EXPECT_TRUE(window.findChild<QWidget*>("ImgTrueColorOb")->isHidden());
}

TEST_F(MainMenuTest, LowBandwidthReachesTheScannerOnlyWhenThereIsOne) {
  TFmMain& window = Open();
  QAction* option = Item("meitOptPraesGerBandBr");
  // Nothing has adjusted the menu yet, so the entry is enabled by hand to let the trigger reach
  // its handler.
  option->setEnabled(true);
  option->trigger();  // no scanner yet: nothing changes, nothing is stored
  EXPECT_FALSE(option->isChecked());
  // The empty text means nothing was stored under the value.
  EXPECT_EQ(ReadRegText("OptWebKonfGerBandbr"), "");

  std::vector<protocol::PresentationOptions> applied;
  // The callback stands in for the scanner. Each options value it receives is appended to applied,
  // and returning true accepts it.
  window.SetPresentationTarget([&applied](const protocol::PresentationOptions& options) {
    applied.push_back(options);
    return true;
  });
  option->trigger();
  option->trigger();
  // Each pair holds the colour depth first and the low bandwidth flag second, as the next test
  // shows. Two triggers switch low bandwidth on and then off, and the last state is stored as
  // "False".
  EXPECT_EQ(applied, (std::vector<protocol::PresentationOptions>{{false, true}, {false, false}}));
  EXPECT_FALSE(option->isChecked());
  EXPECT_EQ(ReadRegText("OptWebKonfGerBandbr"), "False");
}

TEST_F(MainMenuTest, TheColourDepthReachesTheScannerWithTheLowBandwidthChoice) {
  TFmMain& window = Open();
  std::vector<protocol::PresentationOptions> applied;
  window.SetPresentationTarget([&applied](const protocol::PresentationOptions& options) {
    applied.push_back(options);
    return true;
  });
  Item("meitOptPraesGerBandBr")->setEnabled(true);
  Item("meitOptPraesGerBandBr")->trigger();
  Item("meitTrueColor")->trigger();
  Item("meit256")->trigger();
  // Trace: low bandwidth on gives {false, true}; true colour gives {true, true}; 256 colours gives
  // {false, true}. Each colour change carries the low bandwidth choice that is already set.
  EXPECT_EQ(applied, (std::vector<protocol::PresentationOptions>{{false, true}, {true, true}, {false, true}}));
}

TEST_F(MainMenuTest, DiscardingTheStoredPinEmptiesItAndSaysSo) {
  Open("ENU");
  // A PIN is stored after the window is open, so the entry has something to discard.
  WriteRegText("OperatorPin", "31323334");
  // The menu was not adjusted, so the entry is enabled by hand.
  Item("meitLokPinAufheben")->setEnabled(true);
  Item("meitLokPinAufheben")->trigger();
  EXPECT_EQ(ReadRegText("OperatorPin"), "");
  const auto calls = boxes_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().caption, "DAVARIDAZ");
  EXPECT_EQ(calls.back().text, "Locally saved PIN has been discarded.");
}

// The conference's entries write the switches that every process of the conference reads
// on its ticks; none of them opens a box.
TEST_F(MainMenuTest, ConferenceEntriesWriteTheSharedSwitches) {
  Open();
  // Nothing has adjusted the menu, so the three conference entries are enabled by hand.
  for (const char* name : {"meitDatTransAnAlleTeiln", "meitWebKonAlleInteraktiv", "meitWebKonfAlleBeenden"}) {
    Item(name)->setEnabled(true);
  }
  QAction* interactive = Item("meitWebKonAlleInteraktiv");
  ASSERT_TRUE(interactive->isCheckable());
  // The stored switch is the inverse of the check mark: the first trigger checks the entry and
  // writes "0", the second unchecks it and writes "1".
  for (const char* expected : {"0", "1", "0"}) {
    interactive->trigger();
    EXPECT_EQ(ReadRegText("StatusInteraktivAlleTeiln"), expected);
    EXPECT_EQ(interactive->isChecked(), std::string(expected) == "0");
  }
  Item("meitDatTransAnAlleTeiln")->trigger();
  // The data transfer entry stores a decimal count of seconds, which has to lie between 0 and
  // 86399.
  const auto seconds = protocol::ParseDecimal(ReadRegText("DatTransAnAlleTeiln"));
  ASSERT_TRUE(seconds);
  EXPECT_GE(*seconds, 0);
  EXPECT_LT(*seconds, 86400);
  // The value is set to "True" first so that the end entry's write of "False" can be seen.
  WriteRegText("MultiPresModus", "True");
  Item("meitWebKonfAlleBeenden")->trigger();
  EXPECT_EQ(ReadRegText("MultiPresModus"), "False");
  // Count covers all three entries: none of them raised a box.
  EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
}  // namespace qep::test
