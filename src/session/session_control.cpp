#include "session/session_control.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <exception>

#include "config/language.h"
#include "config/registry_settings.h"
#include "session/fast_channel_probe.h"
#include "session/fast_probe.h"
#include "session/partner_join.h"
#include "support/errors.h"
#include "support/log.h"
#include "support/user_report.h"
#include "support/utilities.h"

namespace qep {

namespace {

// While a session ends, ticks without any answer (the server gone for good) close the
// window after this many, instead of leaving it open for ever.
constexpr int kEndingSilentTicks = 10;

// The error text of a failed start: the message key's text in the current language.
class StartError : public std::runtime_error {
 public:
  explicit StartError(const std::string& key) : std::runtime_error(LookupText(key)) {}
};

std::string FormatPercentS(const std::string& pattern, const std::string& value) {
  std::string text = pattern;
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// The channel layer runs on its own: a failure to start or pause it (no display to
// capture, say) is dropped here, so the session itself still goes on and ends properly.
void RunHook(const std::function<void()>& hook) {
  if (!hook) return;
  try {
    hook();
  } catch (const std::exception& failure) {
    LogWarning(logcat::kSession, std::string("live channels: ") + failure.what());
  }
}

}  // namespace

SessionTimings SessionTimings::Quick() {
  SessionTimings t;
  t.ViewingIntervalMs = 200;
  t.PresentingIntervalMs = 100;
  t.LiveStartWaitMs = 200;
  t.RoomReadyWaitMs = 50;
  t.StartupWaitMs = 50;
  t.RemoteWaitMs = 25;
  t.FastProbeTimeoutMs = 1000;
  t.ForcedHttpWaitMs = 150;
  t.FastProbeAttemptMs = 500;
  t.DirectListenerWaitMs = 100;
  t.PartnerWait.interval = std::chrono::milliseconds(100);
  t.PartnerWait.limit = std::chrono::milliseconds(15000);
  return t;
}

TSessionControl::TSessionControl(SessionView& view, QObject* parent) : QObject(parent), view_(view) {
  timer_.setObjectName("TimHauptKomm");
  timer_.setSingleShot(true);
  timer_.setInterval(timings_.ViewingIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &TSessionControl::Tick);
}

TSessionControl::~TSessionControl() = default;

void TSessionControl::SetServer(const std::string& server, const std::string& port, const std::string& fastPort) {
  server_ = server;
  port_ = port;
  fastPort_ = fastPort;
}

RelayEndpoint TSessionControl::Relay() const {
  RelayEndpoint relay = RelayAt(server_, port_, ProxyDefinition);
  relay.FastPort = fastPort_;
  relay.SessionId = sessionId_;
  relay.SessionNumber = sessionNumber_;
  return relay;
}

void TSessionControl::Wait(int milliseconds) {
  // The product blocks the window during these waits; we keep painting (no user input),
  // and the communication loop does not turn meanwhile (see Tick).
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    QThread::msleep(5);
  }
}

void TSessionControl::SetState(std::uint8_t state) {
  if (sessionState_ == state) return;
  sessionState_ = state;
  emit SessionStateChanged(state);
}

// --- session start ------------------------------------------------------------------

// The session start's search for the fast port: what its window shows of it. Nothing
// aborts it here; the start-up sequence's search is the one a click ends.
FastProbeView TSessionControl::SessionProbeView() {
  FastProbeView probe;
  probe.ProcessPendingEvents = [this] { view_.ProcessPendingEvents(); };
  probe.ShowFastSymbol = [this] { view_.ShowConnectionState(true, true); };
  probe.ShowConnectedSymbol = [this] { view_.ShowConnectedSymbol(); };
  probe.SetStatusText = [this](const std::string& text) { view_.SetStatusText(text); };
  probe.Wait = [this](int milliseconds) { Wait(milliseconds); };
  return probe;
}

FastProbeTimings TSessionControl::SessionProbeTimings() const {
  FastProbeTimings timings;
  timings.AttemptTimeoutMs = timings_.FastProbeAttemptMs;
  return timings;
}

void TSessionControl::SetDirectReceivers(DirectReceivers* receivers) {
  directReceivers_ = receivers;
  if (directListener_) directListener_->SetReceivers(receivers);
}

void TSessionControl::OpenDirectListener() {
  DirectPort = -1;
  if (!directListener_) directListener_ = std::make_unique<TDirectListener>(directReceivers_);
  const int port = directListener_->Open(DirectFirstPort, DirectLastPort);
  if (port <= 0) return;
  const std::string text = "QEPDirect Port aufgeschaltet: " + std::to_string(port);
  view_.ShowDirectSymbol(text, true);
  view_.SetStatusText(text);
  view_.ProcessPendingEvents();
  Wait(timings_.DirectListenerWaitMs);
  DirectPort = port;
}

void TSessionControl::CloseDirectListener() {
  if (directListener_) directListener_->Close();
}

void TSessionControl::FailStart(const std::string& message) {
  view_.SetBusyCursor(false);
  view_.ProcessPendingEvents();
  ShowMessageBox(LookupText("coErrHautpVerbindungTitel"), FormatPercentS(LookupText("coErrHauptVerbindung"), message),
                 MessageBoxIcon::Critical, MessageBoxButtons::Ok);
  view_.SetStatusText("...");
  view_.CloseWindow();
}

bool TSessionControl::ConnectSession(const ConnectRequest& request) {
  if (!request.OperatorSelected) return false;
  if (ProcessNumber > 1 && presenting_ && !ConferenceFlag) {
    ShowMessageBox("QEPWORKS", LookupText("coWarnungMehrBenutzer"), MessageBoxIcon::Warning, MessageBoxButtons::Ok);
    view_.CloseWindow();
    return false;
  }
  try {
    WriteRegText("BlickRichtungGew", BoolText(presenting_));
  } catch (const std::exception& failure) {
    // A settings folder that cannot be written does not stop the session.
    LogWarning(logcat::kSession, std::string("viewing direction not saved: ") + failure.what());
  }
  if (ReadRegFlag("ProxyErzw", false, kProxyKey)) {
    FastChannel = false;
    view_.SetStatusText("QEP override initiated...");
    Wait(timings_.ForcedHttpWaitMs);
  } else {
    FastChannel = ProbeFastChannel(server_, fastPort_, SessionProbeView(), SessionProbeTimings());
  }
  if (!FastChannel) view_.ShowConnectedSymbol();
  if (sessionMode_ == kModeSupport || sessionMode_ == kModeRemote) OpenDirectListener();

  try {
    view_.SetStatusText(LookupText("coVerbinde"));
    view_.ShowStartButtonState(1, LookupText("BtnStart100"));
    view_.SetBusyCursor(true);
    view_.ProcessPendingEvents();

    if (!CheckConnection(server_, port_, view_.Bounds(), FastChannel, ProxyDefinition)) {
      throw StartError("coErrNetzwerkProblem");
    }
    std::string version;
    if (!CheckProtocolVersion(Relay(), version)) {
      ShowOutdatedModule();
      throw StartError("coErrVersionsproblem");
    }
    const bool pinNeeded = !(presenting_ && ProcessNumber > 1) && sessionMode_ != kModeRemote;
    if (pinNeeded && !view_.AskOperatorPin()) throw StartError("coErrPinUnguletig");
    if (OperatorId.empty()) OperatorId = ReadRegText("OperatorID");

    RoomRequest room;
    room.OperatorText = request.OperatorText;
    room.OperatorId = OperatorId;
    room.TrueColor = TrueColor;
    room.Presenting = presenting_;
    room.ConferenceSessionId = request.ConferenceSessionId == "-1" ? std::string() : request.ConferenceSessionId;
    const RoomAnswer answer = RequestSessionRoom(Relay(), room);
    sessionId_ = answer.SessionId;
    sessionNumber_ = answer.SessionNumber;

    view_.SetStatusText(LookupText("ConStat106"));
    view_.ShowStartButtonState(2, LookupText("BtnStart101"));
    view_.ProcessPendingEvents();
    Wait(timings_.RoomReadyWaitMs);
    if (sessionMode_ == kModeSupport || sessionMode_ == kModePresent) view_.ShowJoinCode(JoinCodeOf(sessionNumber_));
    view_.SetBusyCursor(false);
    view_.ProcessPendingEvents();
    if (FastChannel && !tcpClient_.Connect(server_, std::atoi(fastPort_.c_str()), timings_.FastConnectTimeoutMs)) {
      throw SystemError("QEPSpeed port " + fastPort_ + " not reachable");
    }
    if (presenting_) {
      int width = 0, height = 0;
      view_.OwnScreenSize(width, height);
      AnnouncePresenterScreen(Relay(), sessionId_, width, height);
      view_.SetTopmost(true);
    }
    SetState(kSessionWaiting);
    if ((sessionMode_ == kModeSupport || sessionMode_ == kModeRemote) && FastChannel) {
      DirectMode = AnnounceDirectPort(Relay(), sessionId_, DirectPort, sessionNumber_);
      if (!DirectMode) {
        view_.ShowDirectSymbol(
            "QEPDirect nicht verfügbar!!! Klicken sie auf das Symbol für weitere Informationen...", false);
      }
    }
    StartLoop();
    SaveLastServer(server_);
    WriteRegText("LetzterSitzungsModus", std::to_string(sessionMode_));
    if (DirectMode) RunHook(hooks_.StartDirectReceiver);
  } catch (const std::exception& error) {
    CloseDirectListener();
    FailStart(error.what());
    return false;
  }
  return true;
}

bool TSessionControl::JoinSession(const std::string& joinCode, const std::string& partnerName) {
  partnerSide_ = true;
  FastChannel = ProbeFastPort(server_, fastPort_, timings_.FastProbeTimeoutMs, [this] {
    view_.ProcessPendingEvents();
    return true;
  });
  if (!FastChannel) view_.ShowConnectedSymbol();
  try {
    view_.SetStatusText(LookupText("coVerbinde"));
    view_.SetBusyCursor(true);
    view_.ProcessPendingEvents();
    if (!CheckConnection(server_, port_, view_.Bounds(), FastChannel, ProxyDefinition)) {
      throw StartError("coErrNetzwerkProblem");
    }
    std::string version;
    if (!CheckProtocolVersion(Relay(), version)) {
      ShowOutdatedModule();
      throw StartError("coErrVersionsproblem");
    }
    const JoinAnswer answer = JoinRoom(Relay(), joinCode, partnerName);
    sessionId_ = answer.SessionId;
    sessionNumber_ = answer.SessionNumber;
    presenting_ = answer.Presenting;
    sessionMode_ = presenting_ ? kModePresent : kModeSupport;
    view_.SetStatusText(LookupText("ConStat106"));
    view_.SetBusyCursor(false);
    view_.ProcessPendingEvents();
    if (presenting_) {
      int width = 0, height = 0;
      view_.OwnScreenSize(width, height);
      AnnouncePresenterScreen(Relay(), sessionId_, width, height);
      view_.SetTopmost(true);
    }
    SetState(kSessionWaiting);
    StartLoop();
  } catch (const std::exception& error) {
    FailStart(error.what());
    return false;
  }
  return true;
}

// --- the communication loop -------------------------------------------------------------

void TSessionControl::StartLoop() {
  timer_.setInterval(presenting_ ? timings_.PresentingIntervalMs : timings_.ViewingIntervalMs);
  timer_.start();
}

void TSessionControl::RestartTimer() {
  if (sessionState_ != kSessionIdle || ending_) timer_.start();
}

void TSessionControl::ShowOnline() {
  online_ = true;
  view_.ShowConnectionState(true, FastChannel);
  if (ending_) return;  // keep "Sitzung wird beendet..." while the end goes through
  if (sessionState_ == kSessionLive) {
    view_.SetStatusText("online...");
  } else if (ConferenceFlag) {
    view_.SetStatusText(LookupText("ConStat108") + ": " + std::to_string(ParticipantNumber));
  } else {
    view_.SetStatusText(LookupText("coOnlineWarte"));
  }
}

void TSessionControl::ShowOffline() {
  online_ = false;
  view_.ShowConnectionState(false, FastChannel);
  view_.SetStatusText(LookupText("coOffLineError"));
}

void TSessionControl::Tick() {
  timer_.stop();
  // A direction switch or an end in progress waits inside the main thread; a tick that
  // would run in the middle of it comes again afterwards.
  if (inTick_ || busy_) {
    if (!inTick_) timer_.start();
    return;
  }
  inTick_ = true;
  bool closeWindow = false;
  try {
    TickBody(closeWindow);
  } catch (const std::exception& failure) {
    // A damaged answer (not hex text, say) costs this tick only; polling goes on. A
    // server that keeps answering so would fill the log every tick: once a minute.
    static RepeatedLog damaged(LogLevel::Warning, logcat::kSession);
    damaged.Report(std::string("status tick: ") + failure.what());
  }
  inTick_ = false;
  if (closeWindow) {
    view_.CloseWindow();
    return;
  }
  RestartTimer();
}

void TSessionControl::TickBody(bool& closeWindow) {
  if (view_.IsSizeableNormal()) {
    if (!boundsSkipOnce_) savedBounds_ = view_.Bounds();
    boundsSkipOnce_ = false;
  } else {
    boundsSkipOnce_ = true;
  }
  view_.SetStatusHint("online... --");

  const std::string answer = PollStatus(Relay(), sessionId_);
  const StatusFields fields = ParseStatus(answer);

  if (answer.empty()) {
    ShowOffline();
    if (ending_ && ++endingSilentTicks_ >= kEndingSilentTicks) {
      SetState(kSessionIdle);
      closeWindow = true;
    }
    return;
  }
  endingSilentTicks_ = 0;
  if (fields.RoomTag != RoomTagOf(sessionId_)) {
    ShowOffline();
    view_.SetStatusText(LookupText("coStatSitzBeendet"));
    view_.ProcessPendingEvents();
    if (sessionState_ == kSessionLive) Wait(timings_.LiveStartWaitMs);
    SetState(kSessionIdle);
    closeWindow = true;
    return;
  }
  if (presenting_ && sessionState_ == kSessionLive) {
    const int image = BacklogImageIndex(fields.Backlog, PartQueueCount());
    if (image >= 0) view_.ShowBacklog(image);
  }

  bool alive = false;
  if (fields.AliveFlag != "0") {
    ShowOnline();
    alive = true;
  } else if (!ending_) {
    EndSession();
    LeaveSession(Relay(), sessionId_);
  }
  if (fields.FileFlag == "0") StartFileDownload();
  if (fields.FileFlag == "2") RunHook(fileHooks_.OfferFiles);
  if (fields.SnapshotFlag == "0") {
    if (ownSnapshotSent_) {
      ownSnapshotSeen_ = true;
    } else {
      try {
        const std::vector<std::uint8_t> bitmap = DownloadPartnerSnapshot(Relay(), sessionId_);
        if (!bitmap.empty()) view_.ShowPartnerSnapshot(bitmap);
      } catch (const std::exception& failure) {
        // A damaged snapshot is dropped; the next one may come through.
        static RepeatedLog damaged(LogLevel::Warning, logcat::kSession);
        damaged.Report(std::string("partner snapshot dropped: ") + failure.what());
      }
    }
  } else if (ownSnapshotSeen_) {
    ownSnapshotSeen_ = false;
    ownSnapshotSent_ = false;
  }

  if (alive) {
    view_.EnablePresentingMenu(presenting_);
    if (presenting_) {
      timer_.setInterval(timings_.PresentingIntervalMs);
      if (++reportTick_ > 2) {
        if (sessionState_ == kSessionLive) {
          // The partner may steer only while remote control is on and the pointer is
          // outside this window (the click receiver's refusal rectangle).
          const bool steer = remoteControlOn_ && !view_.PointerInside(view_.Bounds());
          ReportPresenterState(Relay(), sessionId_, steer ? 0 : 1);
        }
        reportTick_ = 0;
      }
    } else {
      timer_.setInterval(timings_.ViewingIntervalMs);
    }
    if (!ending_) {
      view_.AdvanceIndicator(indicatorFrame_, sessionState_ == kSessionLive);
      indicatorFrame_ = (indicatorFrame_ + 1) % 4;
    }
    if (view_.NoticeVisible()) view_.BringNoticeToFront();
  }

  if (alive && sessionState_ == kSessionWaiting) {
    if (!presenting_) {
      const TPartnerScreen screen = QueryPartnerScreen(Relay(), sessionId_);
      if (screen.Valid) GoLiveViewing(screen);
    } else if (fields.JoinFlag == "0") {
      GoLivePresenting();
    }
  } else if (alive && sessionState_ == kSessionLive && !ending_ && (fields.OwnDirection == "0" || fields.OwnDirection == "1")) {
    // The other side switched the direction (command 35 flips both sides): follow it.
    const bool serverSaysPresenting = fields.OwnDirection == "1";
    if (serverSaysPresenting != presenting_) FollowDirection(serverSaysPresenting);
  }
}

void TSessionControl::GoLiveViewing(const TPartnerScreen& screen) {
  partnerWidth_ = screen.Width;
  partnerStripHeight_ = screen.StripHeight;
  view_.PrepareViewerBitmap();
  view_.FitPartnerScreenWindow();
  view_.ShowCompactPanel();
  StartViewerChannels();
  SetState(kSessionLive);
}

void TSessionControl::GoLivePresenting() {
  view_.ArrangeDirectionButtons(true);
  view_.ShowCompactPanel();
  Wait(timings_.LiveStartWaitMs);
  StartPresentingSide();
  SetState(kSessionLive);
  if (ParticipantNumber > 1 && ConferenceFlag) WriteRegText("SchirmWebkonfVollstSenden", "0");
}

// The presenting side starts with the partner's input blocked.
void TSessionControl::StartPresentingSide() {
  StartPresenterChannels();
  remoteControlOn_ = true;
  ToggleRemoteControl(false);
  PassWindowRectToClicks();
}

void TSessionControl::StartFileDownload() {
  if (fileDownloadRunning_) return;
  fileDownloadRunning_ = true;
  RunHook(hooks_.StartFileDownload);
  RunHook(fileHooks_.StartDownload);
  view_.ShowNotice(9, "Meld105");
}

void TSessionControl::FileDownloadFinished() { fileDownloadRunning_ = false; }

// --- direction and remote control ---------------------------------------------------------

void TSessionControl::SwitchDirection() {
  if (sessionState_ != kSessionLive || ending_ || busy_) return;
  if (view_.NoticeVisible()) {
    view_.BringNoticeToFront();
    return;
  }
  if (!RequestDirectionSwitch(Relay(), sessionId_)) return;
  FollowDirection(!presenting_);
}

void TSessionControl::FollowDirection(bool nowPresenting) {
  busy_ = true;
  timer_.stop();
  try {
    PauseSet(presenting_);
    presenting_ = nowPresenting;
    view_.ArrangeDirectionButtons(presenting_);
    view_.ProcessPendingEvents();
    if (presenting_) {
      int width = 0, height = 0;
      view_.OwnScreenSize(width, height);
      AnnounceOwnScreen(Relay(), sessionId_, width, height);
      view_.ShowNotice(3, "MeldBlickRichtGew");
      view_.ShowCompactPanel();
      Wait(timings_.LiveStartWaitMs);
      StartPresentingSide();
      view_.SetTopmost(true);
    } else {
      partnerWidth_ = 0;
      partnerStripHeight_ = 0;
      const TPartnerScreen screen = WaitForPartnerScreen(Relay(), sessionId_, timings_.PartnerWait);
      partnerWidth_ = screen.Width;
      partnerStripHeight_ = screen.StripHeight;
      view_.PrepareViewerBitmap();
      view_.FitPartnerScreenWindow();
      view_.ShowCompactPanel();
      Wait(timings_.LiveStartWaitMs);
      StartViewerChannels();
      view_.SetTopmost(false);
    }
    emit DirectionChanged(presenting_);
  } catch (const PartnerScreenTimeout&) {
    // The new presenter never showed its screen: there is nothing to view, so the
    // session ends rather than waiting without an end.
    busy_ = false;
    EndSession();
  } catch (const std::exception& failure) {
    // A damaged answer: the loop goes on and the next status shows where we stand.
    LogWarning(logcat::kSession, std::string("direction switch: ") + failure.what());
  }
  busy_ = false;
  RestartTimer();
}

void TSessionControl::ToggleRemoteControl(bool fromButton) {
  remoteControlOn_ = !remoteControlOn_;
  view_.ShowRemoteControlState(remoteControlOn_);
  ApplyRemoteControlToReceivers();
  if (fromButton && ConferenceFlag) WriteRegText("StatusInteraktivAlleTeiln", "-1");
  emit RemoteControlChanged(remoteControlOn_);
}

void TSessionControl::ScrollLockChanged(bool scrollLockOn) {
  if (!scrollLockOn || !remoteControlOn_ || sessionState_ != kSessionLive) return;
  ToggleRemoteControl(false);
  view_.ShowNotice(4, "Meld102");
}

// --- the end -------------------------------------------------------------------------

void TSessionControl::EndSession() {
  if (ending_) return;
  ending_ = true;
  view_.SetBusyCursor(true);
  view_.ShowFullPanel();
  view_.ShowStartButtonState(3, LookupText("VieBtStart102"));
  view_.SetStatusText(LookupText("VieStat101"));
  view_.ProcessPendingEvents();
  PauseChannels();
  CloseSessionRoom(Relay(), sessionId_);
  view_.SetBusyCursor(false);
  // The loop sees the room gone on one of its next ticks and closes the window.
  if (!timer_.isActive() && !inTick_ && !busy_) timer_.start();
}

bool TSessionControl::CloseRequested() {
  if (sessionState_ == kSessionIdle) return true;
  EndSession();
  return false;
}

// --- hooks of the live channels ---------------------------------------------------------

void TSessionControl::StartViewerChannels() { RunHook(hooks_.StartViewer); }

void TSessionControl::StartPresenterChannels() { RunHook(hooks_.StartPresenter); }

void TSessionControl::PauseChannels() { PauseSet(presenting_); }

void TSessionControl::PauseSet(bool presentingSet) {
  if (hooks_.Pause) RunHook([&] { hooks_.Pause(presentingSet); });
}

void TSessionControl::PassWindowRectToClicks() { RunHook(hooks_.PassWindowRect); }

void TSessionControl::ApplyRemoteControlToReceivers() { RunHook(hooks_.RemoteControl); }

}  // namespace qep
