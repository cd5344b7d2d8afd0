#include "session/conference_control.h"

#include <algorithm>
#include <utility>

#include "config/registry_settings.h"
#include "crypto/crypt_rijndael.h"
#include "session/session_control.h"
#include "session/session_status.h"
#include "support/log.h"
#include "support/utilities.h"
#include "transport/relay_commands.h"

namespace qep {

namespace {

constexpr int kSecondsPerDay = 24 * 3600;
// How long the processes send complete screens after a participant asked for one.
constexpr int kFullScreenSeconds = 10;
// The switches are read on every third tick once the participant's name is known.
constexpr int kSwitchTicks = 2;
// A name is shown in titles and captions; the server keeps 100 characters of it.
constexpr std::size_t kMaxNameLength = 100;
// Without a stored number the first invited participant is 11.
constexpr std::int64_t kInviteDefault = 10;

}  // namespace

std::string ParticipantTitle(bool scannerRunning, int participantNumber, bool remoteControlOn,
                             const std::string& participantName) {
  return std::string(scannerRunning ? "*" : "") + std::to_string(participantNumber) + "." +
         (remoteControlOn ? "+" : "-") + participantName;
}

TConferenceControl::TConferenceControl(TSessionControl& session, ConferenceView& view)
    : session_(session), view_(view), secondsNow_([] { return SecondsSinceMidnight(); }) {}

void TConferenceControl::SendCompleteScreen() {
  if (screen_.SendCompleteScreen) screen_.SendCompleteScreen();
}

UiTask<> TConferenceControl::Tick(protocol::StatusFields fields) {
  // A participant asked for the whole screen: this process sends it and asks the others
  // to send theirs for a while; participant processes take this room's identifier for
  // their room requests from now on.
  if (fields.FullScreenFlag == "0" && ScannerExists()) {
    SendCompleteScreen();
    WriteRegText("SchirmWebkonfVollstSenden", "0");
    WriteRegText("IdHauptKanKonf", EncryptToHex(session_.SessionId()));
  }

  if (participantName_.empty()) {
    pollTick_ = 0;  // the switches wait until the participant is known
    if (session_.SessionState() == kSessionLive) {
      auto nameQuery = [relay = session_.Relay(), id = session_.SessionId()] {
        return QueryParticipantName(relay, id);
      };
      std::string name = co_await OnWorker(std::move(nameQuery));
      if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
      if (!name.empty()) {
        participantName_ = name;
        const std::string title = std::to_string(session_.ParticipantNumber) + "." + name;
        view_.SetApplicationTitle(title);
        view_.ShowParticipantName(title, name);
      }
    }
  }

  const bool lowBandwidth = TextToBool(ReadRegText("OptWebKonfGerBandbr")).value_or(false);
  if (ScannerExists() && screen_.SetLowBandwidth) screen_.SetLowBandwidth(lowBandwidth);
  view_.ShowLowBandwidth(lowBandwidth);

  if (ReadRegText("MultiPresModus") == "False" && !closedForAll_) {
    closedForAll_ = true;
    LogInfo(logcat::kSession, "the conference was closed for all: this process ends its session");
    // Leaving first: once the session ends its room is closed, and a leave would find none.
    auto leave = [relay = session_.Relay(), id = session_.SessionId()] { LeaveSession(relay, id); };
    co_await OnWorker(std::move(leave));
    if (!session_.Ending()) session_.EndSession();
    view_.SetAllInteractiveChecked(true);
    ToggleAllInteractive();  // unchecks the item: nobody steers any more
  }

  if (++pollTick_ > kSwitchTicks) {
    FollowInteractiveSwitch();
    pollTick_ = 0;
    view_.SetApplicationTitle(ParticipantTitle(ScannerRunning(), session_.ParticipantNumber,
                                               session_.RemoteControlOn(), participantName_));
    if (session_.SessionState() == kSessionLive) FollowFileSignal();
    FollowFullScreenRequest();
  }
}

void TConferenceControl::FollowInteractiveSwitch() {
  const std::string state = ReadRegText("StatusInteraktivAlleTeiln");
  // "-1" (a participant chose for itself) and anything else change nothing.
  if (state != "0" && state != "1") return;
  const bool wanted = state == "0";
  if (session_.RemoteControlOn() != wanted) session_.ToggleRemoteControl(false);
  view_.SetAllInteractiveChecked(wanted);
}

void TConferenceControl::FollowFileSignal() {
  // Only a time the operator wrote is a signal: "-2" (written by every participant at its
  // start) and a missing or damaged value are none.
  const std::int64_t signal = NumberOr(ReadRegText("DatTransAnAlleTeiln"), -1);
  if (signal < 0 || signal >= kSecondsPerDay || signal == lastFileSignal_) return;
  lastFileSignal_ = static_cast<int>(signal);
  view_.StartFileUpload();
}

void TConferenceControl::FollowFullScreenRequest() {
  if (!ScannerRunning()) return;
  if (ReadRegText("SchirmWebkonfVollstSenden") != "0") {
    // Another process ended the request: the next one is timed from its own start, not
    // from this one's (which would end it at once).
    fullScreenSince_ = -1;
    return;
  }
  const int now = secondsNow_();
  if (fullScreenSince_ < 0) fullScreenSince_ = now;
  // Counted across midnight too: a request that started at 23:59:58 ends at 00:00:08.
  const int elapsed = ((now - fullScreenSince_) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  if (elapsed < kFullScreenSeconds) {
    SendCompleteScreen();
    return;
  }
  WriteRegText("SchirmWebkonfVollstSenden", "-1");
  fullScreenSince_ = -1;
}

int TConferenceControl::NextParticipantNumber() {
  const std::int64_t last = NumberOr(ReadRegText("LaufendeTeilnNrWebKonf"), kInviteDefault);
  const int next = static_cast<int>(std::clamp<std::int64_t>(last, 1, kMaxParticipantNumber - 1) + 1);
  WriteRegText("LaufendeTeilnNrWebKonf", std::to_string(next));
  return next;
}

void TConferenceControl::SendFilesToAll() {
  WriteRegText("DatTransAnAlleTeiln", std::to_string(secondsNow_()));
}

void TConferenceControl::ToggleAllInteractive() {
  const bool checked = !view_.AllInteractiveChecked();
  view_.SetAllInteractiveChecked(checked);
  WriteRegText("StatusInteraktivAlleTeiln", checked ? "0" : "1");
}

void TConferenceControl::CloseForAll() { WriteRegText("MultiPresModus", "False"); }

}  // namespace qep
