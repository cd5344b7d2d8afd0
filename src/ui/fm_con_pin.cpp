/*
 * Lets the user change an operator's PIN on the relay server. The constructor builds the controls
 * with all PIN fields read-only and arms TimStart, which starts the ReadPin sequence in scope_
 * after 10 ms. ReadPin asks the server on a worker and unlocks either the old-PIN field or the
 * new-PIN fields. ProveOldPin and NewPinChanged react to typing and enable btRegistrieren. A
 * click, or Enter caught by the event filter, runs the Register sequence, which sends the new PIN
 * and closes the dialog on success.
 */
#include "ui/fm_con_pin.h"

#include <QKeyEvent>

#include "config/language.h"
#include "protocol/operator_services.h"
#include "support/log.h"

namespace qep {

namespace {

constexpr std::uint32_t kGreyCaption = 0x808080;
constexpr std::uint32_t kRed = 0x0000FF;

QString U(const std::string& text) { return QString::fromStdString(text); }

// The texts of a refused change; the message tables have none for it.
std::string RefusedText() {
  // Without a language store the text is German; otherwise it is German only when the current
  // language is "DE".
  const bool german = LanguageStore() == nullptr || LanguageStore()->CurrentLanguage() == "DE";
  return german ? "PIN wurde vom QEPServer nicht angenommen" : "QEPServer did not accept the PIN";
}

}  // namespace

TFmConPin::TFmConPin(const std::string& operatorName, const RelayEndpoint& relay, const AccentColours& accents,
                     QWidget* parent, PinDialogTimings timings)
    : TMonitorCustomForm(accents, parent, "FmConPin", kWidth, kHeight),
      operatorName_(operatorName),
      relay_(relay),
      timings_(timings) {
  divUeberschr->setText(U("PIN Code für Operator"));
  QWidget* frame = Frame();
  const auto label = [frame](const char* name, const QRect& bounds, const char* text) {
    return MakeLabel(frame, name, bounds, text);
  };
  lblOperator = label("lblOperator", QRect(10, 62, 108, 18), "Operator");
  lbOperBez = label("lbOperBez", QRect(120, 62, 112, 18), "");
  QFont bold = lbOperBez->font();
  bold.setBold(true);
  lbOperBez->setFont(bold);
  lbPinBisher = label("lbPinBisher", QRect(10, 88, 108, 18), "PIN Bisher");
  edPinbisher = new QLineEdit(frame);
  edPinbisher->setObjectName("edPinbisher");
  edPinbisher->setGeometry(120, 87, 110, 20);
  edPinbisher->setReadOnly(true);
  edPinbisher->setFrame(false);
  edPinbisher->setFocusPolicy(Qt::NoFocus);
  lbauth = label("lbauth", QRect(10, 114, 108, 18), "Authentifizierung");
  edPinKontr = MaskedEdit(frame, "edPinKontr", QRect(120, 113, 110, 20));
  lbUser = label("lbUser", QRect(10, 140, 108, 18), "PIN neu");
  edPinNeu = MaskedEdit(frame, "edPinNeu", QRect(120, 139, 110, 20));
  lbPassw = label("lbPassw", QRect(10, 166, 108, 18), "PIN wiederholen");
  edPinWiederh = MaskedEdit(frame, "edPinWiederh", QRect(120, 165, 110, 20));
  btRegistrieren = new TRbButton(frame);
  btRegistrieren->setObjectName("btRegistrieren");
  btRegistrieren->setGeometry(120, 196, 110, 24);
  btRegistrieren->setText(U("aktivieren..."));
  btRegistrieren->setEnabled(false);
  btRegistrieren->setFocusPolicy(Qt::StrongFocus);
  lbStatus = label("lbStatus", QRect(10, 230, 222, 18), "Status");
  lbStatus->setWordWrap(true);
  lbauth->hide();
  edPinKontr->hide();
  for (QLineEdit* edit : {edPinKontr, edPinNeu, edPinWiederh}) {
    // Typing is impossible until ReadPin has unlocked fields, so no change can be made before the
    // server's answer is known.
    edit->setReadOnly(true);  // until the server has said whether a PIN exists
    edit->installEventFilter(this);
  }
  btRegistrieren->installEventFilter(this);
  FinishSkin();
  BindButton(*btRegistrieren);
  connect(btRegistrieren, &QAbstractButton::clicked, this, &TFmConPin::btRegistrierenClick);
  connect(edPinKontr, &QLineEdit::textChanged, this, &TFmConPin::ProveOldPin);
  connect(edPinNeu, &QLineEdit::textChanged, this, &TFmConPin::NewPinChanged);
  connect(edPinWiederh, &QLineEdit::textChanged, this, &TFmConPin::NewPinChanged);

  TimeBlinken = new QTimer(this);
  TimeBlinken->setObjectName("TimeBlinken");
  TimeBlinken->setInterval(kBlinkMs);
  // Toggles the label's visibility every 250 ms, which makes it blink.
  connect(TimeBlinken, &QTimer::timeout, this, [this] { lbauth->setVisible(lbauth->isHidden()); });
  TimStart = new QTimer(this);
  TimStart->setObjectName("TimStart");
  TimStart->setInterval(10);
  TimStart->setSingleShot(true);
  connect(TimStart, &QTimer::timeout, this, [this] { StartSequence(ReadPin(), scope_); });
  TimStart->start();

  if (TLanguage* store = LanguageStore()) {
    store->TranslateForm(*this);
    // Cleared after the translation, because TranslateForm would otherwise leave a hint on the
    // button.
    btRegistrieren->setToolTip({});  // its entry carries no hint
  }
}

void TFmConPin::SetStatus(const std::string& text, std::uint32_t colour) {
  lbStatus->setText(U(text));
  SetTextColour(*lbStatus, colour);
}

UiTask<> TFmConPin::ReadPin() {
  lbOperBez->setText(U(operatorName_));
  SetStatus("...");
  co_await Delay(timings_.StepMs);
  SetStatus(LookupText("colbStatusLesePin"));
  co_await Delay(timings_.StepMs);
  // Copies the endpoint and name into the lambda, so the worker does not touch the dialog's
  // members.
  auto read = [relay = relay_, name = operatorName_] { return ReadOperatorPin(relay, name); };
  std::string answer;
  try {
    answer = co_await OnWorker(std::move(read));
  } catch (const std::exception& failure) {
    // A failed read leaves answer empty, which is handled below as a network problem.
    LogWarning(logcat::kUi, std::string("operator PIN not readable: ") + failure.what());
  }
  SetStatus(LookupText("colbStatusEmpfPin"));
  co_await Delay(timings_.ReceivedMs);
  pinRead_ = true;
  if (answer.empty()) {
    // No answer is no proof of anything: nothing may be changed.
    SetStatus(LookupText("coErrNetzwerkProblem"), kRed);
    // All PIN fields stay read-only, so nothing can be changed.
    co_return;
  }
  if (answer != protocol::kNoPin) {
    // Shows 21 dashes instead of the PIN itself. The real PIN is kept only in currentPin_ for the
    // comparison.
    edPinbisher->setText(QString(21, '-'));
    currentPin_ = answer;
    TimeBlinken->start();
    lbauth->show();
    edPinKontr->show();
    edPinKontr->setReadOnly(false);
    edPinKontr->setFocus();
    co_return;
  }
  edPinbisher->clear();
  SetTextColour(*lbPinBisher, kGreyCaption);
  SetStatus(LookupText("colbStatusKeinPin"));
  lbauth->hide();
  edPinKontr->hide();
  edPinNeu->setReadOnly(false);
  edPinWiederh->setReadOnly(false);
  co_await Delay(timings_.ReceivedMs);
  edPinNeu->setFocus();
}

// Runs on every change of the old-PIN field and unlocks only on an exact match. Afterwards the
// field becomes read-only, so later signals return at the guard.
void TFmConPin::ProveOldPin() {
  if (currentPin_.empty() || edPinKontr->isReadOnly() || edPinKontr->text().toStdString() != currentPin_) return;
  edPinNeu->setReadOnly(false);
  edPinWiederh->setReadOnly(false);
  TimeBlinken->stop();
  lbauth->setText(U(LookupText("coLbAuthAuth")));
  SetTextColour(*lbauth, 0x000000);
  lbauth->show();
  btRegistrieren->setEnabled(true);
  btRegistrieren->setText(U(LookupText("cobtRegistrierenReset")));
  edPinNeu->setFocus();
  edPinKontr->setReadOnly(true);
}

void TFmConPin::NewPinChanged() {
  // Example: "12" and "123" differ, so the button goes back to its translated or default caption
  // and is disabled.
  if (edPinNeu->text() != edPinWiederh->text()) {
    std::string caption = "aktivieren...";
    if (TLanguage* store = LanguageStore()) {
      if (auto element = store->FindText("FmConPin", "btRegistrieren")) caption = element->Caption;
    }
    btRegistrieren->setText(U(caption));
    btRegistrieren->setEnabled(false);
    return;
  }
  btRegistrieren->setEnabled(true);
  if (!edPinNeu->text().isEmpty()) {
    btRegistrieren->setFocus();
  } else {
    // Both fields empty counts as a match. The button is then enabled with the reset caption.
    btRegistrieren->setText(U(LookupText("cobtRegistrierenReset")));  // an empty PIN removes it
  }
}

void TFmConPin::btRegistrierenClick() {
  // Also guards the Enter path from eventFilter, which calls this directly.
  if (!btRegistrieren->isEnabled()) return;
  StartSequence(Register(), scope_, &registerSlot_);
}

UiTask<> TFmConPin::Register() {
  // The repeated field is used; the enable rule in NewPinChanged ensures it equals edPinNeu.
  const std::string newPin = edPinWiederh->text().toStdString();
  auto send = [relay = relay_, name = operatorName_, newPin] { return SetOperatorPin(relay, name, newPin); };
  std::string answer;
  try {
    answer = co_await OnWorker(std::move(send));
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string("operator PIN not sent: ") + failure.what());
  }
  // A thrown failure also leaves answer empty and ends here.
  if (answer != protocol::kPinStored) {
    // The button stays, the user may try again; the refusal is said rather than swallowed.
    SetStatus(RefusedText(), kRed);
    co_return;
  }
  btRegistrieren->setEnabled(false);
  // The status says whether the PIN was reset or set, and the dialog accepts after
  // CloseAfterRegisterMs (3 s by default).
  SetStatus(LookupText(newPin.empty() ? "colbStatusCaptionRueck" : "colbStatusCaptionSetz"), kRed);
  co_await Delay(timings_.CloseAfterRegisterMs);
  accept();
}

bool TFmConPin::eventFilter(QObject* watched, QEvent* event) {
  if (TakeEnter(watched, event, *btRegistrieren, [this] { btRegistrierenClick(); })) return true;
  return TMonitorCustomForm::eventFilter(watched, event);
}

void TFmConPin::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter moves focus instead of closing the dialog. Registering happens only through the button
    // or the filtered Enter.
    focusNextChild();  // never the dialog's default button
    return;
  }
  TMonitorCustomForm::keyPressEvent(event);
}

}  // namespace qep
