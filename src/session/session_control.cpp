#include "session/session_control.h"

#include <QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include "config/language.h"
#include "config/registry_settings.h"
#include "protocol/commands.h"
#include "session/fast_channel_probe.h"
#include "session/fast_probe.h"
#include "session/partner_join.h"
#include "support/errors.h"
#include "support/log.h"
#include "support/user_report.h"
#include "support/utilities.h"
#include "transport/http_komm.h"

namespace qep {

namespace {

// While a session ends, ticks without any answer (the server gone for good) close the
// window after this many, instead of leaving it open for ever.
constexpr int kEndingSilentTicks = 10;
// How often a start looks whether the box a worker opened was answered.
constexpr int kBoxPollMs = 50;
// The lasting boxes of an interrupted session, by their keys.
constexpr std::string_view kServerAwayBox = "server-interrupted";
constexpr std::string_view kPartnerAwayBox = "partner-interrupted";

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
  t.InterruptedNoticeMs = 600;
  t.PartnerLostMs = 24000;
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
  probe.ShowFastSymbol = [this] { view_.ShowConnectionState(true, true); };
  probe.ShowConnectedSymbol = [this] { view_.ShowConnectedSymbol(); };
  probe.SetStatusText = [this](const std::string& text) { view_.SetStatusText(text); };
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

UiTask<> TSessionControl::OpenDirectListener() {
  DirectPort = -1;
  if (!directListener_) directListener_ = std::make_unique<TDirectListener>(directReceivers_);
  const int port = directListener_->Open(DirectFirstPort, DirectLastPort);
  if (port <= 0) co_return;
  const std::string text = "QEPDirect Port aufgeschaltet: " + std::to_string(port);
  view_.ShowDirectSymbol(text, true);
  view_.SetStatusText(text);
  co_await Delay(timings_.DirectListenerWaitMs);
  DirectPort = port;
}

void TSessionControl::CloseDirectListener() {
  if (directListener_) directListener_->Close();
}

UiTask<> TSessionControl::WaitForOpenBoxes() {
  while (view_.MessageBoxOpen()) co_await Delay(kBoxPollMs);
}

void TSessionControl::FailStart(const std::string& message) {
  view_.SetBusyCursor(false);
  ShowMessageBox(LookupText("coErrHautpVerbindungTitel"),
                 FormatPercentS(LookupText("coErrHauptVerbindung"), message), MessageBoxIcon::Critical,
                 MessageBoxButtons::Ok);
  view_.SetStatusText("...");
  view_.CloseWindow();
}

bool TSessionControl::ConnectSession(const ConnectRequest& request) {
  return StartSequence(ConnectSequence(request), scope_, &startSlot_);
}

// The connection test (which may ask for proxy settings) and the version check that open
// every start; a failure raises StartError with the text to show.
UiTask<> TSessionControl::TestServer() {
  const RelayEndpoint relay = Relay();
  const WindowBounds bounds = view_.Bounds();
  const bool fast = FastChannel;
  auto connectionTest = [relay, bounds, fast] {
    TProxyDef definition = relay.ProxyDefinition;
    const bool passed = CheckConnection(relay.Server, relay.Port, bounds, fast, definition);
    return std::pair<bool, TProxyDef>(passed, definition);
  };
  const auto [connected, proxy] = co_await OnWorker(std::move(connectionTest));
  ProxyDefinition = proxy;
  co_await WaitForOpenBoxes();
  if (!connected) throw StartError("coErrNetzwerkProblem");
  auto versionCheck = [relay = Relay()] {
    std::string version;
    return CheckProtocolVersion(relay, version);
  };
  const bool versionOk = co_await OnWorker(std::move(versionCheck));
  if (!versionOk) {
    ShowOutdatedModule();
    throw StartError("coErrVersionsproblem");
  }
}

UiTask<> TSessionControl::ConnectSequence(ConnectRequest request) {
  if (!request.OperatorSelected) {
    emit StartFinished(false);
    co_return;
  }
  if (ProcessNumber > 1 && presenting_ && !ConferenceFlag) {
    ShowMessageBox("QEPWORKS", LookupText("coWarnungMehrBenutzer"), MessageBoxIcon::Warning,
                   MessageBoxButtons::Ok);
    view_.CloseWindow();
    emit StartFinished(false);
    co_return;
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
    co_await Delay(timings_.ForcedHttpWaitMs);
  } else {
    FastChannel = co_await ProbeFastChannel(server_, fastPort_, SessionProbeView(), SessionProbeTimings());
  }
  if (!FastChannel) view_.ShowConnectedSymbol();
  if (sessionMode_ == kModeSupport || sessionMode_ == kModeRemote) co_await OpenDirectListener();

  std::string failure;
  try {
    view_.SetStatusText(LookupText("coVerbinde"));
    view_.ShowStartButtonState(1, LookupText("BtnStart100"));
    view_.SetBusyCursor(true);

    co_await TestServer();
    const bool pinNeeded = !(presenting_ && ProcessNumber > 1) && sessionMode_ != kModeRemote;
    if (pinNeeded && !view_.AskOperatorPin()) throw StartError("coErrPinUnguletig");
    if (OperatorId.empty()) OperatorId = ReadRegText("OperatorID");

    RoomRequest room;
    room.OperatorText = request.OperatorText;
    room.OperatorId = OperatorId;
    room.TrueColor = TrueColor;
    room.Presenting = presenting_;
    room.ConferenceSessionId = request.ConferenceSessionId == "-1" ? std::string() : request.ConferenceSessionId;
    auto roomRequest = [relay = Relay(), room] { return RequestSessionRoom(relay, room); };
    const RoomAnswer answer = co_await OnWorker(std::move(roomRequest));
    sessionId_ = answer.SessionId;
    sessionNumber_ = answer.SessionNumber;

    view_.SetStatusText(LookupText("ConStat106"));
    view_.ShowStartButtonState(2, LookupText("BtnStart101"));
    co_await Delay(timings_.RoomReadyWaitMs);
    if (sessionMode_ == kModeSupport || sessionMode_ == kModePresent)
      view_.ShowJoinCode(JoinCodeOf(sessionNumber_));
    view_.SetBusyCursor(false);
    if (FastChannel) {
      auto fastConnect = [client = tcpClient_, server = server_, port = std::atoi(fastPort_.c_str()),
                          timeout = timings_.FastConnectTimeoutMs] {
        return client->Connect(server, port, timeout);
      };
      const bool kept = co_await OnWorker(std::move(fastConnect));
      if (!kept) throw SystemError("QEPSpeed port " + fastPort_ + " not reachable");
    }
    if (presenting_) {
      int width = 0, height = 0;
      view_.OwnScreenSize(width, height);
      auto screenAnnouncement = [relay = Relay(), id = sessionId_, width, height] {
        AnnouncePresenterScreen(relay, id, width, height);
      };
      co_await OnWorker(std::move(screenAnnouncement));
      view_.SetTopmost(true);
    }
    SetState(kSessionWaiting);
    if ((sessionMode_ == kModeSupport || sessionMode_ == kModeRemote) && FastChannel) {
      auto directAnnouncement = [relay = Relay(), id = sessionId_, port = DirectPort, number = sessionNumber_] {
        return AnnounceDirectPort(relay, id, port, number);
      };
      DirectMode = co_await OnWorker(std::move(directAnnouncement));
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
    failure = error.what();
    if (failure.empty()) failure = "?";
  }
  if (!failure.empty()) {
    CloseDirectListener();
    FailStart(failure);
    emit StartFinished(false);
    co_return;
  }
  emit StartFinished(true);
}

bool TSessionControl::JoinSession(const std::string& joinCode, const std::string& partnerName, bool conference) {
  auto join = [joinCode, partnerName, conference](const RelayEndpoint& relay) {
    return conference ? JoinConferenceRoom(relay, joinCode, partnerName) : JoinRoom(relay, joinCode, partnerName);
  };
  return StartSequence(JoinSequence(std::move(join), conference), scope_, &startSlot_);
}

bool TSessionControl::JoinGrantedRoom(const JoinAnswer& ticket) {
  auto granted = [ticket](const RelayEndpoint&) { return ticket; };
  return StartSequence(JoinSequence(std::move(granted), false), scope_, &startSlot_);
}

UiTask<> TSessionControl::JoinSequence(std::function<JoinAnswer(const RelayEndpoint&)> join, bool conference) {
  partnerSide_ = true;
  auto fastProbe = [server = server_, port = fastPort_, timeout = timings_.FastProbeTimeoutMs] {
    return ProbeFastPort(server, port, timeout, [] { return !TransportStopRequested(); });
  };
  FastChannel = co_await OnWorker(std::move(fastProbe));
  if (!FastChannel) view_.ShowConnectedSymbol();
  std::string failure;
  try {
    view_.SetStatusText(LookupText("coVerbinde"));
    view_.SetBusyCursor(true);
    co_await TestServer();
    auto joinNow = [relay = Relay(), join] { return join(relay); };
    std::optional<JoinAnswer> joined;
    std::string refusalKey;
    try {
      joined = co_await OnWorker(std::move(joinNow));
    } catch (const RoomRequestError& refusal) {
      // A code the server does not know is a typing error, not a broken connection: the
      // partner is told so and may type the code again; the window stays open. So is a
      // conference whose places are all taken: its moderator may invite one more.
      const std::string_view said = refusal.what();
      if (said == protocol::kUnknownJoinCodeText && !conference) {
        refusalKey = "coErrSitzCodeUnbekannt";
      } else if (said == protocol::kUnknownAccessCodeText && conference) {
        refusalKey = "coErrZugKennUnbekannt";
      } else if (said == protocol::kConferenceFullText && conference) {
        refusalKey = "coErrKonfBelegt";
      } else {
        throw;
      }
    }
    if (!joined) {
      view_.SetBusyCursor(false);
      view_.SetStatusText("...");
      ShowMessageBox(LookupText(conference ? "coErrZugKennTitel" : "coErrSitzCodeTitel"), LookupText(refusalKey),
                     MessageBoxIcon::Warning, MessageBoxButtons::Ok);
      emit JoinCodeRefused();
      emit StartFinished(false);
      co_return;
    }
    const JoinAnswer& answer = *joined;
    sessionId_ = answer.SessionId;
    sessionNumber_ = answer.SessionNumber;
    presenting_ = answer.Presenting;
    sessionMode_ = presenting_ ? kModePresent : kModeSupport;
    view_.SetStatusText(LookupText("ConStat106"));
    view_.SetBusyCursor(false);
    if (presenting_) {
      int width = 0, height = 0;
      view_.OwnScreenSize(width, height);
      auto screenAnnouncement = [relay = Relay(), id = sessionId_, width, height] {
        AnnouncePresenterScreen(relay, id, width, height);
      };
      co_await OnWorker(std::move(screenAnnouncement));
      view_.SetTopmost(true);
    }
    SetState(kSessionWaiting);
    StartLoop();
  } catch (const std::exception& error) {
    failure = error.what();
    if (failure.empty()) failure = "?";
  }
  if (!failure.empty()) {
    FailStart(failure);
    emit StartFinished(false);
    co_return;
  }
  emit StartFinished(true);
}

// --- the communication loop -------------------------------------------------------------

void TSessionControl::StartLoop() {
  lastAnswer_.start();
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
  // A direction switch in progress holds the loop; a tick that is still waiting for its
  // answer is not started twice. Either restarts the timer when it is done.
  if (tickSlot_.Running() || busy_) return;
  StartSequence(TickSequence(), scope_, &tickSlot_);
}

UiTask<> TSessionControl::TickSequence() {
  bool closeWindow = false;
  try {
    closeWindow = co_await TickBody();
  } catch (const std::exception& failure) {
    // A damaged answer (not hex text, say) costs this tick only; polling goes on. A
    // server that keeps answering so would fill the log every tick: once a minute.
    static RepeatedLog damaged(LogLevel::Warning, logcat::kSession);
    damaged.Report(std::string("status tick: ") + failure.what());
  }
  if (closeWindow) {
    view_.StopRecording();  // the recording of the session ends with it
    // A session that ended without this side's doing leaves the window open for the next
    // one; only the partner whose operator ended it closes, as does every own end. An
    // unattended host always waits for the next operator.
    const bool stay = otherEnd_ != OtherEnd::None && !closeWanted_ &&
                      !(partnerSide_ && otherEnd_ == OtherEnd::PartnerEnded && !UnattendedHost);
    if (stay) {
      ReturnToStart();
      co_return;
    }
    WithdrawMessageBox(kServerAwayBox);
    WithdrawMessageBox(kPartnerAwayBox);
    view_.CloseWindow();
    co_return;
  }
  RestartTimer();
}

void TSessionControl::ReturnToStart() {
  const OtherEnd why = otherEnd_;
  timer_.stop();
  WithdrawMessageBox(kServerAwayBox);
  WithdrawMessageBox(kPartnerAwayBox);
  lastAnswer_.invalidate();
  answerMissed_ = false;
  serverInterrupted_ = false;
  partnerAwaySince_.invalidate();
  partnerAwayTold_ = false;
  CloseDirectListener();
  sessionId_.clear();
  sessionNumber_ = 0;
  presenting_ = false;
  remoteControlOn_ = false;
  ShowPartnerControl(PartnerControl::None);
  ending_ = false;
  otherEnd_ = OtherEnd::None;
  endingSilentTicks_ = 0;
  reportTick_ = 0;
  indicatorFrame_ = 0;
  ownSnapshotSent_ = false;
  ownSnapshotSeen_ = false;
  partnerWidth_ = 0;
  partnerStripHeight_ = 0;
  view_.SetBusyCursor(false);
  SetState(kSessionIdle);
  // The window shows its start state first, so that the box stands in front of it.
  emit ReturnedToStart();
  view_.SetStatusText(LookupText("coStatSitzBeendet"));
  // Why the session ended, then what this side can do next: the operator starts a new
  // session, the partner joins again with a new code.
  std::string text;
  if (why == OtherEnd::PartnerEnded) {
    text = LookupText("coPartnerHatBeendet");
  } else {
    text = LookupText(why == OtherEnd::RoomLost ? "coSitzVerloren" : "coPartnerVerloren") + "\r\n\r\n" +
           LookupText(partnerSide_ ? "coNeuerSitzCode" : "coNeueSitzung");
  }
  ShowMessageBox("QEPWORKS", text, MessageBoxIcon::Information, MessageBoxButtons::Ok);
}

// A poll without an answer: after a while both users learn that the connection to the
// relay server is interrupted and that the console keeps trying.
void TSessionControl::NoAnswer() {
  answerMissed_ = true;
  if (!lastAnswer_.isValid()) lastAnswer_.start();
  if (ending_ || lastAnswer_.elapsed() < timings_.InterruptedNoticeMs) return;
  view_.SetStatusText(LookupText("coStatVerbUnterbr"));
  if (serverInterrupted_) return;
  serverInterrupted_ = true;
  LogWarning(logcat::kSession, "the relay server does not answer: the session waits for it");
  ShowLastingMessageBox(kServerAwayBox, LookupText("coVerbUnterbrTitel"), LookupText("coVerbUnterbr"));
}

void TSessionControl::AnswerArrived() {
  lastAnswer_.start();
  answerMissed_ = false;
  endingSilentTicks_ = 0;
  if (!serverInterrupted_) return;
  serverInterrupted_ = false;
  WithdrawMessageBox(kServerAwayBox);
  LogInfo(logcat::kSession, "the relay server answers again");
}

// The relay server counts the partner as gone: its network may be away for a while. The
// session waits for it (the channels keep trying on their own) and ends only when the
// partner stays away for PartnerLostMs.
void TSessionControl::PartnerAway() {
  online_ = true;  // this side reaches the server; only the partner does not
  view_.ShowConnectionState(true, FastChannel);
  view_.SetStatusText(LookupText("coStatPartnerUnterbr"));
  if (!partnerAwaySince_.isValid()) {
    partnerAwaySince_.start();
    LogWarning(logcat::kSession, "the partner does not call the relay server: the session waits for it");
  }
  // Both sides come back from the same outage one poll apart: no box for that moment.
  if (partnerAwayTold_ || partnerAwaySince_.elapsed() < timings_.InterruptedNoticeMs) return;
  partnerAwayTold_ = true;
  ShowLastingMessageBox(kPartnerAwayBox, LookupText("coVerbUnterbrTitel"), LookupText("coPartnerUnterbr"));
}

void TSessionControl::PartnerBack() {
  if (!partnerAwaySince_.isValid()) return;
  partnerAwaySince_.invalidate();
  partnerAwayTold_ = false;
  WithdrawMessageBox(kPartnerAwayBox);
  LogInfo(logcat::kSession, "the partner is back");
}

UiTask<bool> TSessionControl::TickBody() {
  if (view_.IsSizeableNormal()) {
    if (!boundsSkipOnce_) savedBounds_ = view_.Bounds();
    boundsSkipOnce_ = false;
  } else {
    boundsSkipOnce_ = true;
  }
  view_.SetStatusHint("online... --");

  auto poll = [relay = Relay(), id = sessionId_] { return PollStatus(relay, id); };
  const std::string answer = co_await OnWorker(std::move(poll));
  const StatusFields fields = ParseStatus(answer);

  if (answer.empty()) {
    ShowOffline();
    NoAnswer();
    if (ending_ && ++endingSilentTicks_ >= kEndingSilentTicks) {
      SetState(kSessionIdle);
      co_return true;
    }
    co_return false;
  }
  // The server was away: a room it no longer knows went with it, not by the partner.
  const bool afterOutage = answerMissed_;
  AnswerArrived();
  if (fields.RoomTag != RoomTagOf(sessionId_)) {
    // The room went without this side ending it: the partner closed it, or the server
    // lost it while it was away.
    if (!ending_) otherEnd_ = afterOutage ? OtherEnd::RoomLost : OtherEnd::PartnerEnded;
    ShowOffline();
    view_.SetStatusText(LookupText("coStatSitzBeendet"));
    if (sessionState_ == kSessionLive) co_await Delay(timings_.LiveStartWaitMs);
    SetState(kSessionIdle);
    co_return true;
  }
  if (presenting_ && sessionState_ == kSessionLive) {
    const int image = BacklogImageIndex(fields.Backlog, PartQueueCount());
    if (image >= 0) view_.ShowBacklog(image);
    if (fields.FullScreenFlag == "0") RunHook(hooks_.SendCompleteScreen);
  }

  bool alive = false;
  if (fields.AliveFlag != "0") {
    PartnerBack();
    ShowOnline();
    alive = true;
  } else if (!ending_ && (!partnerAwaySince_.isValid() || partnerAwaySince_.elapsed() < timings_.PartnerLostMs)) {
    PartnerAway();
  } else if (!ending_) {
    otherEnd_ = OtherEnd::PartnerLost;
    BeginEnd();
    co_await CloseRoom();
    auto leave = [relay = Relay(), id = sessionId_] { LeaveSession(relay, id); };
    co_await OnWorker(std::move(leave));
  }
  if (fields.FileFlag == "0") StartFileDownload();
  if (fields.FileFlag == "2") RunHook(fileHooks_.OfferFiles);
  if (fields.SnapshotFlag == "0") {
    if (ownSnapshotSent_) {
      ownSnapshotSeen_ = true;
    } else {
      try {
        auto snapshotDownload = [relay = Relay(), id = sessionId_] { return DownloadPartnerSnapshot(relay, id); };
        const std::vector<std::uint8_t> bitmap = co_await OnWorker(std::move(snapshotDownload));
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
          auto presenterReport = [relay = Relay(), id = sessionId_, steer] {
            ReportPresenterState(relay, id, steer ? 0 : 1);
          };
          co_await OnWorker(std::move(presenterReport));
        }
        reportTick_ = 0;
      }
    } else {
      timer_.setInterval(timings_.ViewingIntervalMs);
      if (sessionState_ == kSessionLive) FollowPartnerControl(fields.RemoteControl);
    }
    if (!ending_) {
      view_.AdvanceIndicator(indicatorFrame_, sessionState_ == kSessionLive);
      indicatorFrame_ = (indicatorFrame_ + 1) % 4;
    }
    if (view_.NoticeVisible()) view_.BringNoticeToFront();
  }

  if (alive && sessionState_ == kSessionWaiting && !ending_) {
    // The other side switched the direction before this presenting side was live: waiting
    // on for a partner that views would wait for ever, so this side views now. (A waiting
    // viewer needs no such turn: it goes live with the size it was waiting for and follows
    // the switch from there.)
    if (presenting_ && fields.OwnDirection == "0") TakeViewingWhileWaiting();
    if (!presenting_ && !ending_) {
      auto screenQuery = [relay = Relay(), id = sessionId_] { return QueryPartnerScreen(relay, id); };
      const TPartnerScreen screen = co_await OnWorker(std::move(screenQuery));
      if (screen.Valid && !ending_) co_await GoLiveViewing(screen);
    } else if (presenting_ && !ending_ && fields.JoinFlag == "0") {
      co_await GoLivePresenting();
    }
  } else if (alive && sessionState_ == kSessionLive && !ending_ && !busy_ &&
             (fields.OwnDirection == "0" || fields.OwnDirection == "1")) {
    // The other side switched the direction (command 35 flips both sides): follow it.
    const bool serverSaysPresenting = fields.OwnDirection == "1";
    if (serverSaysPresenting != presenting_) {
      busy_ = true;
      co_await FollowDirection(serverSaysPresenting);
    }
  }
  if (ConferenceFlag && conferenceStep_) co_await conferenceStep_(fields);
  co_return false;
}

void TSessionControl::TakeViewingWhileWaiting() {
  LogInfo(logcat::kSession, "the partner switched the direction before this side was live: this side views");
  presenting_ = false;
  view_.ArrangeDirectionButtons(false);
  view_.SetTopmost(false);
  emit DirectionChanged(false);
}

UiTask<> TSessionControl::GoLiveViewing(TPartnerScreen screen) {
  partnerWidth_ = screen.Width;
  partnerStripHeight_ = screen.StripHeight;
  view_.PrepareViewerBitmap();
  view_.FitPartnerScreenWindow();
  view_.ShowCompactPanel();
  StartViewerChannels();
  SetState(kSessionLive);
  co_return;
}

UiTask<> TSessionControl::GoLivePresenting() {
  view_.ArrangeDirectionButtons(true);
  view_.ShowCompactPanel();
  co_await Delay(timings_.LiveStartWaitMs);
  if (ending_) co_return;  // closed while the channels were about to start
  StartPresentingSide();
  SetState(kSessionLive);
  if (ParticipantNumber > 1 && ConferenceFlag) WriteRegText("SchirmWebkonfVollstSenden", "0");
}

// The presenting side starts with the partner's input blocked.
void TSessionControl::StartPresentingSide() {
  StartPresenterChannels();
  remoteControlOn_ = true;
  ToggleRemoteControl(false);
  if (UnattendedHost) ToggleRemoteControl(false);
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
  // While a notice shows (the switch's, which stays a few seconds), a click does not switch
  // again: it calls the user's eye to the notice.
  if (sessionState_ == kSessionLive && !ending_ && view_.NoticeVisible()) {
    view_.ShowCallingMarks();
    view_.BringNoticeToFront();
    return;
  }
  if (sessionState_ != kSessionLive || ending_ || busy_) return;
  StartSequence(SwitchSequence(), scope_, &switchSlot_);
}

UiTask<> TSessionControl::SwitchSequence() {
  // Ticks wait from the request on: the status they read could be the one before the flip.
  busy_ = true;
  timer_.stop();
  bool granted = false;
  try {
    auto switchRequest = [relay = Relay(), id = sessionId_] { return RequestDirectionSwitch(relay, id); };
    granted = co_await OnWorker(std::move(switchRequest));
  } catch (const std::exception& error) {
    LogWarning(logcat::kSession, std::string("direction switch not granted: ") + error.what());
  }
  if (!granted || ending_) {
    busy_ = false;
    RestartTimer();
    co_return;
  }
  co_await FollowDirection(!presenting_);
}

// The other side's screen size, asked again every interval until both values are set;
// an end of the session meanwhile stops the wait.
UiTask<TPartnerScreen> TSessionControl::WaitForPartnerScreen() {
  const PartnerScreenWait wait = timings_.PartnerWait;
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    auto screenQuery = [relay = Relay(), id = sessionId_] { return QueryPartnerScreen(relay, id); };
    const TPartnerScreen screen = co_await OnWorker(std::move(screenQuery));
    if (screen.Valid && screen.Width != 0 && screen.StripHeight != 0) co_return screen;
    if (ending_) throw PartnerScreenTimeout("the session ends");
    if (clock.elapsed() + wait.interval.count() > wait.limit.count()) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait.limit).count();
      throw PartnerScreenTimeout("Der Partner hat die Größe seines Bildschirms nicht innerhalb von " +
                                 std::to_string(seconds) + " Sekunden gemeldet.");
    }
    co_await Delay(static_cast<int>(wait.interval.count()));
  }
}

// Expects busy_ set by the caller; clears it and restarts the loop at the end.
UiTask<> TSessionControl::FollowDirection(bool nowPresenting) {
  timer_.stop();
  view_.StopRecording();  // a recording holds one direction's pictures
  bool partnerGone = false;
  try {
    PauseSet(presenting_);
    presenting_ = nowPresenting;
    view_.ArrangeDirectionButtons(presenting_);
    if (presenting_) {
      int width = 0, height = 0;
      view_.OwnScreenSize(width, height);
      auto ownScreenAnnouncement = [relay = Relay(), id = sessionId_, width, height] {
        AnnounceOwnScreen(relay, id, width, height);
      };
      co_await OnWorker(std::move(ownScreenAnnouncement));
      view_.ShowNotice(3, "MeldBlickRichtGew");
      view_.ShowCompactPanel();
      co_await Delay(timings_.LiveStartWaitMs);
      if (!ending_) {
        StartPresentingSide();
        view_.SetTopmost(true);
      }
    } else {
      partnerWidth_ = 0;
      partnerStripHeight_ = 0;
      const TPartnerScreen screen = co_await WaitForPartnerScreen();
      partnerWidth_ = screen.Width;
      partnerStripHeight_ = screen.StripHeight;
      view_.PrepareViewerBitmap();
      view_.FitPartnerScreenWindow();
      view_.ShowCompactPanel();
      co_await Delay(timings_.LiveStartWaitMs);
      if (!ending_) {
        StartViewerChannels();
        view_.SetTopmost(false);
      }
    }
    if (!ending_) emit DirectionChanged(presenting_);
  } catch (const PartnerScreenTimeout& error) {
    // The new presenter never showed its screen: there is nothing to view, so the
    // session ends rather than waiting without an end.
    LogWarning(logcat::kSession, std::string("direction switch: ") + error.what());
    partnerGone = true;
  } catch (const std::exception& failure) {
    // A damaged answer: the loop goes on and the next status shows where we stand.
    LogWarning(logcat::kSession, std::string("direction switch: ") + failure.what());
  }
  busy_ = false;
  if (partnerGone) EndSession();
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
  BeginEnd();
  StartSequence(CloseRoom(), scope_, &endSlot_);
}

// What the end shows at once, before the room is closed.
void TSessionControl::BeginEnd() {
  ending_ = true;
  view_.StopRecording();
  view_.SetBusyCursor(true);
  view_.ShowFullPanel();
  view_.ShowStartButtonState(3, LookupText("VieBtStart102"));
  view_.SetStatusText(LookupText("VieStat101"));
  PauseChannels();
}

UiTask<> TSessionControl::CloseRoom() {
  try {
    auto roomClose = [relay = Relay(), id = sessionId_] { CloseSessionRoom(relay, id); };
    co_await OnWorker(std::move(roomClose));
  } catch (const std::exception& error) {
    LogWarning(logcat::kSession, std::string("closing the session room: ") + error.what());
  }
  view_.SetBusyCursor(false);
  if (closeWanted_) {
    // The window asked to close: the room is closed, nothing is left to wait for.
    timer_.stop();
    SetState(kSessionIdle);
    view_.CloseWindow();
    co_return;
  }
  // The loop sees the room gone on one of its next ticks and closes the window.
  if (!timer_.isActive() && !tickSlot_.Running() && !busy_) timer_.start();
}

bool TSessionControl::CloseRequested() {
  if (sessionState_ == kSessionIdle) return true;
  closeWanted_ = true;
  EndSession();
  return false;
}

// --- hooks of the live channels ---------------------------------------------------------

void TSessionControl::StartViewerChannels() {
  // The partner starts (and starts again after every switch) with steering blocked.
  ShowPartnerControl(PartnerControl::NotYetAllowed);
  RunHook(hooks_.StartViewer);
}

void TSessionControl::StartPresenterChannels() {
  ShowPartnerControl(PartnerControl::None);
  RunHook(hooks_.StartPresenter);
}

void TSessionControl::ShowPartnerControl(PartnerControl state) {
  partnerControl_ = state;
  view_.ShowPartnerControl(state);
}

void TSessionControl::FollowPartnerControl(const std::string& presenterState) {
  if (presenterState != "0" && presenterState != "1") return;  // a short or damaged status says nothing
  PartnerControl state = PartnerControl::Allowed;
  if (presenterState == "1") {
    state =
        partnerControl_ == PartnerControl::NotYetAllowed ? PartnerControl::NotYetAllowed : PartnerControl::Blocked;
  }
  if (state != partnerControl_) ShowPartnerControl(state);
}

void TSessionControl::PauseChannels() { PauseSet(presenting_); }

void TSessionControl::PauseSet(bool presentingSet) {
  if (hooks_.Pause) RunHook([&] { hooks_.Pause(presentingSet); });
}

void TSessionControl::PassWindowRectToClicks() { RunHook(hooks_.PassWindowRect); }

void TSessionControl::ApplyRemoteControlToReceivers() { RunHook(hooks_.RemoteControl); }

}  // namespace qep
