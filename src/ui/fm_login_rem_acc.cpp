/*
 * Runs the login dialog for one remote-access host. The constructor builds the frame, the host
 * label, the masked password edit, a tick image toggled by click, a hidden "automatic" label and a
 * single-shot timer, then translates. On the first show the stored password for hostKey_ is read;
 * if there is one, the box is ticked and the timer starts AutoLogin. AutoLogin fills in the
 * password, waits three steps and starts Login unless the user unticked. Login checks the password
 * on a worker: a refusal reddens the label and emits LoginRefused, while success stores the
 * password when ticked and accepts. Both coroutines run under scope_, each tracked by its own
 * slot.
 */
#include "ui/fm_login_rem_acc.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "config/language.h"
#include "session/remote_access.h"
#include "support/log.h"
#include "ui/console_images.h"
#include "ui/fm_pin_abfr.h"
#include "ui/monitor_custom_form.h"

namespace qep {

namespace {
constexpr std::uint32_t kLabelRed = 0x0000FF;  // clRed in the Windows byte order
}  // namespace

TFmLoginRemAcc::TFmLoginRemAcc(const std::string& hostKey, const RelayEndpoint& relay, const AccentColours& accents,
                               bool quickAccessMode, LoginTimings timings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), hostKey_(hostKey), relay_(relay), timings_(timings) {
  setObjectName("FmLoginRemAcc");
  resize(kWidth, kHeight);
  const PlainFrame frame = MakePlainFrame(*this, kWidth, kHeight, "divUeberschr", QRect(32, 9, kWidth - 40, 16));
  rbpanFenstRand = frame.Frame;
  Shape1 = frame.Header;
  divUeberschr = frame.Title;
  divUeberschr->setText(QString::fromUtf8("Anmeldung QEP Remote Access"));
  rbtClose = MakeCloseButton(rbpanFenstRand);
  connect(rbtClose, &QAbstractButton::clicked, this, &QDialog::reject);

  lbRemAccHost = new QLabel(QString::fromStdString(hostKey_), rbpanFenstRand);
  lbRemAccHost->setObjectName("lbRemAccHost");
  lbRemAccHost->setGeometry(12, 40, kWidth - 24, 18);
  QFont bold = lbRemAccHost->font();
  bold.setBold(true);
  lbRemAccHost->setFont(bold);
  edLoginPassw = MaskedEdit(rbpanFenstRand, "edLoginPassw", QRect(12, 64, kWidth - 24, 20));
  edLoginPassw->installEventFilter(this);

  // The check marks take the main window's first theme colour in place of the design colour.
  imglHaken = MakeTickImageList(this, accents);
  cbPinLokSpeichern = new TClickImage(rbpanFenstRand);
  cbPinLokSpeichern->setObjectName("cbPinLokSpeichern");
  cbPinLokSpeichern->setGeometry(12, 100, 14, 14);
  cbPinLokSpeichern->setCursor(Qt::PointingHandCursor);
  connect(cbPinLokSpeichern, &TClickImage::Clicked, this, &TFmLoginRemAcc::cbPinLokSpeichernClick);
  lbErklAutoLoginReAc = new QLabel(QString::fromUtf8("Diesen Host für diesen Benutzer\nautomatisch anmelden."),
                                   rbpanFenstRand);
  lbErklAutoLoginReAc->setObjectName("lbErklAutoLoginReAc");
  lbErklAutoLoginReAc->setGeometry(32, 94, kWidth - 44, 30);
  // When hidden, the tick still follows the stored password set in showEvent and still decides
  // AutoLogin and storing.
  cbPinLokSpeichern->setVisible(quickAccessMode);
  lbErklAutoLoginReAc->setVisible(quickAccessMode);
  lbAutoLogin = new QLabel(QString::fromUtf8("Automatische Anmeldung..."), rbpanFenstRand);
  lbAutoLogin->setObjectName("lbAutoLogin");
  lbAutoLogin->setGeometry(12, 126, kWidth - 24, 18);
  lbAutoLogin->hide();
  SkinFramePanel(*rbpanFenstRand, accents);
  // At construction saveLogin_ is false, so the unticked image shows.
  ShowTick();

  TimAutoLogin = new QTimer(this);
  TimAutoLogin->setObjectName("TimAutoLogin");
  TimAutoLogin->setSingleShot(true);
  TimAutoLogin->setInterval(timings_.AutoLoginStartMs);
  // Single-shot, and started only on the first show, so the automatic login is attempted at most
  // once.
  connect(TimAutoLogin, &QTimer::timeout, this, [this] { StartSequence(AutoLogin(), scope_, &autoLoginSlot_); });

  if (TLanguage* store = LanguageStore()) store->TranslateForm(*this);
}

void TFmLoginRemAcc::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  if (const QScreen* screen = QApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
  storedPassword_ = ReadStoredHostPassword(hostKey_);
  // A stored password means the user chose automatic login before, so the box starts ticked.
  saveLogin_ = !storedPassword_.empty();
  ShowTick();
  if (!storedPassword_.empty()) TimAutoLogin->start();
  lbRemAccHost->setText(QString::fromStdString(hostKey_));
  edLoginPassw->setFocus();
}

// Image 1 of the list is the tick and image 0 the empty box.
void TFmLoginRemAcc::ShowTick() { cbPinLokSpeichern->setPixmap(imglHaken->At(saveLogin_ ? 1 : 0)); }

void TFmLoginRemAcc::cbPinLokSpeichernClick() {
  saveLogin_ = !saveLogin_;
  ShowTick();
}

bool TFmLoginRemAcc::HostLabelRed() const {
  return lbRemAccHost->palette().color(QPalette::WindowText) == WinColour(kLabelRed);
}

void TFmLoginRemAcc::ShowHostLabel(bool red) {
  QPalette palette = lbRemAccHost->palette();
  // False returns the label to the application's text colour, not to an earlier palette of the
  // label.
  palette.setColor(QPalette::WindowText, red ? WinColour(kLabelRed) : QApplication::palette().color(QPalette::WindowText));
  lbRemAccHost->setPalette(palette);
}

UiTask<> TFmLoginRemAcc::AutoLogin() {
  TimAutoLogin->stop();
  edLoginPassw->setText(QString::fromStdString(storedPassword_));
  rbpanFenstRand->setFocus();  // away from the password: typing does not mix into it
  // With the label hidden at the start, round 1 shows it, round 2 leaves it shown and round 3
  // hides it again; with the default 250 ms steps that takes 750 ms. After each wait, unticking
  // ends the loop.
  for (int round = 1; round <= 3; ++round) {
    if (round != 2) lbAutoLogin->setVisible(lbAutoLogin->isHidden());
    co_await Delay(timings_.AutoLoginStepMs);
    if (!saveLogin_) break;
  }
  // Needed when the loop breaks while the label is still shown.
  lbAutoLogin->hide();
  // A running manual login is not checked here.
  if (saveLogin_) StartSequence(Login(), scope_, &loginSlot_);
}

UiTask<> TFmLoginRemAcc::Login() {
  const std::string password = edLoginPassw->text().toStdString();
  // Captures copies of the relay, the key and the password, so the worker reads none of the
  // dialog's members.
  auto check = [relay = relay_, key = hostKey_, password] { return CheckRemoteLogin(relay, key, password); };
  bool accepted = false;
  try {
    accepted = co_await OnWorker(std::move(check));
  } catch (const std::exception& failure) {
    // An answer that is not hex text counts as a failed login.
    LogWarning(logcat::kUi, std::string("remote-access login not checked: ") + failure.what());
  }
  // A refusal and a failed check are handled alike: the text is selected so that retyping replaces
  // it.
  if (!accepted) {
    ShowHostLabel(true);
    emit LoginRefused();
    edLoginPassw->setFocus();
    edLoginPassw->selectAll();
    co_return;
  }
  if (saveLogin_) {
    try {
      // A failure to store is only logged; the login is still accepted.
      StoreHostPassword(hostKey_, password);
    } catch (const std::exception& failure) {
      LogWarning(logcat::kUi, std::string("remote-access password not stored: ") + failure.what());
    }
  }
  accept();
}

bool TFmLoginRemAcc::eventFilter(QObject* watched, QEvent* event) {
  // Dragging by the header is handled first; such events end here.
  if (DragByHeader(*this, Shape1, watched, event)) return true;
  if (watched == edLoginPassw && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // A second Enter while a login is running is swallowed without starting another.
      if (!loginSlot_.Running()) {
        // The red mark of an earlier refusal clears before each new attempt.
        ShowHostLabel(false);
        StartSequence(Login(), scope_, &loginSlot_);
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFmLoginRemAcc::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  // Enter outside the password field does not end the window.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}

}  // namespace qep
