// The operator's PIN dialogs and the session protocol window against the real relay
// server, driven through their widgets: a PIN registered, proved, refused and removed; the
// PIN query with a kept PIN, a wrong PIN, an operator without PIN and the server's budget;
// the protocol saved, the window closed and opened again showing it.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "config/language.h"
#include "config/message_tables.h"
#include "config/registry_settings.h"
#include "console_fixture.h"
#include "crypto/crypt_rijndael.h"
#include "platform/settings_store.h"
#include "support/codepage.h"
#include "support/utilities.h"
#include "transport/relay_commands.h"
#include "ui/fm_con_pin.h"
#include "ui/fm_pin_abfr.h"
#include "ui/fm_sitz_komm.h"

namespace qep::test {
namespace {

// Drives the operator's PIN dialogs and the session protocol window through their widgets against
// a real relay server started per test. The server knows two operators, and the first is also
// reached through the id AB used by SetOperatorPin and the PIN query. SetUp points settings at a
// temporary folder and selects German texts; StartServer must run before Relay, which builds the
// endpoint from the server's HTTP port. The tests wait for the dialogs' server round trips, then
// check widget state, the server's stored PIN or protocol, and registry values.
void PressEnter(QWidget& target) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&target, &press);
}

class OperatorDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    // Kept PINs written by the query dialog land in this test's folder.
    SetSettingsDirectory(settings_.Path());
    TLanguage* store = LanguageStore();
    if (!store) store = &CreateLanguageStore();
    if (store->Languages().empty()) FillLanguageStore(*store);
    store->SetLanguage("DE");
  }
  void TearDown() override { SetSettingsDirectory({}); }

  // Extra arguments set server rules, such as who may change a PIN or how many PIN requests are
  // allowed.
  void StartServer(std::vector<std::string> arguments = {}) {
    RelayOptions options;
    options.arguments = std::move(arguments);
    relay_ = std::make_unique<RelayServer>(std::vector<std::string>{"Anna Berger@AB", "Bob Baker"}, options);
  }
  RelayEndpoint Relay() const { return RelayAt("127.0.0.1", relay_->HttpPortText()); }

  TempFolder settings_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<RelayServer> relay_;
};

TEST_F(OperatorDialogsTest, OperatorWithoutPinRegistersOneWhenBothFieldsAgree) {
  StartServer();
  TFmConPin dialog("Bob Baker", Relay(), AccentColours{}, nullptr, PinDialogTimings::Quick());
  dialog.show();
  // PinRead reports that the server's answer has arrived. With no PIN on the server, the new PIN
  // field becomes writable at once.
  ASSERT_TRUE(WaitUntil([&] { return dialog.PinRead() && !dialog.edPinNeu->isReadOnly(); }));
  EXPECT_EQ(dialog.lbOperBez->text().toStdString(), "Bob Baker");
  // An operator without a PIN has nothing to prove, so the control field and the authenticated
  // label stay hidden.
  EXPECT_TRUE(dialog.edPinKontr->isHidden());
  EXPECT_TRUE(dialog.lbauth->isHidden());
  EXPECT_EQ(dialog.lbStatus->text().toStdString(), "bisher kein PIN registriert...");
  EXPECT_FALSE(dialog.btRegistrieren->isEnabled());

  dialog.edPinNeu->setText("4711");
  // One filled field is not enough; registering needs both fields to agree.
  EXPECT_FALSE(dialog.btRegistrieren->isEnabled());
  EXPECT_EQ(dialog.btRegistrieren->text().toStdString(), "aktivieren...");
  dialog.edPinWiederh->setText("4711");
  EXPECT_TRUE(dialog.btRegistrieren->isEnabled());
  // The button's slot is called directly, and the dialog is accepted and hidden once the server
  // has stored the PIN.
  dialog.btRegistrierenClick();
  ASSERT_TRUE(WaitUntil([&] { return dialog.result() == QDialog::Accepted && !dialog.isVisible(); }));
  EXPECT_EQ(ReadOperatorPin(Relay(), "Bob Baker"), "4711");
}

TEST_F(OperatorDialogsTest, ExistingPinMustBeProvedAndEmptyFieldsRemoveIt) {
  StartServer();
  ASSERT_EQ(SetOperatorPin(Relay(), "AB", "2468"), "0");
  TFmConPin dialog("Anna Berger", Relay(), AccentColours{}, nullptr, PinDialogTimings::Quick());
  dialog.show();
  ASSERT_TRUE(WaitUntil([&] { return dialog.PinRead(); }));
  // An existing PIN is shown as 21 dashes, never as its digits.
  EXPECT_EQ(dialog.edPinbisher->text().toStdString(), std::string(21, '-'));
  EXPECT_FALSE(dialog.edPinKontr->isHidden());
  EXPECT_TRUE(dialog.TimeBlinken->isActive());
  // The dialog blinks every 250 ms until the existing PIN has been proved.
  EXPECT_EQ(dialog.TimeBlinken->interval(), 250);

  dialog.edPinKontr->setText("2467");  // wrong
  EXPECT_TRUE(dialog.edPinNeu->isReadOnly());
  EXPECT_TRUE(dialog.edPinWiederh->isReadOnly());
  EXPECT_FALSE(dialog.btRegistrieren->isEnabled());
  EXPECT_TRUE(dialog.TimeBlinken->isActive());

  // The right PIN unlocks the new fields, stops the blinking and locks the control field.
  dialog.edPinKontr->setText("2468");
  EXPECT_FALSE(dialog.edPinNeu->isReadOnly());
  EXPECT_FALSE(dialog.TimeBlinken->isActive());
  EXPECT_FALSE(dialog.lbauth->isHidden());
  EXPECT_EQ(dialog.lbauth->text().toStdString(), "Authentifiziert");
  EXPECT_TRUE(dialog.btRegistrieren->isEnabled());
  EXPECT_EQ(dialog.btRegistrieren->text().toStdString(), "zurücksetzen...");
  EXPECT_TRUE(dialog.edPinKontr->isReadOnly());

  dialog.edPinNeu->setText("1");
  dialog.edPinNeu->clear();  // both empty again: registering removes the PIN
  EXPECT_TRUE(dialog.btRegistrieren->isEnabled());
  EXPECT_EQ(dialog.btRegistrieren->text().toStdString(), "zurücksetzen...");
  // Enter on the button registers the same way a click does.
  PressEnter(*dialog.btRegistrieren);
  ASSERT_TRUE(WaitUntil([&] { return !dialog.isVisible(); }));
  // "-1" is what the server answers once an operator has no PIN.
  EXPECT_EQ(ReadOperatorPin(Relay(), "AB"), "-1");
}

TEST_F(OperatorDialogsTest, RefusedChangeIsSaidAndTheDialogStaysOpen) {
  // With admin-only the server refuses every operator's change.
  StartServer({"--pin-changes", "admin-only"});
  LanguageStore()->SetLanguage("EN");
  TFmConPin dialog("Bob Baker", Relay(), AccentColours{}, nullptr, PinDialogTimings::Quick());
  dialog.show();
  ASSERT_TRUE(WaitUntil([&] { return dialog.PinRead() && !dialog.edPinNeu->isReadOnly(); }));
  EXPECT_EQ(dialog.lbPinBisher->text().toStdString(), "Old PIN");
  dialog.edPinNeu->setText("9");
  dialog.edPinWiederh->setText("9");
  dialog.btRegistrierenClick();
  ASSERT_TRUE(WaitUntil([&] { return dialog.lbStatus->text().contains("did not accept"); }));
  EXPECT_TRUE(dialog.isVisible());
  // The button stays enabled after the refusal, so another attempt can be made.
  EXPECT_TRUE(dialog.btRegistrieren->isEnabled());
  EXPECT_EQ(ReadOperatorPin(Relay(), "Bob Baker"), "-1");
}

TEST_F(OperatorDialogsTest, UnreachableServerAllowsNoChange) {
  // Nothing listens on a fresh free port, so reading the PIN fails with a network error.
  TFmConPin dialog("Bob Baker", RelayAt("127.0.0.1", std::to_string(FreePort())), AccentColours{}, nullptr,
                   PinDialogTimings::Quick());
  dialog.show();
  ASSERT_TRUE(WaitUntil([&] { return dialog.PinRead(); }));
  EXPECT_TRUE(dialog.edPinNeu->isReadOnly());
  EXPECT_TRUE(dialog.edPinKontr->isHidden());
  EXPECT_FALSE(dialog.btRegistrieren->isEnabled());
  EXPECT_NE(dialog.lbStatus->text().toStdString().find("Netzwerk"), std::string::npos)
      << dialog.lbStatus->text().toStdString();
}

// The PIN query before a start, in each way it ends.
struct QueryCase {
  const char* what;
  const char* serverPin;  // nullptr: the operator has none
  const char* keptPin;    // in the registry before; nullptr: none
  const char* typed;      // typed and Enter pressed; nullptr: nothing typed
  bool tickStore;         // the user ticks "save on this workstation"
  bool confirmed;
  const char* keptAfter;  // the registry value afterwards (hex of the PIN)
};

class PinQueryTest : public OperatorDialogsTest, public ::testing::WithParamInterface<QueryCase> {};

// Rows that type nothing rely on the dialog closing by itself: with a kept PIN or no PIN on the
// server it ends confirmed.
TEST_P(PinQueryTest, EndsConfirmedOnlyForTheRightPin) {
  const QueryCase& c = GetParam();
  StartServer();
  if (c.serverPin) {
    ASSERT_EQ(SetOperatorPin(Relay(), "AB", c.serverPin), "0");
  }
  if (c.keptPin) WriteRegText(kOperatorPinValue, ToHex(c.keptPin));
  TFmPinAbfr dialog("AB", Relay(), AccentColours{});
  dialog.show();
  // The store box starts ticked exactly when a PIN is already kept in the registry.
  EXPECT_EQ(dialog.StoreLocally(), c.keptPin != nullptr);
  if (c.typed) {
    dialog.TiAutoClosePinOk->stop();  // the user is quicker than the automatic check
    dialog.edPinKontr->setText(c.typed);
    // The click toggles the box. In the row with a kept PIN it unticks the box, so the kept value
    // is left as it was.
    if (c.tickStore) dialog.cbPinLokSpeichernClick();
    PressEnter(*dialog.edPinKontr);
  }
  ASSERT_TRUE(WaitUntil([&] { return !dialog.isVisible(); })) << c.what;
  EXPECT_EQ(dialog.Confirmed(), c.confirmed) << c.what;
  // A wrong PIN or an unticked box leaves nothing new behind, so rows without a kept PIN expect an
  // empty value.
  EXPECT_EQ(ReadRegText(kOperatorPinValue), c.keptAfter) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PinQueryTest,
    ::testing::Values(
        QueryCase{"KeptPinPassesWithoutAKey", "1357", "1357", nullptr, false, true, "31333537"},
        QueryCase{"WrongPinEndsUnconfirmed", "1357", nullptr, "1358", false, false, ""},
        QueryCase{"RightPinTickedIsKept", "1357", nullptr, "1357", true, true, "31333537"},
        QueryCase{"RightPinUntickedKeepsTheOldValue", "1357", "9999", "1357", true, true, "39393939"},
        QueryCase{"RightPinNotTickedIsNotKept", "1357", nullptr, "1357", false, true, ""},
        QueryCase{"OperatorWithoutPinHasNothingToProve", nullptr, nullptr, nullptr, false, true, ""}),
    [](const ::testing::TestParamInfo<QueryCase>& row) { return row.param.what; });

TEST_F(OperatorDialogsTest, PinQueryBlinksAndTheServersBudgetStopsGuessing) {
  StartServer({"--max-pin-requests", "2"});
  ASSERT_EQ(SetOperatorPin(Relay(), "AB", "1357"), "0");  // the first request of the budget
  TFmPinAbfr dialog("AB", Relay(), AccentColours{});
  dialog.show();
  // The authenticated label's state is sampled and then waited on until it flips, which shows that
  // it blinks.
  const bool shown = !dialog.lbauth->isHidden();
  EXPECT_TRUE(WaitUntil([&] { return dialog.lbauth->isHidden() == shown; }));  // it blinks
  dialog.TiAutoClosePinOk->stop();
  dialog.edPinKontr->setText("1111");
  PressEnter(*dialog.edPinKontr);  // the second
  ASSERT_TRUE(WaitUntil([&] { return !dialog.isVisible(); }));
  EXPECT_FALSE(dialog.Confirmed());

  // A second dialog uses up the remaining budget, so even the right PIN ends unconfirmed.
  TFmPinAbfr again("AB", Relay(), AccentColours{});
  again.show();
  again.TiAutoClosePinOk->stop();
  again.edPinKontr->setText("1357");  // right, but beyond the budget
  PressEnter(*again.edPinKontr);
  ASSERT_TRUE(WaitUntil([&] { return !again.isVisible(); }));
  EXPECT_FALSE(again.Confirmed());
}

class SessionProtocolWindowTest : public OperatorDialogsTest {
 protected:
  // A room is requested on the server so there is a session whose protocol can be saved and
  // loaded.
  std::string OpenRoom() {
    RoomRequest request;
    request.OperatorText = "AB";
    request.OperatorId = "1a2b";
    return RequestSessionRoom(Relay(), request).SessionId;
  }
};

TEST_F(SessionProtocolWindowTest, SavedProtocolIsShownAgainWhenTheWindowIsReopened) {
  StartServer();
  const std::string id = OpenRoom();
  TFmSitzKomm window(AccentColours{}, nullptr, ProtocolWindowTimings::Quick());
  window.Open(Relay(), id);
  ASSERT_TRUE(WaitUntil([&] { return window.Loaded(); }));
  EXPECT_FALSE(window.edSitzPartner->isHidden());
  EXPECT_EQ(window.edSitzPartner->text().toStdString(), "");
  window.edSitzPartner->setText("Frau Öztürk");
  window.meSitzKomm->setPlainText("Drucker eingerichtet\nläuft wieder");
  window.btSpeichernClick();
  ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }));
  // The server stores the partner and the notes joined by "|", with the notes' line breaks written
  // as CR LF.
  EXPECT_EQ(LoadSessionProtocol(Relay(), id), "Frau Öztürk|Drucker eingerichtet\r\nläuft wieder");

  window.Open(Relay(), id);
  ASSERT_TRUE(WaitUntil([&] { return window.Loaded(); }));
  EXPECT_EQ(window.edSitzPartner->text().toStdString(), "Frau Öztürk");
  // On loading, the CR LF breaks come back as plain line breaks in the notes field.
  EXPECT_EQ(window.meSitzKomm->toPlainText().toStdString(), "Drucker eingerichtet\nläuft wieder");

  // Edits that were not saved are gone after the next opening.
  window.edSitzPartner->setText("jemand anderes");
  // Opening again reloads from the server, which drops the unsaved edit.
  window.Open(Relay(), id);
  ASSERT_TRUE(WaitUntil([&] { return window.Loaded(); }));
  EXPECT_EQ(window.edSitzPartner->text().toStdString(), "Frau Öztürk");
}

TEST_F(SessionProtocolWindowTest, NameWithoutNotesAndFailedLoads) {
  StartServer();
  const std::string id = OpenRoom();
  ASSERT_EQ(SaveSessionProtocol(Relay(), id, "Herr A|B"), "0");
  TFmSitzKomm window(AccentColours{}, nullptr, ProtocolWindowTimings::Quick());
  window.Open(Relay(), id);
  ASSERT_TRUE(WaitUntil([&] { return window.Loaded(); }));
  EXPECT_EQ(window.edSitzPartner->text().toStdString(), "Herr A");  // split at the first "|"
  EXPECT_EQ(window.meSitzKomm->toPlainText().toStdString(), "B");

  window.Open(Relay(), "nosuchsession");
  ASSERT_TRUE(WaitUntil([&] { return window.Loaded(); }));
  // A session the server does not know gives a load error in the status line, with the reason in
  // brackets.
  EXPECT_NE(window.lbStatus->text().toStdString().find("Problem beim Laden der Sitzungsdaten: ["),
            std::string::npos);
  EXPECT_FALSE(window.edSitzPartner->isHidden());  // the operator can still write
  window.edSitzPartner->setText("x");
  window.btSpeichernClick();  // the server does not know the session
  ASSERT_TRUE(WaitUntil([&] { return window.lbStatus->text().contains("nicht zum Server"); }));
  // When the save fails the window stays open, so nothing that was written is lost.
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace qep::test
