// Helpers of the console's window tests: the real qepserver as a child process on a free
// loopback port with a temporary database (which a test may pause and resume), console
// processes (a partner joining with --join, a second console) that write their boxes and
// states to an event log, and waiting with the event loop running. Every test gets its
// own settings folder and process-counter folder.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/message_box.h"

namespace qep::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A child process; SIGTERM then SIGKILL when the object goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t Pid() const { return pid_; }
  bool Running();
  int ExitCode() const { return exitCode_; }
  void Signal(int signal);

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

// The real relay server with short expiry times.
class Relay {
 public:
  explicit Relay(const std::vector<std::string>& operators);
  unsigned short Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  void Pause();
  void Resume();

 private:
  TempDir folder_;
  unsigned short port_ = 0;
  std::unique_ptr<Child> process_;
};

// A qepconsole process on the offscreen platform with its own event log.
class ConsoleProcess {
 public:
  ConsoleProcess(const std::vector<std::string>& arguments, const std::filesystem::path& runtimeDir);
  std::vector<std::string> LogLines() const;
  bool Logged(const std::string& line) const;
  bool Running() { return child_->Running(); }
  int ExitCode() const { return child_->ExitCode(); }
  void Terminate() { child_->Signal(15); }

 private:
  TempDir folder_;
  std::filesystem::path log_;
  std::unique_ptr<Child> child_;
};

// A port nobody listens on.
unsigned short FreePort();

// Runs the event loop until the condition holds or the time is up; the condition's value.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 15000);
// Runs the event loop for a while.
void Spin(int milliseconds);

// Makes sure a QApplication on the offscreen platform exists.
void EnsureApplication();

}  // namespace qep::test
