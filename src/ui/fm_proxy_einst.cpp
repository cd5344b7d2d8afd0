/*
 * Builds the proxy settings dialog and routes the connection test's requests for it to the UI
 * thread. The constructor lays out the fields and fills them from the given ProxyDialogValues.
 * After translating, it restores the texts that the translation clears. The tick boxes toggle
 * local copies of the two options, and Values() merges the edits into a copy of what came in.
 * ShowFromAnyThread, the handler that InstallProxySettingsDialog registers, posts the dialog from
 * a worker to the UI thread and waits on a DialogCall shared with the posted call. gAccents
 * supplies the colours under gDialogMutex.
 */
#include "ui/fm_proxy_einst.h"

#include <QApplication>
#include <QKeyEvent>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "config/language.h"
#include "transport/http_komm.h"
#include "ui/fm_pin_abfr.h"

namespace qep {

namespace {

QString U(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TFmProxyEinst::TFmProxyEinst(const ProxyDialogValues& values, bool fromMenu, const AccentColours& accents,
                             QWidget* parent)
    : TMonitorCustomForm(accents, parent, "FmProxyEinst", kWidth, kHeight),
      values_(values),
      fromMenu_(fromMenu),
      proxyErzw_(values.ProxyErzw),
      manualChoice_(values.ServerManualChoice) {
  divUeberschr->setText(U("Verbindungseinstellungen"));
  QWidget* frame = Frame();
  const auto label = [frame](const char* name, const QRect& bounds, const char* text) {
    return MakeLabel(frame, name, bounds, text);
  };
  const auto edit = [frame](const char* name, const QRect& bounds) {
    auto* made = new QLineEdit(frame);
    made->setObjectName(name);
    made->setGeometry(bounds);
    made->setFrame(false);
    return made;
  };
  lbProxyServer = label("lbProxyServer", QRect(10, 66, 100, 18), "Proxy Server");
  edProxySrv = edit("edProxySrv", QRect(112, 65, 118, 20));
  lbPort = label("lbPort", QRect(10, 94, 100, 18), "Port HTTP");
  edPort = edit("edPort", QRect(112, 93, 60, 20));
  // Five characters are enough for any port number up to 65535.
  edPort->setMaxLength(5);
  lbAuthentUs = label("lbAuthentUs", QRect(10, 126, 220, 18), "Authentifizierung");
  QFont bold = lbAuthentUs->font();
  bold.setBold(true);
  lbAuthentUs->setFont(bold);
  lbUser = label("lbUser", QRect(10, 152, 100, 18), "Benutzername");
  edUser = edit("edUser", QRect(112, 151, 118, 20));
  lbPassw = label("lbPassw", QRect(10, 180, 100, 18), "Passwort");
  edPassw = MaskedEdit(frame, "edPassw", QRect(112, 179, 118, 20));

  imglHaken = MakeTickImageList(this, accents);
  const auto tick = [frame](const char* name, int top) {
    auto* made = new TClickImage(frame);
    made->setObjectName(name);
    made->setGeometry(10, top, 14, 14);
    made->setCursor(Qt::PointingHandCursor);
    return made;
  };
  cbProxyErzw = tick("cbProxyErzw", 212);
  lbProxyErzw = label("lbProxyErzw", QRect(30, 208, 200, 30), "Verbindung nur über QEP Protokoll");
  cbVerbAdrManWaehl = tick("cbVerbAdrManWaehl", 244);
  lbVerbAdrManWaehl = label("lbVerbAdrManWaehl", QRect(30, 240, 200, 30), "Verbindungsadresse immer manuell");
  for (QLabel* option : {lbProxyErzw, lbVerbAdrManWaehl}) option->setWordWrap(true);
  for (QWidget* option :
       std::initializer_list<QWidget*>{cbProxyErzw, lbProxyErzw, cbVerbAdrManWaehl, lbVerbAdrManWaehl})
    option->setEnabled(fromMenu_);
  connect(cbProxyErzw, &TClickImage::Clicked, this, &TFmProxyEinst::cbProxyErzwClick);
  connect(cbVerbAdrManWaehl, &TClickImage::Clicked, this, &TFmProxyEinst::cbVerbAdrManWaehlClick);

  lbErklAuth = label("lbErklAuth", QRect(10, 274, 222, 60), "");
  lbErklAuth->setWordWrap(true);
  lbErklAuth->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbErklAuth->setAutoFillBackground(true);
  QPalette explanation = lbErklAuth->palette();
  explanation.setColor(QPalette::Window, WinColour(accents.Panel));
  lbErklAuth->setPalette(explanation);
  QFont small = lbErklAuth->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  lbErklAuth->setFont(small);

  btOk = new TRbButton(frame);
  btOk->setObjectName("btOk");
  btOk->setGeometry(150, 340, 80, 24);
  btOk->setText(U("Ok"));
  btOk->setFocusPolicy(Qt::StrongFocus);
  connect(btOk, &QAbstractButton::clicked, this, &TFmProxyEinst::btOkClick);

  for (QWidget* field : std::initializer_list<QWidget*>{edProxySrv, edPort, edUser, edPassw, btOk})
    field->installEventFilter(this);
  setTabOrder(edProxySrv, edPort);
  setTabOrder(edPort, edUser);
  setTabOrder(edUser, edPassw);
  setTabOrder(edPassw, btOk);
  FinishSkin();
  BindButton(*btOk);

  edProxySrv->setText(U(values.ProxyServer));
  edPort->setText(U(values.Port));
  edUser->setText(U(values.Username));
  edPassw->setText(U(values.Password));
  ShowTicks();
  if (TLanguage* store = LanguageStore()) store->TranslateForm(*this);
  // The texts below are set after the translation. In the explanation, "A\n\r\n\rB" becomes
  // "A\nB", because the double pairs are replaced before the single ones; the other order would
  // leave "A\n\nB".
  btOk->setText(U("Ok"));  // the tables' "Ok..." belongs to no component
  // Texts that only this opening has; the translation would clear them.
  // The explanation's empty line would not fit the label.
  lbErklAuth->setText(U(values.Explanation).replace("\n\r\n\r", "\n").replace("\n\r", "\n"));
  // When opened by the connection test, the captions of the refused credentials are coloured and
  // the dialog goes where the caller placed it.
  if (!fromMenu_) {
    SetTextColour(*lbUser, kAuthCaptionColour);
    SetTextColour(*lbPassw, kAuthCaptionColour);
    move(values.Left, values.Top);
  }
}

ProxyDialogValues TFmProxyEinst::Values() const {
  // Starting from the copy passes through every field this dialog does not edit, such as the
  // explanation and the position.
  ProxyDialogValues values = values_;
  // Host and port are trimmed, while user and password keep any spaces as typed.
  values.ProxyServer = edProxySrv->text().trimmed().toStdString();
  values.Port = edPort->text().trimmed().toStdString();
  values.Username = edUser->text().toStdString();
  values.Password = edPassw->text().toStdString();
  values.ProxyErzw = proxyErzw_;
  values.ServerManualChoice = manualChoice_;
  return values;
}

void TFmProxyEinst::btOkClick() { accept(); }

void TFmProxyEinst::cbProxyErzwClick() {
  if (!fromMenu_) return;
  proxyErzw_ = !proxyErzw_;
  ShowTicks();
}

void TFmProxyEinst::cbVerbAdrManWaehlClick() {
  if (!fromMenu_) return;
  manualChoice_ = !manualChoice_;
  ShowTicks();
}

void TFmProxyEinst::ShowTicks() {
  cbProxyErzw->setPixmap(imglHaken->At(proxyErzw_ ? 1 : 0));
  cbVerbAdrManWaehl->setPixmap(imglHaken->At(manualChoice_ ? 1 : 0));
}

void TFmProxyEinst::showEvent(QShowEvent* event) {
  TMonitorCustomForm::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // Focus goes to the first field that needs input: the host if it is empty, then the password
  // when a user is known, otherwise the user.
  if (edProxySrv->text().isEmpty()) {
    edProxySrv->setFocus();
  } else if (!edUser->text().isEmpty()) {
    edPassw->setFocus();
  } else {
    edUser->setFocus();
  }
}

bool TFmProxyEinst::eventFilter(QObject* watched, QEvent* event) {
  // Enter moves on to the next field; in the password field and on the button it is OK.
  if (watched == edPassw && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      btOkClick();
      return true;
    }
  }
  // The password field's Enter is handled above first, so there it accepts instead of reaching
  // TakeEnter.
  if (TakeEnter(watched, event, *btOk, [this] { btOkClick(); })) return true;
  return TMonitorCustomForm::eventFilter(watched, event);
}

namespace {

// Guards gAccents, which Install and Remove replace. The colour callback also runs under this
// lock.
std::mutex gDialogMutex;
std::function<AccentColours()> gAccents;

AccentColours CurrentAccents() {
  std::lock_guard lock(gDialogMutex);
  // With no source installed, the dialog gets default AccentColours.
  return gAccents ? gAccents() : AccentColours{};
}

// Shows the dialog on the UI thread; true when it was left through OK.
bool RunDialog(ProxyDialogValues& values) {
  TFmProxyEinst dialog(values, false, CurrentAccents());
  // The caller's values are replaced only when the dialog was accepted.
  if (dialog.exec() != QDialog::Accepted) return false;
  values = dialog.Values();
  return true;
}

// What the waiting worker and the UI thread share for one dialog.
struct DialogCall {
  std::mutex mutex;
  std::condition_variable done;
  // Set by whichever side ends the call: the UI thread after the dialog, or the worker when it
  // gives up. Once the worker has set it, the posted call shows nothing.
  bool finished = false;
  bool accepted = false;
  ProxyDialogValues values;
};

bool ShowFromAnyThread(ProxyDialogValues& values) {
  QCoreApplication* app = QApplication::instance();
  if (app == nullptr) return false;
  // On the UI thread the dialog runs directly, because posting and then waiting would block the
  // very thread that must run it.
  if (QThread::currentThread() == app->thread()) return RunDialog(values);
  // Shared so that the posted call still finds the call alive even if the worker returned long
  // before it runs.
  auto call = std::make_shared<DialogCall>();
  call->values = values;
  QMetaObject::invokeMethod(
      app,
      [call] {
        ProxyDialogValues shown;
        {
          std::lock_guard lock(call->mutex);
          if (call->finished) return;  // the worker gave up before the UI thread came to it
          shown = call->values;
        }
        // The lock is released during the dialog, so the worker can keep waking to check whether
        // the console is closing.
        const bool accepted = RunDialog(shown);
        std::lock_guard lock(call->mutex);
        call->values = shown;
        call->accepted = accepted;
        call->finished = true;
        call->done.notify_all();
      },
      Qt::QueuedConnection);
  // The worker waits for the user, but never past the console's closing: the UI thread
  // joins the relay workers then and cannot answer any more.
  std::unique_lock lock(call->mutex);
  while (!call->finished) {
    if (TransportStopRequested()) {
      // A dialog already showing still runs to its end, but its answer is no longer read.
      call->finished = true;
      return false;
    }
    call->done.wait_for(lock, std::chrono::milliseconds(200));
  }
  if (!call->accepted) return false;
  values = call->values;
  return true;
}

}  // namespace

void InstallProxySettingsDialog(std::function<AccentColours()> accents) {
  {
    std::lock_guard lock(gDialogMutex);
    gAccents = std::move(accents);
  }
  // The colour source is set before the handler, so the first request already finds colours.
  SetProxyDialogHandler(&ShowFromAnyThread);
}

void RemoveProxySettingsDialog() {
  // The handler goes first, so no new request reaches the dialog while the colours are being
  // cleared.
  SetProxyDialogHandler({});
  std::lock_guard lock(gDialogMutex);
  gAccents = {};
}

}  // namespace qep
