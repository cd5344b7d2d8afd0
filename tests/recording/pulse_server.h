// A private PulseAudio server for the sound tests: its own socket and runtime folder, a
// null sink "qepnull" (whose monitor hears what is played) and a sine source "qeptone" at
// 1 kHz as the microphone, both made the defaults. Programs find it through PULSE_SERVER,
// which the constructor sets for this process.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "child_process.h"
#include "temp_folder.h"

namespace qep::test {

class PulseServer {
 public:
  // Raises std::runtime_error when no server could be started (no pulseaudio program).
  PulseServer();
  ~PulseServer();
  const std::string& Address() const { return address_; }
  // Records what the null sink plays (8 kHz mono 16-bit) into a raw file until stopped.
  std::unique_ptr<ChildProcess> RecordSinkTo(const std::filesystem::path& raw) const;

 private:
  TempFolder folder_{"qep-pulse"};
  std::string address_;
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace qep::test
