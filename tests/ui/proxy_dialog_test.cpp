// The connection settings dialog TFmProxyEinst: its fields and options from the menu and
// from a refused proxy logon, Enter and the buttons, the stored values (the password only
// enciphered), both languages, and the hand-over from a relay worker to the UI thread.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <functional>

#include <fstream>
#include <future>
#include <thread>

#include "config/language.h"
#include "config/message_tables.h"
#include "config/registry_settings.h"
#include "console_fixture.h"
#include "platform/settings_store.h"
#include "transport/http_komm.h"
#include "ui/fm_main.h"
#include "ui/fm_proxy_einst.h"

namespace qep::test {
namespace {

// Sends only a Return key press, with no release, straight to the widget; sendEvent delivers it at
// once, so the dialog's reaction can be checked as soon as the call returns.
void PressEnter(QWidget& target) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&target, &press);
}

// Returns the first visible TFmProxyEinst among the top-level widgets, or nullptr while none is
// up; DialogDriver keeps polling this until a dialog appears.
TFmProxyEinst* OpenDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<TFmProxyEinst*>(widget); dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

class ProxyDialogTest : public ::testing::Test {
 protected:
  // Stored settings go to a temp folder and the runtime directory to another. The language store
  // is shared by every test, so it is created and filled only when missing, and it is set to DE
  // because the checks compare German texts.
  void SetUp() override {
    EnsureApplication();
    SetSettingsDirectory(settings_.Path());
    ::setenv("QEP_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    TLanguage* store = LanguageStore();
    if (!store) store = &CreateLanguageStore();
    if (store->Languages().empty()) FillLanguageStore(*store);
    store->SetLanguage("DE");
  }
  // Removes the dialog hook that the worker test installs and points the settings store away from
  // the temp folder, which is deleted with the fixture.
  void TearDown() override {
    RemoveProxySettingsDialog();
    SetSettingsDirectory({});
  }

  // Host and user are both filled, so a dialog built from these values puts the focus in the
  // password field. ProxyErzw starts true, so one click turns it off.
  static ProxyDialogValues Stored() {
    ProxyDialogValues values;
    values.ProxyServer = "proxy.example";
    values.Port = "3128";
    values.Username = "alice";
    values.Password = "alt";
    values.ProxyErzw = true;
    return values;
  }

  // boxes_ catches the message boxes so they can be counted and read instead of blocking the test.
  TempFolder settings_, runtime_;
  MessageBoxRecorder boxes_;
};

TEST_F(ProxyDialogTest, FromTheMenuTheOptionsChangeAndOkSavesEnciphered) {
  // With true as the second argument, the dialog's options stay enabled and no explanation is
  // shown, as the checks below expect.
  TFmProxyEinst dialog(Stored(), true, AccentColours{});
  dialog.show();
  EXPECT_EQ(dialog.size(), QSize(242, 371));
  EXPECT_EQ(dialog.edProxySrv->text(), "proxy.example");
  EXPECT_EQ(dialog.edPassw->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(dialog.cbProxyErzw->isEnabled());
  EXPECT_TRUE(dialog.lbErklAuth->text().isEmpty());
  // Focus is set only after the dialog is shown, so the test waits for it instead of checking at
  // once.
  EXPECT_TRUE(WaitUntil([&] { return dialog.focusWidget() == dialog.edPassw; }))
      << "host and user known: the password is asked";
  // Each click toggles its option: ProxyErzw goes from true to false, and ServerManualChoice goes
  // from its default to true.
  dialog.cbProxyErzwClick();
  dialog.cbVerbAdrManWaehlClick();
  dialog.edPassw->setText("neu-geheim");
  PressEnter(*dialog.edPassw);  // Enter in the password field is OK
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const ProxyDialogValues values = dialog.Values();
  EXPECT_FALSE(values.ProxyErzw);
  EXPECT_TRUE(values.ServerManualChoice);
  // StoredProxyDialogValues reads the settings back and deciphers the password, while the raw file
  // must not contain it in clear text.
  SaveProxySettings(values);
  EXPECT_EQ(StoredProxyDialogValues().Password, "neu-geheim");
  const std::string file = ReadWholeFile(settings_.Path() / "Software/VARNIKOR/QEPWORKS/Proxy.conf");
  EXPECT_EQ(file.find("neu-geheim"), std::string::npos) << "the password is never stored in clear";
  // Booleans are stored as the texts "True" and "False". ProxyErzw sits under the proxy key, and
  // the manual choice sits under the default key.
  EXPECT_EQ(ReadRegText(kProxyErzwValue, kProxyKey), "False");
  EXPECT_EQ(ReadRegText(kServerManualChoiceValue), "True");
}

TEST_F(ProxyDialogTest, AfterARefusedLogonTheOptionsAreGreyedAndKept) {
  // The explanation, the position and false as the second argument give the look of a refused
  // logon.
  ProxyDialogValues values = Stored();
  values.Explanation = std::string(BasicExplanationText());
  values.Left = 40;
  values.Top = 30;
  TFmProxyEinst dialog(values, false, AccentColours{});
  dialog.show();
  EXPECT_FALSE(dialog.cbProxyErzw->isEnabled());
  EXPECT_FALSE(dialog.cbVerbAdrManWaehl->isEnabled());
  // A click on a greyed option changes nothing, so the value passed in survives.
  dialog.cbProxyErzwClick();
  EXPECT_TRUE(dialog.Values().ProxyErzw) << "greyed options keep their values";
  EXPECT_TRUE(dialog.lbErklAuth->text().startsWith("Der Proxyserver benötigt eine Standard Authentifizierung."));
  EXPECT_EQ(dialog.lbUser->palette().color(QPalette::WindowText), WinColour(TFmProxyEinst::kAuthCaptionColour));
  // Left and Top from the values place the dialog at that point on screen.
  EXPECT_EQ(dialog.pos(), QPoint(40, 30));
  // Enter moves from field to field; the close button leaves without OK.
  dialog.edUser->setFocus();
  // Enter in the user field only moves the focus on to the password field and leaves the result at
  // 0.
  PressEnter(*dialog.edUser);
  EXPECT_EQ(dialog.focusWidget(), dialog.edPassw);
  EXPECT_EQ(dialog.result(), 0) << "Enter in a field before the password is no OK";
  // The close button rejects the dialog.
  dialog.rbtClose->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Focus goes to the first empty field among host and user, and to the password only when both are
// known. An empty host wins even when the user is filled.
TEST_F(ProxyDialogTest, FocusFollowsWhatIsKnown) {
  struct Case {
    const char* host;
    const char* user;
    const char* focused;
  };
  for (const Case& c :
       {Case{"", "alice", "edProxySrv"}, Case{"proxy", "", "edUser"}, Case{"proxy", "alice", "edPassw"}}) {
    ProxyDialogValues values;
    values.ProxyServer = c.host;
    values.Username = c.user;
    // A new dialog is built for each case and destroyed at the end of its loop round.
    TFmProxyEinst dialog(values, true, AccentColours{});
    dialog.show();
    // Widgets differ from case to case, so the focused one is identified by its object name.
    EXPECT_TRUE(WaitUntil([&] {
      return dialog.focusWidget() != nullptr && dialog.focusWidget()->objectName().toStdString() == c.focused;
    })) << c.host << "/" << c.user;
  }
}

TEST_F(ProxyDialogTest, TextsInBothLanguages) {
  struct Case {
    const char* language;
    const char* title;
    const char* user;
    const char* option;
    const char* explanationStart;
  };
  for (const Case& c : {Case{"DE", "Verbindungseinstellungen", "Benutzername", "Verbindung nur über QEP Protokoll",
                             "Der Proxyserver benötigt eine sichere"},
                        Case{"EN", "Connection settings", "User name", "Connect only with QEP protocol",
                             "The proxy server needs a secure"}}) {
    // Texts are taken when the dialog is built, so the language is set first; no show is needed.
    LanguageStore()->SetLanguage(c.language);
    ProxyDialogValues values;
    // A non-empty explanation together with false fills lbErklAuth, so its start can be compared
    // in each language.
    values.Explanation = std::string(NtlmExplanationText());
    TFmProxyEinst dialog(values, false, AccentColours{});
    EXPECT_EQ(dialog.divUeberschr->text().toStdString(), c.title);
    EXPECT_EQ(dialog.lbUser->text().toStdString(), c.user);
    EXPECT_EQ(dialog.lbProxyErzw->text().toStdString(), c.option);
    EXPECT_EQ(dialog.btOk->text(), "Ok");
    EXPECT_TRUE(dialog.lbErklAuth->text().startsWith(QString::fromUtf8(c.explanationStart))) << c.language;
  }
  // Sets the shared store back to DE so later tests see German texts.
  LanguageStore()->SetLanguage("DE");
}

// Acts on the dialog once it is up. The dialog runs its own modal loop, inside which a
// condition wait of the test would not be asked again; a timer is.
class DialogDriver {
 public:
  // Polls every 20 ms for a visible dialog. The timer is stopped before act_ runs, so the action
  // runs only once, even if it opens a nested loop. seen_ records that the dialog was found.
  explicit DialogDriver(std::function<void(TFmProxyEinst&)> act) : act_(std::move(act)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (TFmProxyEinst* dialog = OpenDialog()) {
        timer_.stop();
        seen_ = true;
        act_(*dialog);
      }
    });
    timer_.start();
  }
  bool Seen() const { return seen_; }

 private:
  std::function<void(TFmProxyEinst&)> act_;
  QTimer timer_;
  // Stays false when no dialog came up before the driver is checked.
  bool seen_ = false;
};

// The connection test asks from a relay worker: the dialog comes up on the UI thread and
// the worker gets what the user typed.
TEST_F(ProxyDialogTest, WorkerWaitsForTheDialogOnTheUiThread) {
  // Installs the hook through which PrepareProxySettings shows the dialog; TearDown removes it
  // again.
  InstallProxySettingsDialog([] { return AccentColours{}; });
  // The stored proxy is inactive ("0") but has a server and a port, so the dialog starts from
  // these values.
  WriteRegText(kProxyAktivValue, "0", kProxyKey);
  WriteRegText(kProxyServerValue, "proxy.example", kProxyKey);
  WriteRegText(kProxyPortValue, "3128", kProxyKey);
  struct Case {
    bool ok;
    const char* password;
  };
  // The first round accepts with "geheim" and the second closes with "verworfen"; the second round
  // must leave the first round's stored values alone.
  for (const Case c : {Case{true, "geheim"}, Case{false, "verworfen"}}) {
    bool explained = false;
    // explained records whether the dialog opened with an explanation, which the "BASIC" answer
    // passed to the worker should produce.
    DialogDriver driver([&](TFmProxyEinst& dialog) {
      explained = !dialog.lbErklAuth->text().isEmpty();
      dialog.edUser->setText("bob");
      dialog.edPassw->setText(c.password);
      if (c.ok) {
        dialog.btOk->click();
      } else {
        dialog.rbtClose->click();
      }
    });
    // The request runs on another thread while this thread keeps its event loop going in
    // WaitUntil, so the timer can fire and the dialog can show. Calling get() at once would hold
    // up the thread that must show it.
    auto asked = std::async(std::launch::async, [] {
      return PrepareProxySettings(true, 10, 20, true, "http://relay:80/0/19/1", "BASIC");
    });
    // wait_for with zero seconds only checks whether the worker is done, so WaitUntil keeps
    // processing events in between.
    ASSERT_TRUE(WaitUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(driver.Seen());
    EXPECT_TRUE(explained);
    // The worker's result tells whether OK was pressed: true after OK, false after close.
    EXPECT_EQ(asked.get(), c.ok);
    // A closed dialog saves nothing: the first round's values stay.
    EXPECT_EQ(StoredProxyDialogValues().Username, "bob");
    // In the second round the discarded "verworfen" must not replace "geheim".
    EXPECT_EQ(StoredProxyDialogValues().Password, "geheim");
  }
}

// The menu entry opens the dialog over the main window; OK stores what was typed.
TEST_F(ProxyDialogTest, MenuEntryOpensTheDialog) {
  // There is no program file and both ports are free, so the console's startup finds no relay
  // server.
  TFmMain window(TestConsoleOptions(settings_.Path() / "no-program-file", "127.0.0.1", std::to_string(FreePort()),
                                    std::to_string(FreePort())));
  window.show();
  // The menu is used only after startup has finished, so its search does not overlap with the
  // dialog.
  ASSERT_TRUE(WaitUntil([&] { return !window.StartupRunning(); }));
  // Drops the boxes from the first search so the later check sees only the one from the renewed
  // search.
  boxes_.Clear();
  DialogDriver driver([&](TFmProxyEinst& dialog) {
    EXPECT_TRUE(dialog.cbProxyErzw->isEnabled());
    // The dialog sits a twentieth of the window's size in from its corner: a window of 800×600 at
    // (100, 50) puts it at (140, 80).
    EXPECT_EQ(dialog.pos(), QPoint(window.x() + window.width() / 20, window.y() + window.height() / 20));
    dialog.edProxySrv->setText("127.0.0.1");
    // A free port, so no proxy answers at the new address.
    dialog.edPort->setText(QString::number(FreePort()));
    dialog.btOk->click();
  });
  // The action is looked up by its object name in the main menu.
  auto* entry = window.MainMenu()->findChild<QAction*>("meitProxyEinst");
  ASSERT_NE(entry, nullptr);
  // Enabled here whatever state the failed startup left it in.
  entry->setEnabled(true);
  // The dialog runs modally inside trigger(); the driver fills it and presses OK before trigger()
  // returns.
  entry->trigger();
  EXPECT_TRUE(driver.Seen());
  // OK stores the typed server, and the proxy stays marked inactive ("0").
  EXPECT_EQ(ReadRegText(kProxyAktivValue, kProxyKey), "0");
  EXPECT_EQ(ReadRegText(kProxyServerValue, kProxyKey), "127.0.0.1");
  // The console had found no relay server: it searches again with the new settings.
  EXPECT_TRUE(WaitUntil([&] { return !window.StartupRunning() && !boxes_.Calls().empty(); }));
  window.close();
}

}  // namespace
}  // namespace qep::test
