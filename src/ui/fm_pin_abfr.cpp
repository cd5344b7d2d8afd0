/*
 * Implements the PIN dialog and the tick image list it shares with other dialogs. The constructor
 * builds the widgets, starts the blinking of the authentication caption and arms a one-shot timer.
 * showEvent fills the field from the registry once, and the timer's check then tries that kept
 * PIN. The timer and Enter in the field both run Check, which asks the relay server on a worker
 * and compares the answer with the typed text. confirmed_ and storeLocally_ are the state that the
 * checks and the tick box share.
 */
#include "ui/fm_pin_abfr.h"

#include <QKeyEvent>
#include <QPainter>

#include "config/language.h"
#include "config/registry_settings.h"
#include "crypto/crypt_rijndael.h"
#include "protocol/operator_services.h"
#include "support/codepage.h"
#include "support/log.h"
#include "support/utilities.h"
#include "ui/console_images.h"

namespace qep {

namespace {

// Index 0 is the empty box and index 1 adds the tick. The edge is drawn in design colour A and the
// tick in design colour B so that each can be recoloured.
std::vector<QPixmap> TickImages() {
  std::vector<QPixmap> images;
  for (int ticked = 0; ticked < 2; ++ticked) {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(WinColour(kDesignColourA));
    p.setBrush(Qt::white);
    p.drawRect(0, 0, 13, 13);
    if (ticked) {
      p.setPen(QPen(WinColour(kDesignColourB), 2));
      p.drawLine(3, 7, 6, 10);
      p.drawLine(6, 10, 11, 3);
    }
    images.push_back(pixmap);
  }
  return images;
}

}  // namespace

TImageList* MakeTickImageList(QObject* owner, const AccentColours& accents) {
  auto* list = new TImageList(owner);
  list->setObjectName("imglHaken");
  list->Images = TickImages();
  // Both design colours become the selected border colour, so the box edge and the tick end up in
  // the same accent.
  RecolourImageList(*list, kDesignColourA, accents.SelectedBorder);
  RecolourImageList(*list, kDesignColourB, accents.SelectedBorder);
  return list;
}

TFmPinAbfr::TFmPinAbfr(const std::string& operatorText, const RelayEndpoint& relay, const AccentColours& accents,
                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), operatorText_(operatorText), relay_(relay) {
  setObjectName("FmPinAbfr");
  resize(kWidth, kHeight);
  const PlainFrame frame =
      MakePlainFrame(*this, kWidth, kHeight, "lbUeberschrPinAbfr", QRect(32, 9, kWidth - 40, 16));
  rbpanFenstRand = frame.Frame;
  Shape1 = frame.Header;
  lbUeberschrPinAbfr = frame.Title;
  lbUeberschrPinAbfr->setText(QString::fromUtf8("Bitte geben Sie Ihren PIN ein"));
  rbtClose = MakeCloseButton(rbpanFenstRand);
  connect(rbtClose, &QAbstractButton::clicked, this, &QDialog::reject);
  lbauth = new QLabel(QString::fromUtf8("Authentifizierung"), rbpanFenstRand);
  lbauth->setObjectName("lbauth");
  lbauth->setGeometry(12, 44, 96, 18);
  edPinKontr = MaskedEdit(rbpanFenstRand, "edPinKontr", QRect(112, 43, 116, 20));
  edPinKontr->installEventFilter(this);
  imglHaken = MakeTickImageList(this, accents);
  cbPinLokSpeichern = new TClickImage(rbpanFenstRand);
  cbPinLokSpeichern->setObjectName("cbPinLokSpeichern");
  cbPinLokSpeichern->setGeometry(12, 84, 14, 14);
  cbPinLokSpeichern->setCursor(Qt::PointingHandCursor);
  connect(cbPinLokSpeichern, &TClickImage::Clicked, this, &TFmPinAbfr::cbPinLokSpeichernClick);
  lbPinOps = new QLabel(QString::fromUtf8("PIN auf dieser Arbeitsstation speichern"), rbpanFenstRand);
  lbPinOps->setObjectName("lbPinOps");
  lbPinOps->setGeometry(32, 74, kWidth - 44, 34);
  lbPinOps->setWordWrap(true);  // the English and the German text need two lines
  SkinFramePanel(*rbpanFenstRand, accents);
  ShowTick();

  TimBlinken = new QTimer(this);
  TimBlinken->setObjectName("TimBlinken");
  TimBlinken->setInterval(kBlinkMs);
  // Flips the caption's visibility every 500 ms, which makes it blink.
  connect(TimBlinken, &QTimer::timeout, this, [this] { lbauth->setVisible(lbauth->isHidden()); });
  TimBlinken->start();
  // Check(false) runs once, 1000 ms after this start in the constructor. It confirms a kept PIN or
  // an operator without a PIN, but leaves the dialog open when the answer does not match.
  TiAutoClosePinOk = new QTimer(this);
  TiAutoClosePinOk->setObjectName("TiAutoClosePinOk");
  TiAutoClosePinOk->setInterval(kAutoCheckMs);
  TiAutoClosePinOk->setSingleShot(true);
  connect(TiAutoClosePinOk, &QTimer::timeout, this, [this] { StartSequence(Check(false), scope_, &checkSlot_); });
  TiAutoClosePinOk->start();

  if (TLanguage* store = LanguageStore()) store->TranslateForm(*this);
}

void TFmPinAbfr::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Reading the kept PIN only on the first show keeps a later show from overwriting what the user
  // typed.
  if (shownOnce_) return;
  shownOnce_ = true;
  edPinKontr->setFocus();
  std::string kept;
  try {
    // The registry holds the PIN as hex of its Windows-1252 bytes, the reverse of what Check
    // writes. Any decoding failure leaves `kept` empty and the field blank.
    kept = Cp1252ToUtf8(FromHex(ReadRegText(kOperatorPinValue)));
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string("the stored PIN is unreadable and is not used: ") + failure.what());
  }
  edPinKontr->setText(QString::fromStdString(kept));
  if (!kept.empty()) {
    storeLocally_ = true;
    ShowTick();
  }
}

void TFmPinAbfr::ShowTick() { cbPinLokSpeichern->setPixmap(imglHaken->At(storeLocally_ ? 1 : 0)); }

void TFmPinAbfr::cbPinLokSpeichernClick() {
  storeLocally_ = !storeLocally_;
  ShowTick();
}

UiTask<> TFmPinAbfr::Check(bool closeAlways) {
  // Read before the await, so the comparison uses the text as it was when the check began.
  const std::string typed = edPinKontr->text().toStdString();
  // The worker gets copies of the endpoint and the operator text and never touches the dialog's
  // members.
  auto ask = [relay = relay_, op = operatorText_] { return ReadOperatorPin(relay, op); };
  std::string answer;
  try {
    answer = co_await OnWorker(std::move(ask));
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string("operator PIN not checked: ") + failure.what());
  }
  if (answer == protocol::kNoPin) {
    confirmed_ = true;  // nothing to prove
  } else if (!answer.empty() && answer == typed) {
    confirmed_ = true;
    // Only Enter's check stores the PIN, and only when the box is ticked.
    if (closeAlways && storeLocally_) {
      try {
        WriteRegText(kOperatorPinValue, ToHex(Utf8ToCp1252(typed)));
      } catch (const std::exception& failure) {
        LogWarning(logcat::kUi, std::string("the PIN could not be kept: ") + failure.what());
      }
    }
  }
  // A wrong PIN in the automatic check leaves the dialog open for typing. Enter always ends it,
  // with Rejected when the PIN was not confirmed.
  if (confirmed_ || closeAlways) done(confirmed_ ? Accepted : Rejected);
}

bool TFmPinAbfr::eventFilter(QObject* watched, QEvent* event) {
  if (DragByHeader(*this, Shape1, watched, event)) return true;
  if (watched == edPinKontr && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Stopped so that the automatic check does not start after this one.
      TiAutoClosePinOk->stop();
      StartSequence(Check(true), scope_, &checkSlot_);
      return true;
    }
    // Only typing and Backspace edit the PIN; moving inside it is not offered.
    if (key == Qt::Key_Delete || key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Left ||
        key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)
      return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFmPinAbfr::keyPressEvent(QKeyEvent* event) {
  // Enter outside the PIN field cancels instead of checking, as Escape does.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace qep
