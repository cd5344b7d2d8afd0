// The main window's side of the session: the mode buttons, the session start in each
// mode (the partner's join included), what the window does once the start is through,
// and the buttons of a running session.
#include "ui/fm_main.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpressionValidator>

#include "config/language.h"
#include "config/registry_settings.h"
#include "protocol/answers.h"
#include "session/partner_join.h"
#include "support/codepage.h"
#include "support/log.h"
#include "transport/relay_commands.h"
#include "ui/click_image.h"
#include "ui/console_images.h"
#include "ui/fm_main_shared.h"
#include "ui/message_box.h"

namespace qep {

using namespace fm_main;

// mode indexes kModeTitleKeys, kModeDescriptionKeys and modeButtons_ unchecked; SelectMode clamps
// it first. The caption comes from the language store if it has one, else the built-in default,
// and only its first "%s" is replaced by the mode button's text: "starten: %s" with button text
// "X" becomes "starten: X".
void TFmMain::ApplySessionMode(int mode) {
  session_->SetSessionMode(mode);
  lbSitzbez->setText(Q(LookupText(kModeTitleKeys[mode])));
  lbSitzArtBeschr->setText(Q(LookupText(kModeDescriptionKeys[mode])));
  std::string caption = "starten: %s";
  if (TLanguage* store = LanguageStore()) {
    if (auto element = store->FindText("FmMain", "rbtnStart")) caption = element->Caption;
  }
  const std::size_t at = caption.find("%s");
  if (at != std::string::npos)
    caption.replace(at, 2, modeButtons_[static_cast<std::size_t>(mode)]->text().toStdString());
  rbtnStart->setText(Q(caption));
}

void TFmMain::rbtnsSitzmodus(int mode) {
  // Mode clicks are ignored while the session loop runs or while the start button is inert.
  if (session_->LoopRunning() || rbtnStart->Inert()) return;
  SelectMode(mode);
}

void TFmMain::SelectMode(int mode) {
  // A mode below kModeSupport or above kModeConference falls back to kModeSupport. Afterwards only
  // the chosen button carries the selected border and fill; every other button gets a silver
  // border and the panel colour.
  if (mode < kModeSupport || mode > kModeConference) mode = kModeSupport;
  ApplySessionMode(mode);
  for (int other = kModeSupport; other <= kModeConference; ++other) {
    TRbButton* button = modeButtons_[static_cast<std::size_t>(other)];
    button->SetBorderColor(other == mode ? selectedBorderColour_ : kSilver);
    button->SetDefaultTo(other == mode ? selectedFillColour_ : panelColour_);
  }
}

// Freezes the choices once a start is under way: the start button turns inert with the selected
// colours, the operator and server controls are disabled, and the PIN and session-protocol menu
// items become usable.
void TFmMain::LockModeButtons() {
  rbtnStart->SetInert(true);
  rbtnStart->SetBorderColor(selectedBorderColour_);
  rbtnStart->SetDefaultTo(selectedFillColour_);
  for (int mode = kModeSupport; mode <= kModeConference; ++mode) {
    // The chosen mode's button stays enabled, so it keeps showing which mode runs.
    if (mode != session_->SessionMode()) modeButtons_[static_cast<std::size_t>(mode)]->setEnabled(false);
  }
  cboxBetreuer->setEnabled(false);
  btBetreuer->setEnabled(false);
  btIpPortSrv->setEnabled(false);
  SetServerFieldsEditable(false);
  meitLokPinAufheben->setEnabled(true);
  meitAktSitzProt->setEnabled(true);
  meitProxyEinst->setEnabled(false);
  ImgVisHauptKons->show();
}

void TFmMain::rbtnStartClick() {
  if (rbtnStart->Inert() || !rbtnStart->isEnabled()) return;
  // The partner side has no mode to start; its button retries the join instead.
  if (options_.Join) {
    JoinAgain();
    return;
  }
  // A cancelled conference setup returns before anything is locked, so the mode can still be
  // changed.
  if (session_->SessionMode() == kModeConference && !OpenConferenceSetup()) return;
  LockModeButtons();
  session_->DirectPort = -1;
  switch (session_->SessionMode()) {
    case kModeSupport:
      meit256->setChecked(true);
      ConnectSession();
      break;
    // Presenting and conference both flip the direction before connecting; the other modes leave
    // it as it is.
    case kModePresent:
      ToggleDirection();
      ConnectSession();
      break;
    case kModeRemote:
      meit256->setChecked(true);
      StartRemoteAccess();
      break;
    case kModeConference:
      meit256->setChecked(true);
      ToggleDirection();
      ConnectSession();
      break;
    default:
      break;
  }
}

// When presenting, the colour-depth submenu is shown. When not, the web-conference choice is
// cleared, the registry value is set to "False", and the colour depth falls back to 256 colours; a
// failed registry write is only logged.
void TFmMain::ToggleDirection() {
  session_->SetPresenting(!session_->Presenting());
  if (session_->Presenting()) {
    meitsubFarbtiefe->menuAction()->setVisible(true);
  } else {
    meitWebKonEinr->setChecked(false);
    session_->ConferenceFlag = false;
    try {
      WriteRegText("MultiPresModus", "False");
    } catch (const std::exception& failure) {
      LogWarning(logcat::kUi, std::string("conference mode not saved: ") + failure.what());
    }
    meit256Click();
    meitsubFarbtiefe->menuAction()->setVisible(false);
  }
}

void TFmMain::meit256Click() {
  meit256->setChecked(true);
  ShowTrueColourMark(meitTrueColor->isChecked());
  // "-1" is stored for the 256-colour choice and "0" for true colour.
  fm_main::StoreChoice("SitzTrueColor", "-1", "colour depth");
}

void TFmMain::meitTrueColorClick() {
  meitTrueColor->setChecked(true);
  ShowTrueColourMark(meitTrueColor->isChecked());
  fm_main::StoreChoice("SitzTrueColor", "0", "colour depth");
}

void TFmMain::ConnectSession(const std::string& conferenceSessionId) {
  TSessionControl::ConnectRequest request;
  request.ConferenceSessionId = conferenceSessionId;
  // Without a selected operator the request is dropped before any menu or server setting changes.
  request.OperatorSelected = cboxBetreuer->count() > 0 && cboxBetreuer->currentIndex() >= 0;
  if (!request.OperatorSelected) return;
  request.OperatorText = OperatorText();
  meitAufzWiederg->setEnabled(false);
  meitsubFarbtiefe->setEnabled(false);
  // The colour depth is taken from the menu at connect time, after which the submenu is disabled.
  session_->TrueColor = meitTrueColor->isChecked();
  session_->SetServer(edServer->text().toStdString(), edPort->text().toStdString(),
                      edQEPSpeedPort->text().toStdString());
  session_->ConnectSession(request);  // OnSessionStarted follows
}

void TFmMain::OnSessionStarted(bool started) {
  // A failed start changes nothing here.
  if (!started) return;
  if (options_.Join) {
    edSitzCode->hide();
    SetServerFieldsEditable(false);
    ShowPartnerTexts();
    // The partner side hides its code field and shows start-button state 2.
    ShowStartButtonState(2, LookupText("BtnStart101"));
    return;
  }
  if (!remoteAccessMode_) SaveLastOperator(cboxBetreuer->currentText().toStdString());
  // The pending conference is copied and reset before the setup sequence starts, so it runs at
  // most once, and only while participantNumber_ is at most 1.
  if (session_->SessionMode() == kModeConference && pendingConference_ && participantNumber_ <= 1) {
    const PendingConference choice = *pendingConference_;
    pendingConference_.reset();
    StartSequence(SetUpConferenceSequence(choice), scope_, &conferenceSlot_);
  }
}

void TFmMain::StartRemoteAccess() { StartSequence(RemoteAccessSequence({}), scope_, &startupSlot_); }

// Runs in order: connection test, waiting for open boxes, a delay, protocol version check,
// operator PIN; OpenRemoteAccess is reached only if none of them throws.
UiTask<> TFmMain::RemoteAccessSequence(std::string quickHost) {
  operatorHasCodes_ = false;
  SetStatusText(LookupText("ConStat107"));
  SetBusyCursor(true);
  std::string failure;
  try {
    const RelayEndpoint relay = session_->Relay();
    const WindowBounds bounds = Bounds();
    // The relay and bounds are captured by value, so the worker works on copies instead of the
    // window's members.
    auto connectionTest = [relay, bounds] {
      TProxyDef definition = relay.ProxyDefinition;
      return CheckConnection(relay.Server, relay.Port, bounds, false, definition);
    };
    const bool connected = co_await OnWorker(std::move(connectionTest));
    co_await WaitForOpenBoxes();
    if (!connected) throw std::runtime_error(LookupText("coErrNetzwerkProblem"));
    co_await Delay(session_->Timings().RemoteWaitMs);
    auto versionCheck = [relay] {
      std::string version;
      return CheckProtocolVersion(relay, version);
    };
    const bool versionOk = co_await OnWorker(std::move(versionCheck));
    if (!versionOk) {
      ShowOutdatedModule();
      throw std::runtime_error(LookupText("coErrVersionsproblem"));
    }
    if (cboxBetreuer->currentIndex() < 0 || !AskOperatorPin())
      throw std::runtime_error(LookupText("coErrPinUnguletig"));
    SaveLastOperator(cboxBetreuer->currentText().toStdString());
    SetRemoteAccessMode(true);
    SetBusyCursor(false);
  } catch (const std::exception& error) {
    failure = error.what();
    // An exception with an empty message becomes "?", since a non-empty failure is what marks the
    // error below.
    if (failure.empty()) failure = "?";
  }
  if (!failure.empty()) {
    ShowConnectionError(failure, true);
    co_return;
  }
  OpenRemoteAccess(quickHost);
}

void TFmMain::StartJoin() {
  // The partner side: no operator list, no mode choice; the room decides the direction.
  ShowPartnerTexts();
  rbtnStart->setText(Q(LookupText("coPartnerBeitreten")));
  for (int mode = kModeSupport; mode <= kModeConference; ++mode)
    modeButtons_[static_cast<std::size_t>(mode)]->hide();
  btBetreuer->hide();
  if (options_.JoinConference) {
    // A conference participant types the conference's access code: any 20 characters.
    edSitzCode->setPlaceholderText(Q(LookupText("coErrZugKennTitel")));
    edSitzCode->setMaxLength(static_cast<int>(protocol::kMaxAccessCodeLength));
  } else {
    edSitzCode->setPlaceholderText(Q(LookupText("coErrSitzCodeTitel")));
    // Six digits at most; the validator refuses anything else, so "12a" cannot be typed.
    edSitzCode->setMaxLength(6);
    edSitzCode->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), edSitzCode));
  }
  // Return in the code field acts like a click on the start button.
  connect(edSitzCode, &QLineEdit::returnPressed, this, &TFmMain::rbtnStartClick);
  connect(session_.get(), &TSessionControl::JoinCodeRefused, this, &TFmMain::OfferJoinCodeAgain);
  lbVerbZuSrv->show();
  SetServerFieldsEditable(false);  // until the server refuses the code: then both may be corrected
  // The button stays inert until OfferJoinCodeAgain re-arms it.
  rbtnStart->SetInert(true);
  rbtnStart->setEnabled(true);
  ImgVisHauptKons->show();
  session_->SetServer(edServer->text().toStdString(), edPort->text().toStdString(),
                      edQEPSpeedPort->text().toStdString());
  // A host agent makes no join call here and shows no code field.
  if (options_.HostAgent) {
    // The agent hands the rooms in; there is no code to type.
    session_->UnattendedHost = true;
    edSitzCode->hide();
    rbtnStart->setText(Q("Remote Access Host " + options_.PartnerName));
    return;
  }
  session_->JoinSession(options_.JoinCode, options_.PartnerName, options_.JoinConference);  // OnSessionStarted follows
}

void TFmMain::ShowStartState() {
  // What the first show left usable once the operator list was loaded: the operator, the
  // modes, the server switch and the start of the chosen mode. The partner's start is its
  // code field: it joins the next session with the code its operator gives it.
  ShowFullPanel();
  SetTopmost(meitWebKonEinr->isChecked());
  rbPanSitzBeitrCode->hide();
  ImgVisHauptKons->hide();
  if (options_.Join) {
    ShowPartnerTexts();
    ShowStartButtonState(0, "");
    // The stored code is cleared first, so the field is offered empty.
    options_.JoinCode.clear();
    OfferJoinCodeAgain();
    return;
  }
  rbtnStart->SetInert(false);
  rbtnStart->SetBorderColor(kSilver);
  rbtnStart->SetDefaultTo(panelColour_);
  ShowStartButtonState(0, "");
  cboxBetreuer->setEnabled(true);
  btIpPortSrv->setEnabled(true);
  SetServerFieldsEditable(true);
  meitAufzWiederg->setEnabled(true);
  meitsubFarbtiefe->setEnabled(true);
  meitLokPinAufheben->setEnabled(false);
  meitAktSitzProt->setEnabled(false);
  meitProxyEinst->setEnabled(true);
  EnableStartControls();
  // The last turn of the loop is still on its way out: the mode is chosen directly.
  SelectMode(session_->SessionMode());
}

void TFmMain::ShowPartnerTexts() {
  // The partner chooses no mode and starts no room: the operator's mode texts would only
  // mislead it.
  if (options_.HostAgent) {
    // A host waits for operators of the remote-access system, not for a code.
    lbSitzbez->setText(Q(LookupText("QEPCon102")));
    lbSitzArtBeschr->setText(Q(LookupText("QEPCon106")));
    return;
  }
  lbSitzbez->setText(Q(LookupText("coPartnerSitzung")));
  lbSitzArtBeschr->setText(Q(LookupText("coPartnerSitzBeschr")));
}

void TFmMain::OfferJoinCodeAgain() {
  // A host agent never gets the code field back and its start button stays inert.
  if (options_.HostAgent) {
    edSitzCode->hide();
    rbtnStart->SetInert(true);
    return;
  }
  // The field is refilled with the last code and selected, so a refused code can be retyped over
  // at once.
  edSitzCode->setText(QString::fromStdString(options_.JoinCode));
  edSitzCode->show();
  edSitzCode->setEnabled(true);
  edSitzCode->selectAll();
  edSitzCode->setFocus();
  SetServerFieldsEditable(true);
  rbtnStart->setText(Q(LookupText("coPartnerBeitreten")));
  rbtnStart->SetInert(false);
  rbtnStart->setEnabled(true);
}

void TFmMain::JoinAgain() {
  if (options_.HostAgent) return;
  // Nothing happens while a start runs or while the session is not idle.
  if (session_->StartRunning() || session_->SessionState() != kSessionIdle) return;
  const std::string code = edSitzCode->text().trimmed().toStdString();
  // A conference access code is checked after conversion to code page 1252; a session code goes
  // through IsJoinCode.
  const bool usable =
      options_.JoinConference ? protocol::IsAccessCode(Utf8ToCp1252(code)) : IsJoinCode(code);
  if (!usable) {
    ShowMessageBox(LookupText(options_.JoinConference ? "coErrZugKennTitel" : "coErrSitzCodeTitel"),
                   LookupText(options_.JoinConference ? "coErrZugKennUnbekannt" : "coErrSitzCodeUnbekannt"),
                   MessageBoxIcon::Warning, MessageBoxButtons::Ok);
    edSitzCode->setFocus();
    return;
  }
  if (!ServerFieldsValid()) return;
  // The code is kept so that OfferJoinCodeAgain can put it back into the field if the server
  // refuses it.
  options_.JoinCode = code;
  edSitzCode->setEnabled(false);
  rbtnStart->SetInert(true);
  session_->SetServer(edServer->text().trimmed().toStdString(), edPort->text().toStdString(),
                      edQEPSpeedPort->text().toStdString());
  session_->JoinSession(code, options_.PartnerName, options_.JoinConference);  // OnSessionStarted or OfferJoinCodeAgain follows
}

void TFmMain::btEnde1Click() { close(); }

void TFmMain::btWechsOnlFensterClick() { session_->SwitchDirection(); }

void TFmMain::btFernstKontr1Click() {
  // Remote control is only toggled on while this side presents and the session is live.
  if (session_->Presenting() && session_->SessionState() == kSessionLive) session_->ToggleRemoteControl(true);
}

void TFmMain::btFenstModClick() {
  // The window mode can only be switched while viewing. A frameless window is taken to be full
  // screen and switches to windowed; otherwise it switches to full screen.
  if (session_->Presenting()) return;
  if (windowFlags() & Qt::FramelessWindowHint)
    SetWindowedMode();
  else
    SetFullScreenMode();
}

void TFmMain::ImgVerbIndDblClick() {
  // One line per existing sender or receiver thread; none exist before the live channels.
  ImgVerbInd->setToolTip(transportHint_ ? QString::fromStdString(transportHint_()) : QString());
}

}  // namespace qep
