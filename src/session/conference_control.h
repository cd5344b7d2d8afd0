// TConferenceControl: the web conference's part of every console process on the
// operator's desktop. The operator's console serves participant 1 and starts one more copy
// of itself per further participant; each copy holds its own room, channels and loop and
// presents the same desktop. The processes coordinate through single values of the
// settings store that one process writes and the others poll on the ticks of their
// communication loop:
//
//   MultiPresModus             "False": the conference is over, every process ends its session
//   IdHauptKanKonf             the enciphered identifier of a room of the conference, for
//                              the room requests of participant processes
//   LaufendeTeilnNrWebKonf     the number of the participant process last started
//   StatusInteraktivAlleTeiln  "0" all participants may steer, "1" none, "-1" one chose itself
//   DatTransAnAlleTeiln        seconds since midnight of the last "send files to all"
//   SchirmWebkonfVollstSenden  "0": processes whose scanner runs send complete screens
//                              for 10 seconds (a participant asked for one)
//   OptWebKonfGerBandbr        the low-bandwidth choice, for every process
//
// The session control calls Tick with each status while the conference flag is set. The
// operator's menu actions write the switches here. Everything runs on the UI thread; the
// participant name is asked for on a relay worker.
#pragma once

#include <functional>
#include <string>

#include "protocol/status.h"
#include "session/ui_task.h"

namespace qep {

class TSessionControl;

// What the conference shows in its window.
class ConferenceView {
 public:
  virtual ~ConferenceView() = default;
  virtual void SetApplicationTitle(const std::string& title) = 0;
  // The participant's name is known: `title` ("3.Anna") becomes the hint of the
  // participant panel, the name is appended to the conference item's caption.
  virtual void ShowParticipantName(const std::string& title, const std::string& name) = 0;
  virtual void ShowLowBandwidth(bool on) = 0;
  virtual bool AllInteractiveChecked() const = 0;
  virtual void SetAllInteractiveChecked(bool checked) = 0;
  // The action of the file button: sends the files on the clipboard to this process's
  // participant.
  virtual void StartFileUpload() = 0;
};

// The screen scanner of this process, as the conference steps need it.
struct ConferenceScreenHooks {
  std::function<bool()> ScannerExists;
  std::function<bool()> ScannerRunning;
  std::function<void()> SendCompleteScreen;
  std::function<void(bool)> SetLowBandwidth;
};

// The title of a participant process while its session runs: "*" while its scanner runs,
// the participant number, ".", "+" while its participant may steer ("-" otherwise) and
// the participant's name ("*3.-Anna").
std::string ParticipantTitle(bool scannerRunning, int participantNumber, bool remoteControlOn,
                             const std::string& participantName);

class TConferenceControl {
 public:
  TConferenceControl(TSessionControl& session, ConferenceView& view);

  void SetScreenHooks(ConferenceScreenHooks hooks) { screen_ = std::move(hooks); }
  // Seconds since midnight; tests set their own clock.
  void SetClock(std::function<int()> secondsNow) { secondsNow_ = std::move(secondsNow); }

  // The conference steps of one tick of the communication loop.
  UiTask<> Tick(protocol::StatusFields fields);

  // --- the operator's menu ----------------------------------------------------------------
  // The next participant number to invite: one above LaufendeTeilnNrWebKonf (10 when it
  // is missing or not a number), written back as the number started.
  int NextParticipantNumber();
  void SendFilesToAll();
  // Inverts the item's check mark and tells every process.
  void ToggleAllInteractive();
  void CloseForAll();

  const std::string& ParticipantName() const { return participantName_; }
  int ConferencePollTick() const { return pollTick_; }
  int LastFileSignal() const { return lastFileSignal_; }

 private:
  bool ScannerExists() const { return screen_.ScannerExists && screen_.ScannerExists(); }
  bool ScannerRunning() const { return screen_.ScannerRunning && screen_.ScannerRunning(); }
  void SendCompleteScreen();
  void FollowInteractiveSwitch();
  void FollowFileSignal();
  void FollowFullScreenRequest();

  TSessionControl& session_;
  ConferenceView& view_;
  ConferenceScreenHooks screen_;
  std::function<int()> secondsNow_;
  std::string participantName_;
  int pollTick_ = 0;  // ConferencePollTick
  int lastFileSignal_ = -2;  // LastFileSignal
  int fullScreenSince_ = -1;     // FullScreenSince; -1 while no request is served
  bool closedForAll_ = false;  // this process has acted on the end of the conference
};

}  // namespace qep
