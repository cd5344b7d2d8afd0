// TSessionControl: the session logic of the main window, for the operator's console and
// for the partner that joins a room with its code alike. It holds the state of the one
// session a run carries (SessionState, SessionMode, Presenting, SessionId, ...), starts a
// session up to the room (ConnectSession, or JoinSession on the partner side), runs the
// communication loop TimHauptKomm that follows the room's status to the end, switches the
// viewing direction and remote control during a session, and ends it.
//
// It needs no widgets: everything it shows goes through SessionView, which the main
// window implements. Messages come from the translation store by key when they are shown;
// boxes go through ShowMessageBox. Its sequences (the start, each turn of the loop, the
// switch, the end) run on the UI thread as UiTask coroutines; their relay requests run on
// relay workers, so the UI thread never waits for the network. A sequence that runs is not
// started again, and none resumes once the session control is gone.
//
// The live channels are started, paused and told about remote control through the hooks
// StartViewerChannels, StartPresenterChannels, PauseChannels, PassWindowRectToClicks and
// ApplyRemoteControlToReceivers; they do nothing until the channel threads exist.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "session/fast_channel_probe.h"
#include "session/partner_join.h"
#include "session/session_status.h"
#include "session/ui_task.h"
#include "transport/direct_listener.h"
#include "transport/http_komm.h"
#include "transport/relay_commands.h"
#include "transport/tcp_client.h"

namespace qep {

// Waits and intervals of a session. The defaults are the product's; Quick() divides the
// waits for tests and demonstrations (the intervals stay in the same proportion).
struct SessionTimings {
  int ViewingIntervalMs = 1000;
  int PresentingIntervalMs = 500;
  int LiveStartWaitMs = 2000;  // before the channels of a new direction start, and after a live end
  int RoomReadyWaitMs = 500;
  int StartupWaitMs = 500;
  int RemoteWaitMs = 250;
  int FastProbeTimeoutMs = 4000;
  int ForcedHttpWaitMs = 1500;      // after "QEP override initiated..."
  int FastProbeAttemptMs = 2000;    // each of the session start's three fast-port attempts
  int DirectListenerWaitMs = 1000;  // after the direct listener's port is shown
  int FastConnectTimeoutMs = 1000;  // the kept connection to the fast port
  // Relay answers that fail this long tell the user that the connection is interrupted.
  int InterruptedNoticeMs = 3000;
  // A partner the relay server counts as gone this long has ended the session.
  int PartnerLostMs = 120000;
  PartnerScreenWait PartnerWait;
  static SessionTimings Quick();
};

// What the viewing side knows of the partner's permission to steer, from the presenting
// side's state in the status (position 19): nothing while this side presents; not allowed
// yet from the start of viewing until the first "allowed"; after that allowed, or blocked
// again (the partner took it back, or its pointer rests on its own window).
enum class PartnerControl { None, NotYetAllowed, Allowed, Blocked };

// What the session shows and asks of its window: exactly what the session control calls.
class SessionView {
 public:
  virtual ~SessionView() = default;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetStatusHint(const std::string& text) = 0;
  // Online: the fast-channel symbol or the connected symbol; offline: the interrupted one.
  virtual void ShowConnectionState(bool online, bool fastChannel) = 0;
  virtual void ShowConnectedSymbol() = 0;
  virtual void AdvanceIndicator(int frame, bool compactPanel) = 0;
  virtual void ShowBacklog(int imageIndex) = 0;
  virtual void ShowJoinCode(const std::string& code) = 0;
  virtual void ShowStartButtonState(int glyph, const std::string& caption) = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  virtual void ShowCompactPanel() = 0;
  virtual void ShowFullPanel() = 0;
  virtual void PrepareViewerBitmap() = 0;
  virtual void FitPartnerScreenWindow() = 0;
  virtual void ArrangeDirectionButtons(bool presenting) = 0;
  virtual void ShowRemoteControlState(bool on) = 0;
  // The viewing side's sign of the partner's permission to steer.
  virtual void ShowPartnerControl(PartnerControl /*state*/) {}
  virtual void EnablePresentingMenu(bool presenting) = 0;
  virtual void SetTopmost(bool topmost) = 0;
  virtual void CloseWindow() = 0;
  virtual WindowBounds Bounds() const = 0;
  // Sizeable and in normal state (not borderless, not maximised).
  virtual bool IsSizeableNormal() const = 0;
  virtual bool PointerInside(const WindowBounds& rect) const = 0;
  // The primary screen of this desktop, announced to the partner when presenting.
  virtual void OwnScreenSize(int& width, int& height) const = 0;
  // A notice of the given kind with the text of the message key (notice window).
  virtual void ShowNotice(int kind, const std::string& textKey) = 0;
  virtual bool NoticeVisible() const { return false; }
  virtual void BringNoticeToFront() {}
  // A second click on the direction button while the switch's notice shows: the notice
  // shows its calling marks beside its picture.
  virtual void ShowCallingMarks() {}
  // The snapshot of the partner's screen the status announced (the bitmap file).
  virtual void ShowPartnerSnapshot(const std::vector<std::uint8_t>& bitmapFile) = 0;
  // Modal operator PIN query; true when accepted.
  virtual bool AskOperatorPin() = 0;
  // The direct symbol with its hint: shown when the listener is open; `available` false
  // shows the picture of direct mode being unavailable.
  virtual void ShowDirectSymbol(const std::string& /*hint*/, bool /*available*/) {}
  // A message box is open (a worker's box, such as the connection test's warning, is shown
  // without the worker waiting): the start waits for it, so boxes come one after another.
  virtual bool MessageBoxOpen() const { return false; }
  // Stops a running session recording (and writes its file), as its button would.
  virtual void StopRecording() {}
};

class TSessionControl : public QObject {
  Q_OBJECT

 public:
  explicit TSessionControl(SessionView& view, QObject* parent = nullptr);
  ~TSessionControl() override;

  // --- configuration ------------------------------------------------------------
  void SetTimings(const SessionTimings& timings) { timings_ = timings; }
  const SessionTimings& Timings() const { return timings_; }
  void SetServer(const std::string& server, const std::string& port, const std::string& fastPort);
  RelayEndpoint Relay() const;
  std::string Server() const { return server_; }
  std::string Port() const { return port_; }
  std::string FastPort() const { return fastPort_; }
  TProxyDef ProxyDefinition;
  bool FastChannel = false;
  bool DirectMode = false;
  int DirectPort = -1;
  // The ports the direct listener tries, first free one wins (tests narrow them).
  int DirectFirstPort = kDirectFirstPort;
  int DirectLastPort = kDirectLastPort;
  int ProcessNumber = 1;
  int ParticipantNumber = 1;
  bool ConferenceFlag = false;
  bool TrueColor = false;
  std::string OperatorId;

  // --- state (read by the window and by tests) -------------------------------------
  std::uint8_t SessionState() const { return sessionState_; }
  int SessionMode() const { return sessionMode_; }
  void SetSessionMode(int mode) { sessionMode_ = mode; }
  bool Presenting() const { return presenting_; }
  void SetPresenting(bool presenting) { presenting_ = presenting; }
  const std::string& SessionId() const { return sessionId_; }
  std::int64_t SessionNumber() const { return sessionNumber_; }
  bool RemoteControlOn() const { return remoteControlOn_; }
  PartnerControl PartnerControlState() const { return partnerControl_; }
  bool Ending() const { return ending_; }
  bool IsPartnerSide() const { return partnerSide_; }
  std::int32_t PartnerWidth() const { return partnerWidth_; }
  std::int32_t PartnerStripHeight() const { return partnerStripHeight_; }
  bool TimerActive() const { return timer_.isActive(); }
  // The communication loop turns: its timer runs, or a turn waits for its answer.
  bool LoopRunning() const { return timer_.isActive() || tickSlot_.Running(); }
  int TimerInterval() const { return timer_.interval(); }
  bool Online() const { return online_; }
  // The users were told that the relay server does not answer, or that the partner is
  // away; both go when answers and the partner are back.
  bool ServerInterrupted() const { return serverInterrupted_; }
  bool PartnerInterrupted() const { return partnerAwayTold_; }
  bool FileDownloadRunning() const { return fileDownloadRunning_; }
  // The saved bounds of the sizeable window (-1 each until first saved).
  WindowBounds SavedBounds() const { return savedBounds_; }
  void SetOwnSnapshotSent() { ownSnapshotSent_ = true; }
  // The own snapshot did not reach the relay: the next one the partner sends is shown.
  void ForgetOwnSnapshot() { ownSnapshotSent_ = ownSnapshotSeen_ = false; }

  // --- session start -------------------------------------------------------------
  struct ConnectRequest {
    std::string OperatorText;  // the operator's code, else its display name, or the host
    bool OperatorSelected = false;
    std::string ConferenceSessionId = "-1";
  };
  // Starts everything from the room request up to state Waiting, inside one error trap: a
  // failure shows the connection error box and closes the window (the program ends).
  // Returns at once; StartFinished tells the outcome. A start that runs is not started
  // again (false).
  bool ConnectSession(const ConnectRequest& request);
  // The partner's start: joins the room with the code and takes the opposite direction.
  // `conference`: the code is a web conference's access code; the participant is given
  // a free room of that conference.
  bool JoinSession(const std::string& joinCode, const std::string& partnerName, bool conference = false);
  // The host agent's start: the server has joined this side to a room already (the ticket
  // of its agent call); the session goes on like a partner's joined by code.
  bool JoinGrantedRoom(const JoinAnswer& ticket);
  // An unattended host: nobody is there to release remote control, so the presenting side
  // starts with the partner's input allowed.
  bool UnattendedHost = false;
  bool StartRunning() const { return startSlot_.Running(); }
  // True while a direction switch (own or followed) is in progress.
  bool SwitchRunning() const { return busy_; }

  // --- during a session ------------------------------------------------------------
  void Tick();                                // one turn of the communication loop
  void SwitchDirection();                     // btWechsOnlFensterClick
  void ToggleRemoteControl(bool fromButton);  // btFernstKontr1Click
  void ScrollLockChanged(bool scrollLockOn);  // VrHotKeyChange
  void EndSession();
  // A close request: true when the window may close now (state Idle); otherwise the
  // session is ended, the close is refused, and the window is closed as soon as the room
  // is closed (the window bounds the wait itself).
  bool CloseRequested();
  // The file download finished (the transfer's completion callback).
  void FileDownloadFinished();

  // --- hooks of the live channels ----------------------------------------------------
  // The viewing side's five threads: created once, then resumed.
  void StartViewerChannels();
  // The presenting side's scanner and five threads.
  void StartPresenterChannels();
  // Pauses the set of the current direction.
  void PauseChannels();
  // Gives the click receiver the window's bounds, inside which it does not click.
  void PassWindowRectToClicks();
  // Blocks the pointer, click and key receivers exactly when remote control is off.
  void ApplyRemoteControlToReceivers();
  void ShowPartnerControl(PartnerControl state);
  void FollowPartnerControl(const std::string& presenterState);
  // Entries of the screen-part queue (the backlog display adds them); 0 without channels.
  std::size_t PartQueueCount() const { return hooks_.PartQueueCount ? hooks_.PartQueueCount() : 0; }
  // Replaces the hooks' bodies for tests and for the channel layer.
  struct ChannelHooks {
    std::function<void()> StartViewer, StartPresenter;
    std::function<void(bool presentingSet)> Pause;
    std::function<void()> PassWindowRect, RemoteControl, StartFileDownload;
    // Direct mode: the screen-part and cursor-shape receivers start at once, idle.
    std::function<void()> StartDirectReceiver;
    // Screen parts waiting to be sent.
    std::function<std::size_t()> PartQueueCount;
    // The viewing side asks for a complete screen (status position 17): the scanner sends
    // every strip whole.
    std::function<void()> SendCompleteScreen;
  };
  void SetChannelHooks(ChannelHooks hooks) { hooks_ = std::move(hooks); }
  // File transfer: the download start when the status announces a file, and the offer of
  // this side's files when the other side asks for them (file position "2").
  struct FileTransferHooks {
    std::function<void()> StartDownload, OfferFiles;
  };
  void SetFileTransferHooks(FileTransferHooks hooks) { fileHooks_ = std::move(hooks); }
  // The web conference's steps, run at the end of every tick while ConferenceFlag is set.
  using ConferenceStep = std::function<UiTask<>(protocol::StatusFields)>;
  void SetConferenceStep(ConferenceStep step) { conferenceStep_ = std::move(step); }

  // --- fast channel and direct mode ------------------------------------------------------
  // Where the direct listener hands pushed records (set before a session starts).
  void SetDirectReceivers(DirectReceivers* receivers);
  // Opens the listener on the first free port of 60773-60782; DirectPort is -1 without.
  UiTask<> OpenDirectListener();
  // Ends the listener and its connections (before the receivers it calls go).
  void CloseDirectListener();
  const TDirectListener* DirectListener() const { return directListener_.get(); }
  bool FastClientConnected() const { return tcpClient_->Connected(); }

 signals:
  // The end of ConnectSession or JoinSession: true when the session waits for its partner.
  void StartFinished(bool started);
  // JoinSession was refused because the server does not know the code; the partner was
  // told so and may type the code again. StartFinished(false) follows.
  void JoinCodeRefused();
  // The session ended without this side ending it (the partner ended it, the partner was
  // away too long, the relay server lost the room) and the window is ready for a new one:
  // the room is closed, the state is idle, nothing of the old session is left.
  void ReturnedToStart();
  void SessionStateChanged(int state);
  void DirectionChanged(bool presenting);
  void RemoteControlChanged(bool on);

 private:
  void SetState(std::uint8_t state);
  void ShowOnline();
  void ShowOffline();
  void StartLoop();
  void ReturnToStart();
  void NoAnswer();
  void AnswerArrived();
  void PartnerAway();
  void PartnerBack();
  void RestartTimer();
  UiTask<> TestServer();
  UiTask<> ConnectSequence(ConnectRequest request);
  // `join` runs on a worker with the relay as the connection test left it; `conference`
  // tells which refusals of the server are typing errors the user may correct.
  UiTask<> JoinSequence(std::function<JoinAnswer(const RelayEndpoint&)> join, bool conference);
  UiTask<> TickSequence();
  UiTask<bool> TickBody();  // true: close the window
  UiTask<> GoLiveViewing(TPartnerScreen screen);
  UiTask<> GoLivePresenting();
  void StartPresentingSide();
  void StartFileDownload();
  UiTask<> SwitchSequence();
  UiTask<> FollowDirection(bool nowPresenting);
  void TakeViewingWhileWaiting();
  UiTask<TPartnerScreen> WaitForPartnerScreen();
  void BeginEnd();
  UiTask<> CloseRoom();
  void PauseSet(bool presentingSet);
  UiTask<> WaitForOpenBoxes();
  void FailStart(const std::string& message);
  FastProbeView SessionProbeView();
  FastProbeTimings SessionProbeTimings() const;

  SessionView& view_;
  SessionTimings timings_;
  QTimer timer_;  // TimHauptKomm
  std::string server_, port_, fastPort_ = "443";

  std::uint8_t sessionState_ = kSessionIdle;
  int sessionMode_ = kModeSupport;
  bool presenting_ = false;
  std::string sessionId_;
  std::int64_t sessionNumber_ = 0;
  bool remoteControlOn_ = false;
  PartnerControl partnerControl_ = PartnerControl::None;
  bool ending_ = false;
  // Why a session ended that this side did not end.
  enum class OtherEnd { None, PartnerEnded, PartnerLost, RoomLost };
  OtherEnd otherEnd_ = OtherEnd::None;
  QElapsedTimer lastAnswer_;        // since the last answer of the relay server
  bool answerMissed_ = false;       // a poll failed since the last answer
  bool serverInterrupted_ = false;  // the users were told that the server does not answer
  QElapsedTimer partnerAwaySince_;  // valid while the server counts the partner as gone
  bool partnerAwayTold_ = false;    // the users were told that the partner is away
  bool partnerSide_ = false;
  bool online_ = false;
  int reportTick_ = 0;
  std::int32_t partnerWidth_ = 0;
  std::int32_t partnerStripHeight_ = 0;
  bool ownSnapshotSent_ = false;
  bool ownSnapshotSeen_ = false;
  int indicatorFrame_ = 0;
  bool boundsSkipOnce_ = false;
  WindowBounds savedBounds_{-1, -1, -1, -1};
  bool fileDownloadRunning_ = false;
  int endingSilentTicks_ = 0;
  bool busy_ = false;         // a direction switch is in progress: ticks wait
  bool closeWanted_ = false;  // the window asked to close: it closes once the room is closed
  ChannelHooks hooks_;
  FileTransferHooks fileHooks_;
  ConferenceStep conferenceStep_;
  DirectReceivers* directReceivers_ = nullptr;
  std::unique_ptr<TDirectListener> directListener_;  // TCPServer
  // TCPClient; shared with the worker that connects it, which may outlive a closing console.
  std::shared_ptr<TTcpClient> tcpClient_ = std::make_shared<TTcpClient>();
  // Declared last: destroyed first, so no sequence resumes into a half-destroyed object.
  SequenceSlot startSlot_, tickSlot_, switchSlot_, endSlot_;
  TaskScope scope_;
};

}  // namespace qep
