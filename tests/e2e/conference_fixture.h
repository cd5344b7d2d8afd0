// A web conference between real processes on private X servers, for the end-to-end test
// and the conference benchmark: the operator's console in this process on the operator's
// desktop (it starts the participant processes of qepconsole itself), and participants
// (qepconsole --join-conference) each on a desktop of its own, with an event log each.
// Also the looks at the desktops both need: where a colour shows, and which console
// processes this process started.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "relay_server.h"
#include "temp_folder.h"

namespace qep {
class TFmMain;
class TLiveSession;
}  // namespace qep

namespace qep::test {

// Where a desktop shows a colour: the number of its pixels that match and their bounds.
struct ColourSpot {
  long count = 0;
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
ColourSpot FindColour(const std::string& display, bool (*matches)(unsigned long pixel));
// Colours after the viewer's reduction to 256 colours.
bool Yellowish(unsigned long pixel);
bool Blueish(unsigned long pixel);

// The qepconsole processes this process started itself and that still run.
std::vector<pid_t> LiveConsoleChildren();

class ConferenceRun {
 public:
  ConferenceRun(std::string operatorDisplay, std::vector<std::string> participantDisplays);
  ~ConferenceRun();

  // The operator's console on the quick waits, against `relay`, with the live channels.
  TFmMain& OpenOperatorConsole(const RelayServer& relay);
  // Chooses the conference and fills its dialog as the operator would; returns once the
  // dialog is confirmed.
  void SetUpConference(int participants, const std::string& accessCode);
  // Participant n (from 1) joins with the access code on its desktop; `port` replaces the
  // relay server's HTTP port (a forwarder in front of it, say).
  void StartParticipant(int n, const RelayServer& relay, const std::string& accessCode, std::string port = {});
  bool ParticipantLive(int n) const;
  ChildProcess& Participant(int n) { return *participants_.at(static_cast<std::size_t>(n - 1)); }
  const std::string& ParticipantDisplay(int n) const { return participantDisplays_.at(static_cast<std::size_t>(n - 1)); }
  const std::string& OperatorDisplay() const { return operatorDisplay_; }
  TFmMain& Window() { return *window_; }

 private:
  std::string operatorDisplay_;
  std::vector<std::string> participantDisplays_;
  TempFolder settings_, files_;
  std::filesystem::path plainProgram_;
  std::unique_ptr<TFmMain> window_;
  TLiveSession* live_ = nullptr;
  std::vector<std::unique_ptr<ChildProcess>> participants_;
  std::vector<std::filesystem::path> logs_;
};

}  // namespace qep::test
