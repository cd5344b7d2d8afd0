#include "relay_server.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ports.h"
#include "wait.h"

namespace qep::test {

const char* QepServerProgram() { return QEPSERVER_PATH; }

RelayServer::RelayServer(const std::vector<std::string>& operators, const RelayOptions& options) {
  database_ = folder_ / "relay.db";
  log_ = folder_ / "relay.log";
  for (const std::string& entry : operators) {
    // An entry is "name@code": the part before the first '@' names the operator and the rest
    // becomes --code. Without an '@', the whole entry is the name and no code is passed.
    const std::size_t at = entry.find('@');
    std::vector<std::string> argv{QEPSERVER_PATH, "--db", database_.string(),
                                  "operator",     "add",  entry.substr(0, at)};
    if (at != std::string::npos) {
      argv.push_back("--code");
      argv.push_back(entry.substr(at + 1));
    }
    if (RunProgram(argv, {}, log_) != 0) throw std::runtime_error("qepserver operator add failed for " + entry);
  }
  // Stored before Launch, which reads the log level and extra arguments from it; Start reads them
  // again on a later launch.
  options_ = options;
  // HTTP port 0 lets the server choose its own port, which the port file then reports.
  Launch(0, options.fastPort);
}

void RelayServer::Launch(unsigned short httpPort, unsigned short fastPort) {
  const auto portFile = folder_ / "ports";
  // A file left by an earlier launch would otherwise be read as this launch's ports.
  std::filesystem::remove(portFile);
  std::vector<std::string> argv{QEPSERVER_PATH,
                                "--db",
                                database_.string(),
                                "--http-port",
                                std::to_string(httpPort),
                                "--fast-port",
                                std::to_string(fastPort),
                                "--listen",
                                "127.0.0.1",
                                "--port-file",
                                portFile.string(),
                                "--threads",
                                "2",
                                "--admin-port",
                                "0"};
  if (!options_.logLevel.empty()) {
    argv.push_back("--log-level");
    argv.push_back(options_.logLevel);
  }
  argv.insert(argv.end(), options_.arguments.begin(), options_.arguments.end());
  process_ = std::make_unique<ChildProcess>(argv, Environment{}, log_);
  // The server writes the port file once its ports are bound: the HTTP port, the fast port
  // and the admin port (0 when one could not be bound).
  const bool written = PollUntil(
      [&] {
        std::ifstream in(portFile);
        int http = 0, fast = -1, admin = -1;
        // Keeps polling until all three numbers parse. A server that has exited ends the poll
        // early, and the check below then fails, on http_ at first launch or on WaitForPort later.
        if (!(in >> http >> fast >> admin) || http <= 0 || fast < 0 || admin < 0) return !process_->Running();
        http_ = static_cast<unsigned short>(http);
        fast_ = static_cast<unsigned short>(fast);
        admin_ = static_cast<unsigned short>(admin);
        return true;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(10));
  // The server's log goes into the error, so a failed start shows why.
  if (!written || http_ == 0 || !WaitForPort(http_, std::chrono::seconds(5))) {
    throw std::runtime_error("qepserver did not start: " + Log());
  }
}

RelayServer::~RelayServer() = default;

std::string RelayServer::Log() const {
  std::ifstream in(log_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// True when every thread of the process has stopped: SIGSTOP reaches the threads one by
// one, and a thread still running could answer one more request.
bool AllThreadsStopped(pid_t pid) {
  // Linux lists one directory per thread here. In each stat line the state letter follows the ") "
  // after the command name, and rfind is used because the name itself may contain ')'.
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    if (state != 'T' && state != 't') return false;
  }
  // A process that is gone sets error, so it counts as not stopped.
  return !error;
}

}  // namespace

// Returns after at most five seconds even if some thread has not stopped yet.
void RelayServer::Pause() {
  process_->Signal(SIGSTOP);
  // A plain poll: running the event loop here would let the caller's own timers act first.
  PollUntil([this] { return AllThreadsStopped(process_->Pid()); }, std::chrono::seconds(5));
}
void RelayServer::Resume() { process_->Signal(SIGCONT); }

void RelayServer::Kill() {
  process_->Signal(SIGKILL);
  // Reaps the process, so a later Start sees it not running and launches again.
  process_->WaitForExit(std::chrono::seconds(5));
}

void RelayServer::Start() {
  if (process_->Running()) return;
  // Reuses the known HTTP and fast ports, so clients keep their addresses.
  Launch(http_, fast_);
}

void RelayServer::Signal(int signal) { process_->Signal(signal); }

int RelayServer::Stop(int signal, std::chrono::milliseconds timeout) {
  process_->Signal(signal);
  // -1 when the server is still running after the timeout; otherwise its code, such as 143 after
  // SIGTERM.
  return process_->WaitForExit(timeout) ? process_->ExitCode() : -1;
}

}  // namespace qep::test
