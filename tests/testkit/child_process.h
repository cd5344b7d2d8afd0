// Programs a test starts: a child process that is stopped (SIGTERM, then SIGKILL) when the
// object goes, and a program run to its end. The child may get extra environment
// variables, a file for its output and a descriptor as its standard input.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qep::test {

using Environment = std::map<std::string, std::string>;

class ChildProcess {
 public:
  // argv[0] is looked up on PATH when it has no slash; `environment` is set in the child on
  // top of ours; stdout and stderr go to `output` (empty: ours); `input` becomes its stdin
  // (-1: ours). Raises std::runtime_error when no process could be made; a program that
  // cannot be executed exits with 127.
  explicit ChildProcess(const std::vector<std::string>& argv, const Environment& environment = {},
                        const std::filesystem::path& output = {}, int input = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // The exit status, 128 + the signal's number when a signal ended it, -1 while it runs.
  int ExitCode() const { return exitCode_; }
  void Signal(int signal);
  // True when the process ended within the time (its exit code is then known).
  bool WaitForExit(std::chrono::milliseconds timeout);
  // Waits as long as it takes; the exit code.
  int Wait();

 private:
  void Reaped(int status);

  pid_t pid_ = -1;
  int exitCode_ = -1;
};

// Runs a program to its end; its exit code as ChildProcess::ExitCode gives it.
int RunProgram(const std::vector<std::string>& argv, const Environment& environment = {},
               const std::filesystem::path& output = {});

}  // namespace qep::test
