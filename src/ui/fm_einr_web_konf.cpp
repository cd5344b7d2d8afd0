/*
 * Builds the web-conference set-up dialog and holds the rules of its participant-count field as
 * free functions. The constructor lays out labels and edits on the form's frame, installs this
 * dialog as event filter on the three edits and the button, and translates the texts. The first
 * show centres the window, proposes a name from the current time and focuses the count. Keys in
 * the count pass through AcceptsParticipantKey, leaving it rewrites it with
 * ParticipantFieldOnLeave, and confirming stores ParticipantCountOnConfirm in participants_ before
 * accept(); Escape rejects with participants_ still -1.
 */
#include "ui/fm_einr_web_konf.h"

#include <QKeyEvent>
#include <QLocale>
#include <QScreen>

#include "config/language.h"
#include "protocol/answers.h"

namespace qep {

namespace {

constexpr int kFewestParticipants = 2;
constexpr int kMostParticipants = 10;
// Serves as both the count edit's maximum length and the limit in AcceptsParticipantKey.
constexpr int kFieldDigits = 2;

QString U(const char* text) { return QString::fromUtf8(text); }

QLineEdit* Edit(QWidget* parent, const char* name, const QRect& bounds, int maxLength) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(bounds);
  edit->setFrame(false);
  edit->setMaxLength(maxLength);
  return edit;
}

}  // namespace

// Backspace passes whatever the length; a digit only while the field is shorter than two
// characters. For example, "1" plus '5' is taken, while "15" plus '3' is refused. Any other key,
// including keys with empty text, is refused.
bool AcceptsParticipantKey(const QString& fieldText, int key, const QString& typed) {
  if (key == Qt::Key_Backspace) return true;
  return fieldText.size() < kFieldDigits && typed.size() == 1 && typed[0] >= '0' && typed[0] <= '9';
}

QString ParticipantFieldOnLeave(const QString& fieldText) {
  if (fieldText.isEmpty()) return fieldText;
  const auto number = protocol::ParseDecimal(fieldText.toStdString());
  // Text that does not parse counts as the fewest participants, so it is kept as typed, since 2 is
  // in range.
  const std::int64_t count = number.value_or(kFewestParticipants);
  if (count > kMostParticipants) return QString::number(kMostParticipants);
  if (count < kFewestParticipants) return QString::number(kFewestParticipants);
  // An in-range value keeps its text as typed, so "05" stays "05" rather than becoming "5".
  return fieldText;
}

int ParticipantCountOnConfirm(const QString& fieldText) {
  const auto number = protocol::ParseDecimal(fieldText.trimmed().toStdString());
  // Whatever ParseDecimal rejects, or a negative number, gives -1, which the header treats as an
  // abandoned set-up.
  if (!number || *number < 0) return -1;
  // Clamps as the leave rule does: "0" gives 2 and "99" gives 10.
  if (*number < kFewestParticipants) return kFewestParticipants;
  if (*number > kMostParticipants) return kMostParticipants;
  return static_cast<int>(*number);
}

QString ProposedConferenceName(const QTime& time) {
  // The long time format without the time zone, which a clock time does not carry.
  QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  format.remove(QLatin1Char('t'));
  // The hour is added after the full time, so 14:05:09 in an "HH:mm:ss" format gives "Konferenz
  // 14:05:09 14 Uhr".
  return U("Konferenz ") + time.toString(format.trimmed()) + " " + QString::number(time.hour()) + U(" Uhr");
}

TFmEinrWebKonf::TFmEinrWebKonf(const AccentColours& accents, QWidget* parent)
    : TMonitorCustomForm(accents, parent, "FmEinrWebKonf", kWidth, kHeight) {
  divUeberschr->setText(U("QEPRooms Einrichten der Webkonferenz"));
  QWidget* frame = Frame();
  lbModerator = MakeLabel(frame, "lbModerator", QRect(16, 64, 120, 16), "Moderator");
  lbModWebkonf = MakeLabel(frame, "lbModWebkonf", QRect(140, 64, 186, 16), "");
  lbBezKonf = MakeLabel(frame, "lbBezKonf", QRect(16, 92, 120, 16), "Bezeichnung");
  edBezKonf = Edit(frame, "edBezKonf", QRect(140, 90, 186, 20), kMaxDescription);
  lbAnzTeiln = MakeLabel(frame, "lbAnzTeiln", QRect(16, 120, 120, 16), "Anz. Teilnehmer");
  edAnzTeiln = Edit(frame, "edAnzTeiln", QRect(140, 118, 40, 20), kFieldDigits);
  lbZugangsKenn = MakeLabel(frame, "lbZugangsKenn", QRect(16, 148, 120, 16), "Zugangskennung");
  edKonfZugKenn = MaskedEdit(frame, "edKonfZugKenn", QRect(140, 146, 186, 20));
  edKonfZugKenn->setMaxLength(kMaxAccessCode);
  btKonfEinr = new TRbButton(frame);
  btKonfEinr->setObjectName("btKonfEinr");
  btKonfEinr->setGeometry(206, 184, 120, 26);
  btKonfEinr->setText(U("Einrichten"));
  btKonfEinr->setFocusPolicy(Qt::StrongFocus);
  for (QObject* watched : std::initializer_list<QObject*>{edBezKonf, edAnzTeiln, edKonfZugKenn, btKonfEinr}) {
    watched->installEventFilter(this);
  }
  setTabOrder(edBezKonf, edAnzTeiln);
  setTabOrder(edAnzTeiln, edKonfZugKenn);
  setTabOrder(edKonfZugKenn, btKonfEinr);
  FinishSkin();
  BindButton(*btKonfEinr);
  connect(btKonfEinr, &QAbstractButton::clicked, this, &TFmEinrWebKonf::btKonfEinrClick);

  if (TLanguage* store = LanguageStore()) store->TranslateForm(*this);
  // The count starts at the fewest participants.
  edAnzTeiln->setText(QString::number(kFewestParticipants));
  // Until the button confirms, the result reads as not confirmed.
  participants_ = -1;
}

void TFmEinrWebKonf::SetModerator(const std::string& name) { lbModWebkonf->setText(QString::fromStdString(name)); }

std::string TFmEinrWebKonf::Description() const {
  return edBezKonf->text().left(kMaxDescription).toStdString();
}

std::string TFmEinrWebKonf::AccessCode() const { return edKonfZugKenn->text().left(kMaxAccessCode).toStdString(); }

void TFmEinrWebKonf::showEvent(QShowEvent* event) {
  TMonitorCustomForm::showEvent(event);
  // Later shows keep the position and whatever the operator has typed.
  if (shownOnce_) return;
  shownOnce_ = true;
  // Centred on the screen it is shown on.
  if (const QScreen* shown = screen()) move(shown->geometry().center() - rect().center());
  edBezKonf->setText(ProposedConferenceName(QTime::currentTime()));
  edAnzTeiln->setFocus();
}

void TFmEinrWebKonf::btKonfEinrClick() {
  // Set before accept(), so an accepted dialog can still report -1 when the count field held no
  // number.
  participants_ = ParticipantCountOnConfirm(edAnzTeiln->text());
  accept();
}

bool TFmEinrWebKonf::eventFilter(QObject* watched, QEvent* event) {
  if (TakeEnter(watched, event, *btKonfEinr, [this] { btKonfEinrClick(); })) return true;
  if (watched == edAnzTeiln) {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // Moving between the fields and leaving the dialog stay the dialog's.
      const bool navigation = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                              key->key() == Qt::Key_Escape;
      // Returning true swallows the key. Tab, Backtab and Escape skip the digit rule so that they
      // still reach the dialog.
      if (!navigation && !AcceptsParticipantKey(edAnzTeiln->text(), key->key(), key->text())) return true;
    } else if (event->type() == QEvent::FocusOut) {
      // The event is not consumed here; it still goes on to the base filter below.
      edAnzTeiln->setText(ParticipantFieldOnLeave(edAnzTeiln->text()));
    }
  }
  return TMonitorCustomForm::eventFilter(watched, event);
}

void TFmEinrWebKonf::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    reject();  // the count stays -1: the set-up is abandoned
    return;
  }
  // Enter outside the filtered widgets is dropped, so it neither confirms nor closes the dialog.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;  // no default button
  TMonitorCustomForm::keyPressEvent(event);
}

}  // namespace qep
