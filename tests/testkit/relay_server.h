// The real relay server for tests: the built qepserver as a child process on free
// loopback ports (HTTP and fast port), with a database of its own in a temporary folder,
// the operators a test asks for, and its log in a file there. The constructor returns
// when the server answers on its HTTP port; the destructor stops it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

namespace qep::test {

struct RelayOptions {
  unsigned short fastPort = 0;         // 0: a free one; the server runs on without it when taken
  std::string logLevel = "off";        // empty: none on the command line (a config file's counts)
  std::vector<std::string> arguments;  // further options, e.g. {"--gone-after-ms", "20000"}
};

class RelayServer {
 public:
  // Operators are "name" or "name@code". Raises std::runtime_error when an operator cannot
  // be added or the server does not answer.
  explicit RelayServer(const std::vector<std::string>& operators = {}, const RelayOptions& options = {});
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  unsigned short HttpPort() const { return http_; }
  std::string HttpPortText() const { return std::to_string(http_); }
  // 0 when the server could not bind its fast port.
  unsigned short FastPort() const { return fast_; }
  std::string FastPortText() const { return std::to_string(fast_); }
  std::string BaseUrl() const { return "http://127.0.0.1:" + HttpPortText(); }
  // The port of /healthz and /metrics (loopback); 0 when it could not be bound.
  unsigned short AdminPort() const { return admin_; }
  std::string AdminUrl() const { return "http://127.0.0.1:" + std::to_string(admin_); }
  const std::filesystem::path& Database() const { return database_; }
  std::string Log() const;  // what the server wrote to stdout and stderr

  // Stops and continues the process (SIGSTOP/SIGCONT): a server that holds connections
  // open but does not answer.
  void Pause();
  void Resume();
  // Kills the process (SIGKILL): a server that is gone, with every room it held. Start
  // brings a new one up on the same ports and database, without the rooms.
  void Kill();
  void Start();
  void Signal(int signal);
  // Sends the signal and waits for the end: the exit code, -1 when it still runs then.
  int Stop(int signal, std::chrono::milliseconds timeout);
  // The server's process (to read its memory use from /proc).
  pid_t Pid() const { return process_->Pid(); }

 private:
  void Launch(unsigned short httpPort, unsigned short fastPort);

  RelayOptions options_;
  TempFolder folder_{"qep-relay"};
  std::filesystem::path database_, log_;
  unsigned short http_ = 0, fast_ = 0, admin_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// Where the built qepserver lies.
const char* QepServerProgram();

}  // namespace qep::test
