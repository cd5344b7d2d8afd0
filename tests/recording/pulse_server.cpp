/*
 * Starts a pulseaudio process of its own in a temporary folder, listening on a unix socket there,
 * with a null sink and a 1 kHz sine source loaded. The constructor polls with pactl until the
 * server answers, makes both devices the defaults, and then exports PULSE_SERVER for this process;
 * the destructor only removes that variable. RecordSinkTo starts parec on the null sink's monitor
 * with the same environment, so it reaches the same server.
 */
#include "pulse_server.h"

#include <cstdlib>
#include <stdexcept>

#include "wait.h"

namespace qep::test {

namespace {

// HOME and both runtime folders point into the temp folder, so the server, pactl and parec share
// one private setup rather than the user's.
Environment PulseEnvironment(const std::filesystem::path& folder, const std::string& address) {
  return {{"HOME", folder.string()},
          {"XDG_RUNTIME_DIR", (folder / "run").string()},
          {"PULSE_RUNTIME_PATH", (folder / "run").string()},
          {"PULSE_SERVER", address}};
}

}  // namespace

PulseServer::PulseServer() {
  const std::filesystem::path socket = folder_.Path() / "native";
  address_ = "unix:" + socket.string();
  std::filesystem::create_directories(folder_.Path() / "run");
  const Environment environment = PulseEnvironment(folder_.Path(), address_);
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                               "-L", "module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1",
                               "-L", "module-null-sink sink_name=qepnull", "-L",
                               "module-sine-source source_name=qeptone frequency=1000"},
      environment, folder_.Path() / "pulseaudio.log");
  const bool up = WaitUntil(
      [&] {
        // A server that has exited ends the wait at once, and the check after the wait tells that
        // case apart from a timeout.
        if (!server_->Running()) return true;
        return RunProgram({"pactl", "info"}, environment, folder_.Path() / "pactl.log") == 0;
      },
      20s, 100ms);
  if (!up || !server_->Running()) throw std::runtime_error("pulseaudio did not start (see its log)");
  for (const auto& command : {std::vector<std::string>{"pactl", "set-default-sink", "qepnull"},
                              std::vector<std::string>{"pactl", "set-default-source", "qeptone"}}) {
    if (RunProgram(command, environment, folder_.Path() / "pactl.log") != 0) {
      throw std::runtime_error("pulseaudio refused " + command[1]);
    }
  }
  ::setenv("PULSE_SERVER", address_.c_str(), 1);
}

PulseServer::~PulseServer() { ::unsetenv("PULSE_SERVER"); }

std::unique_ptr<ChildProcess> PulseServer::RecordSinkTo(const std::filesystem::path& raw) const {
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c",
                               "exec parec -d qepnull.monitor --format=s16le --rate=8000 --channels=1 --latency-msec=50 > '" +
                                   raw.string() + "'"},
      PulseEnvironment(folder_.Path(), address_), folder_.Path() / "parec.log");
}

}  // namespace qep::test
