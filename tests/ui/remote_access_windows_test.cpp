// The remote-access windows against the real relay server, driven through their widgets:
// the overview's segments and hosts with their images, F5, the heading of an empty list,
// the connect button's advice, the host menu's quick access and stored login; the login
// window's automatic login (done, failed, stopped by unticking) and what it stores.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>

#include <fstream>

#include "config/language.h"
#include "config/message_tables.h"
#include "console_fixture.h"
#include "platform/settings_store.h"
#include "session/host_agent.h"
#include "session/remote_access.h"
#include "transport/relay_commands.h"
#include "ui/fm_login_rem_acc.h"
#include "ui/fm_ubers_rem_acc.h"

namespace qep::test {
namespace {

// Like PressEnter but for any key: only a press, delivered synchronously to the target.
void Press(QWidget& target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&target, &press);
}

class RemoteAccessWindowsTest : public ::testing::Test {
 protected:
  // Same settings and language setup as the proxy dialog tests, without a runtime directory.
  void SetUp() override {
    EnsureApplication();
    SetSettingsDirectory(settings_.Path());
    TLanguage* store = LanguageStore();
    if (!store) store = &CreateLanguageStore();
    if (store->Languages().empty()) FillLanguageStore(*store);
    store->SetLanguage("DE");
  }
  void TearDown() override { SetSettingsDirectory({}); }

  // The server with hosts (key and password); the first one's agent is registered (ready).
  void StartServer(const std::vector<std::pair<std::string, std::string>>& hosts) {
    // Each call starts a fresh relay server with its own database, then adds every host by running
    // the server program.
    relay_ = std::make_unique<RelayServer>();
    for (const auto& [key, password] : hosts) {
      const auto file = files_.Path() / "pw";
      // The password file is truncated for each host, so it holds only that host's password when
      // the program reads it.
      std::ofstream(file, std::ios::trunc) << password << "\n";
      ASSERT_EQ(RunProgram({QepServerProgram(), "--db", relay_->Database().string(), "host", "add", key,
                            "--password-file", file.string()}),
                0);
    }
    // With no hosts, no agent is registered and the overview stays empty.
    if (!hosts.empty()) {
      bool refused = false;
      ASSERT_TRUE(RegisterHostAgent(Relay(), hosts.front().first, hosts.front().second, &refused));
    }
  }
  // The relay runs locally on the HTTP port the server picked.
  RelayEndpoint Relay() const { return RelayAt("127.0.0.1", relay_->HttpPortText()); }

  // LoadWaitMs is 0, so loading starts without delay. The counter is reset and connected before
  // show() so the first Loaded is not missed, and the method waits for exactly one load.
  std::unique_ptr<TFmUbersRemAcc> LoadedOverview() {
    OverviewTimings timings;
    timings.LoadWaitMs = 0;
    auto overview = std::make_unique<TFmUbersRemAcc>(Relay(), AccentColours{}, timings);
    loads_ = 0;
    QObject::connect(overview.get(), &TFmUbersRemAcc::Loaded, [this] { ++loads_; });
    overview->show();
    EXPECT_TRUE(WaitUntil([&] { return loads_ == 1; }));
    return overview;
  }
  // Lists each top-level row as its column 0 text and the image index kept in Qt::UserRole, for
  // example {"Büro", 2}.
  static std::vector<std::pair<std::string, int>> Rows(const QTreeWidget& view) {
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 0; i < view.topLevelItemCount(); ++i)
      rows.emplace_back(view.topLevelItem(i)->text(0).toStdString(),
                        view.topLevelItem(i)->data(0, Qt::UserRole).toInt());
    return rows;
  }

  TempFolder settings_, files_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<RelayServer> relay_;
  int loads_ = 0;
};

using RowList = std::vector<std::pair<std::string, int>>;

TEST_F(RemoteAccessWindowsTest, OverviewShowsSegmentsAndHostsWithTheirStatesAndKeepsTheSegmentOnF5) {
  StartServer({{"Büro\\pc1", "eins"}, {"Büro\\pc2", "zwei"}, {"Lager\\srv", "drei"}});
  auto overview = LoadedOverview();
  EXPECT_EQ(Rows(*overview->lvNetzwSegm), (RowList{{"Büro", 2}, {"Lager", 1}}));  // mixed; all offline
  EXPECT_EQ(Rows(*overview->lvReAcHost), (RowList{{"pc1", 0}, {"pc2", 1}}));
  // The heading names the segment that is selected.
  EXPECT_EQ(overview->divUeberschr->text().toStdString(), "Übersicht des Remote Access System: Büro");
  EXPECT_EQ(overview->lvReAcHost->topLevelItem(1)->text(1).toStdString(), "Nicht verbunden");
  EXPECT_EQ(overview->lvReAcHost->topLevelItem(1)->text(2).toStdString(), "Letzte Kommunikation: ");
  // Only pc1, with image 0, can be connected to; selecting pc2 (image 1) disables the button.
  EXPECT_TRUE(overview->btVerbRemAcc->isEnabled());  // the first host is selected and ready
  overview->lvReAcHost->setCurrentItem(overview->lvReAcHost->topLevelItem(1));
  EXPECT_FALSE(overview->btVerbRemAcc->isEnabled());

  // Choosing another segment refills the host list with that segment's hosts only.
  overview->lvNetzwSegm->setCurrentItem(overview->lvNetzwSegm->topLevelItem(1));
  EXPECT_EQ(Rows(*overview->lvReAcHost), (RowList{{"srv", 1}}));
  // F5 reloads from the server; after the second Loaded the chosen segment must still be selected
  // and named in the heading.
  Press(*overview, Qt::Key_F5);
  ASSERT_TRUE(WaitUntil([&] { return loads_ == 2; }));
  EXPECT_EQ(overview->lvNetzwSegm->currentItem()->text(0).toStdString(), "Lager");
  EXPECT_EQ(overview->divUeberschr->text().toStdString(), "Übersicht des Remote Access System: Lager");
}

TEST_F(RemoteAccessWindowsTest, EmptyListSaysSoAndConnectingWithoutAHostGivesAdvice) {
  StartServer({});
  auto overview = LoadedOverview();
  EXPECT_EQ(overview->divUeberschr->text().toStdString(),
            "Übersicht des Remote Access System: Keine Netzwerksegmente gefunden");
  EXPECT_EQ(overview->lvNetzwSegm->topLevelItemCount(), 0);
  // With no host in the list, the connect button shows advice instead of connecting.
  overview->btVerbRemAccClick();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].caption, "Hinweis");
  EXPECT_EQ(boxes_.Calls()[0].text, "Bitte wählen Sie zuerst einen Remote Access Host aus.");
}

TEST_F(RemoteAccessWindowsTest, HostMenuSwitchesQuickAccessAndRemovingItForgetsTheStoredLogin) {
  StartServer({{"Büro\\pc1", "eins"}, {"Büro\\pc2", "zwei"}});
  auto overview = LoadedOverview();
  // Returns true for a host that can be connected to and sets the menu texts from the host's
  // state.
  ASSERT_TRUE(overview->PrepareHostMenu());
  EXPECT_EQ(overview->meitSchnZugSchalten->text().toStdString(), "Schnellzugriff einrichten");
  // The reset entry is shown only when a password is stored for the host.
  EXPECT_FALSE(overview->meitLokLoginZuruecksetz->isVisible());
  // Switching quick access on changes the host's image and its third column and stores the key in
  // the quick-access list.
  overview->meitSchnZugSchaltenClick();
  const QTreeWidgetItem* pc1 = overview->lvReAcHost->topLevelItem(0);
  EXPECT_EQ(pc1->data(0, Qt::UserRole).toInt(), kHostImageQuickAccess);
  EXPECT_EQ(pc1->text(2).toStdString(), "Schnellzugriff eingerichtet");
  EXPECT_EQ(ReadQuickAccessList(), (std::vector<std::string>{"Büro\\pc1"}));

  // With a stored password, the menu now offers removal and shows the reset entry.
  StoreHostPassword("Büro\\pc1", "eins");
  ASSERT_TRUE(overview->PrepareHostMenu());
  EXPECT_EQ(overview->meitSchnZugSchalten->text().toStdString(), "Schnellzugriff aufheben");
  EXPECT_TRUE(overview->meitLokLoginZuruecksetz->isVisible());
  // Removing quick access restores the ready image, empties the list so it reads as absent, and
  // also forgets the stored password.
  overview->meitSchnZugSchaltenClick();
  EXPECT_EQ(pc1->data(0, Qt::UserRole).toInt(), kHostImageReady);
  EXPECT_EQ(pc1->text(2).toStdString(), "");
  EXPECT_FALSE(ReadQuickAccessList());
  EXPECT_EQ(ReadStoredHostPassword("Büro\\pc1"), "");

  // The reset entry alone also forgets the stored password.
  StoreHostPassword("Büro\\pc1", "eins");
  ASSERT_TRUE(overview->PrepareHostMenu());
  overview->meitLokLoginZuruecksetzClick();
  EXPECT_EQ(ReadStoredHostPassword("Büro\\pc1"), "");

  // The menu does not open on a host that cannot be connected to.
  overview->lvReAcHost->setCurrentItem(overview->lvReAcHost->topLevelItem(1));
  EXPECT_FALSE(overview->PrepareHostMenu());
}

// Each login test starts with a server holding only pc1 with password "eins" and its agent
// registered.
class LoginWindowTest : public RemoteAccessWindowsTest {
 protected:
  void SetUp() override {
    RemoteAccessWindowsTest::SetUp();
    StartServer({{"Büro\\pc1", "eins"}});
  }
  // The refusal counter is connected before show(), so a refusal of the automatic login that
  // starts right after show() is counted.
  std::unique_ptr<TFmLoginRemAcc> Login() {
    auto login = std::make_unique<TFmLoginRemAcc>("Büro\\pc1", Relay(), AccentColours{});
    refusals_ = 0;
    QObject::connect(login.get(), &TFmLoginRemAcc::LoginRefused, [this] { ++refusals_; });
    login->show();
    return login;
  }
  int refusals_ = 0;
};

// A stored correct password makes saving ticked, and the window logs in by itself, is accepted and
// hides.
TEST_F(LoginWindowTest, StoredPasswordLogsInByItself) {
  StoreHostPassword("Büro\\pc1", "eins");
  auto login = Login();
  EXPECT_TRUE(login->SaveLogin());
  EXPECT_EQ(login->lbRemAccHost->text().toStdString(), "Büro\\pc1");
  EXPECT_TRUE(WaitUntil([&] { return login->result() == QDialog::Accepted && !login->isVisible(); }));
}

// The stored "alt" is wrong, so the automatic login is refused once, the host label turns red and
// the window stays open for typing.
TEST_F(LoginWindowTest, StoredPasswordThatNoLongerWorksTurnsTheLabelRedAndLeavesTheWindowOpen) {
  StoreHostPassword("Büro\\pc1", "alt");
  auto login = Login();
  ASSERT_TRUE(WaitUntil([&] { return refusals_ == 1; }));
  EXPECT_TRUE(login->HostLabelRed());
  EXPECT_TRUE(login->isVisible());
  // Typing the right one goes through.
  login->edLoginPassw->setText("eins");
  Press(*login->edLoginPassw, Qt::Key_Return);
  EXPECT_TRUE(WaitUntil([&] { return login->result() == QDialog::Accepted; }));
  // Saving stayed ticked because a password had been stored, so the accepted password replaces
  // "alt".
  EXPECT_EQ(ReadStoredHostPassword("Büro\\pc1"), "eins");  // saving was on: the new one is kept
}

TEST_F(LoginWindowTest, UntickingDuringTheAutomaticLoginStopsIt) {
  StoreHostPassword("Büro\\pc1", "eins");
  auto login = Login();
  ASSERT_TRUE(WaitUntil([&] { return login->AutoLoginRunning(); }));
  // Unticking saving while the automatic login runs stops it.
  login->cbPinLokSpeichernClick();
  ASSERT_TRUE(WaitUntil([&] { return !login->AutoLoginRunning(); }));
  LetTimePass(300ms);  // a login that was started would be answered in this time
  EXPECT_TRUE(login->isVisible());
  EXPECT_NE(login->result(), QDialog::Accepted);
  EXPECT_EQ(refusals_, 0);
  // The label announcing the automatic login is hidden once it has stopped.
  EXPECT_FALSE(login->lbAutoLogin->isVisible());
}

TEST_F(LoginWindowTest, LoggingInWithoutSavingKeepsAnEarlierStoredPassword) {
  StoreHostPassword("Büro\\pc1", "alt");
  auto login = Login();
  ASSERT_TRUE(WaitUntil([&] { return login->AutoLoginRunning(); }));
  login->cbPinLokSpeichernClick();  // no saving, no automatic login
  ASSERT_TRUE(WaitUntil([&] { return !login->AutoLoginRunning(); }));
  login->edLoginPassw->setText("eins");
  Press(*login->edLoginPassw, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return login->result() == QDialog::Accepted; }));
  // Saving was unticked, so the successful login leaves the earlier stored password unchanged.
  EXPECT_EQ(ReadStoredHostPassword("Büro\\pc1"), "alt");
}

TEST_F(LoginWindowTest, WrongTypedPasswordIsRefusedAndEscapeClosesWithoutLogin) {
  auto login = Login();
  // With no stored password, saving starts unticked.
  EXPECT_FALSE(login->SaveLogin());
  login->edLoginPassw->setText("falsch");
  Press(*login->edLoginPassw, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return refusals_ == 1; }));
  EXPECT_TRUE(login->HostLabelRed());
  // Escape rejects the window, and the refused login has stored nothing.
  Press(*login, Qt::Key_Escape);
  EXPECT_EQ(login->result(), QDialog::Rejected);
  EXPECT_EQ(ReadStoredHostPassword("Büro\\pc1"), "");
}

}  // namespace
}  // namespace qep::test
