// The conference set-up dialog TFmEinrWebKonf: the rules of its participant field (typing,
// leaving it, confirming) as tables, and the dialog driven through its widgets: the
// proposed description, Escape and the close button abandon the set-up whatever the
// field holds, confirming gives the clamped count with the description and access code,
// and its texts in German and English.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "config/language.h"
#include "config/message_tables.h"
#include "console_fixture.h"
#include "platform/settings_store.h"
#include "ui/fm_einr_web_konf.h"

namespace qep::test {
namespace {

// Counts below two rise to 2 and counts above ten fall to 10. An empty field or one that is not a
// number gives -1, meaning abandoned. Surrounding spaces are ignored: " 7 " gives 7.
TEST(ParticipantField, ConfirmingClampsToTwoToTenAndAnEmptyFieldAbandons) {
  const struct {
    const char* field;
    int count;
  } cases[] = {{"1", 2}, {"0", 2}, {"2", 2}, {"5", 5}, {"9", 9}, {"10", 10}, {"45", 10},
               {"99", 10}, {"", -1}, {" 7 ", 7}, {"x", -1}};
  for (const auto& c : cases) EXPECT_EQ(ParticipantCountOnConfirm(c.field), c.count) << '"' << c.field << '"';
}

// Unlike confirming, leaving an empty field keeps it empty instead of filling in 2. "12" shows
// "10" and "0" shows "2".
TEST(ParticipantField, LeavingItShowsTheClampedCountAndKeepsAnEmptyField) {
  const struct {
    const char* field;
    const char* shown;
  } cases[] = {{"1", "2"}, {"0", "2"}, {"12", "10"}, {"10", "10"}, {"5", "5"}, {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParticipantFieldOnLeave(c.field).toStdString(), c.shown) << '"' << c.field << '"';
  }
}

// A digit is taken only while the field holds fewer than two characters, so "12" plus 3 is
// refused. Backspace is taken even on an empty field. Letters, minus and space are always refused.
TEST(ParticipantField, TakesDigitsUpToTwoAndBackspaceAlways) {
  const struct {
    const char* field;
    int key;
    const char* typed;
    bool taken;
  } cases[] = {
      {"", Qt::Key_5, "5", true},         {"1", Qt::Key_0, "0", true},       {"12", Qt::Key_3, "3", false},
      {"1", Qt::Key_A, "a", false},       {"", Qt::Key_Minus, "-", false},   {"12", Qt::Key_Backspace, "", true},
      {"", Qt::Key_Backspace, "", true},  {"1", Qt::Key_Space, " ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AcceptsParticipantKey(c.field, c.key, c.typed), c.taken) << c.field << " + " << c.typed;
  }
}

// For 14:05:09 the name starts with "Konferenz ", contains the full time, and its last seven
// characters are exactly " 14 Uhr".
TEST(ParticipantField, ProposedDescriptionNamesTheTimeAndItsHour) {
  const std::string name = ProposedConferenceName(QTime(14, 5, 9)).toStdString();
  EXPECT_EQ(name.rfind("Konferenz ", 0), 0u) << name;
  EXPECT_NE(name.find("14:05:09"), std::string::npos) << name;
  EXPECT_EQ(name.substr(name.size() - 7), " 14 Uhr") << name;
}

class ConferenceSetupTest : public ::testing::Test {
 protected:
  // The language store is created only if absent and filled only while empty, so repeated set-ups
  // do not add the languages twice. German is set every time because TextsInBothLanguages switches
  // to English.
  void SetUp() override {
    EnsureApplication();
    SetSettingsDirectory(settings_.Path());
    TLanguage* store = LanguageStore();
    if (!store) store = &CreateLanguageStore();
    if (store->Languages().empty()) FillLanguageStore(*store);
    store->SetLanguage("DE");
  }
  void TearDown() override {
    // Restoring German keeps an English switch from a failed test out of the next tests.
    LanguageStore()->SetLanguage("DE");
    SetSettingsDirectory({});
  }

  // sendEvent delivers the press synchronously and without a release. `text` carries the character
  // that the field's key filter checks along with the key code.
  static void Type(QWidget& target, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &press);
  }

  TempFolder settings_;
};

// The field shows 2 on first show, yet Participants stays -1 until the dialog is confirmed.
TEST_F(ConferenceSetupTest, FirstShowProposesADescriptionAndTwoParticipants) {
  TFmEinrWebKonf dialog(AccentColours{}, nullptr);
  dialog.SetModerator("Anna Berger");
  dialog.show();
  EXPECT_EQ(dialog.size(), QSize(TFmEinrWebKonf::kWidth, TFmEinrWebKonf::kHeight));
  EXPECT_EQ(dialog.lbModWebkonf->text().toStdString(), "Anna Berger");
  EXPECT_EQ(dialog.edBezKonf->text().left(10).toStdString(), "Konferenz ");
  EXPECT_EQ(dialog.edAnzTeiln->text().toStdString(), "2");
  EXPECT_EQ(dialog.edKonfZugKenn->echoMode(), QLineEdit::Password) << "the access code is masked";
  EXPECT_EQ(dialog.Participants(), -1);
}

TEST_F(ConferenceSetupTest, EscapeAndTheCloseButtonAbandonEvenAValidCount) {
  // Each abandon path gets a fresh dialog. The valid "5" in the field must still give -1.
  for (const bool escape : {true, false}) {
    TFmEinrWebKonf dialog(AccentColours{}, nullptr);
    dialog.show();
    dialog.edAnzTeiln->setText("5");
    if (escape) {
      Type(dialog, Qt::Key_Escape);
    } else {
      dialog.rbtClose->click();
    }
    EXPECT_FALSE(dialog.isVisible()) << escape;
    EXPECT_EQ(dialog.Participants(), -1) << escape;
  }
}

TEST_F(ConferenceSetupTest, ConfirmingGivesTheClampedCountDescriptionAndCode) {
  TFmEinrWebKonf dialog(AccentColours{}, nullptr);
  dialog.show();
  // The 60-character description should come back cut to 50. After the field is emptied, "a" is
  // refused as a letter and "6" as a third digit, leaving "45", which confirming clamps to 10.
  dialog.edBezKonf->setText(QString(60, 'K'));
  dialog.edAnzTeiln->setText("");
  Type(*dialog.edAnzTeiln, Qt::Key_4, "4");
  Type(*dialog.edAnzTeiln, Qt::Key_A, "a");  // refused
  Type(*dialog.edAnzTeiln, Qt::Key_5, "5");
  Type(*dialog.edAnzTeiln, Qt::Key_6, "6");  // a third digit is refused
  EXPECT_EQ(dialog.edAnzTeiln->text().toStdString(), "45");
  dialog.edKonfZugKenn->setText("Kurs 7");
  // Enter on a field moves on; Enter on the button confirms.
  Type(*dialog.edBezKonf, Qt::Key_Return);
  // Enter on the description field must not close the dialog.
  EXPECT_TRUE(dialog.isVisible());
  Type(*dialog.btKonfEinr, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.Participants(), 10);
  EXPECT_EQ(dialog.Description(), std::string(50, 'K'));
  EXPECT_EQ(dialog.AccessCode(), "Kurs 7");
}

TEST_F(ConferenceSetupTest, TextsInBothLanguages) {
  const struct {
    const char* language;
    const char* title;
    const char* button;
    const char* count;
  } cases[] = {{"DE", "QEPRooms Einrichten der Webkonferenz", "Einrichten", "Anz. Teilnehmer"},
               {"EN", "QEPRooms Setup of web conference", "Setup", "No. of participants"}};
  // The language is switched before each dialog is constructed, and the texts are read from that
  // new dialog.
  for (const auto& c : cases) {
    LanguageStore()->SetLanguage(c.language);
    TFmEinrWebKonf dialog(AccentColours{}, nullptr);
    EXPECT_EQ(dialog.divUeberschr->text().toStdString(), c.title);
    EXPECT_EQ(dialog.btKonfEinr->text().toStdString(), c.button);
    EXPECT_EQ(dialog.lbAnzTeiln->text().toStdString(), c.count);
  }
}

}  // namespace
}  // namespace qep::test
