/*
 * Runs a program as a child of the test through fork and execvpe, with its argument and
 * environment arrays built before the fork. The exit code is cached in exitCode_, which stays -1
 * until waitpid reaps the child. Running does the non-blocking reaping, and Signal, WaitForExit
 * and the destructor go through it, so once the code is cached no signal is sent to that pid. The
 * destructor escalates from SIGTERM to SIGKILL after two seconds and reaps in the end.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "wait.h"

namespace qep::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& environment,
                           const std::filesystem::path& output, int input) {
  if (argv.empty()) throw std::runtime_error("a child process needs a program");
  // Everything the child needs is prepared before fork: after it, in a threaded test
  // program, only async-signal-safe calls are allowed (no setenv, no allocation).
  std::vector<char*> args;
  // The pointers stay valid because argv is neither changed nor destroyed before execvpe, which
  // takes non-const char pointers.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    // A variable's name is the text before its first '='. "PATH=/bin" is dropped when environment
    // has PATH, and the override is appended below instead.
    if (!environment.contains(variable.substr(0, variable.find('=')))) variables.push_back(variable);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Taken only after variables stops growing, so no pointer is invalidated by a reallocation.
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string outputPath = output.string();

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed for " + argv[0]);
  if (pid_ > 0) return;
  // Standard input is replaced only for input >= 0.
  if (input >= 0) ::dup2(input, 0);
  if (!outputPath.empty()) {
    // Appending lets several runs share one log file. When the file cannot be opened, the child
    // keeps our stdout and stderr.
    const int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
  }
  ::execvpe(args[0], args.data(), envp.data());
  ::_exit(127);
}

ChildProcess::~ChildProcess() {
  if (!Running()) return;
  // A stopped child (a paused relay server) must run again to act on SIGTERM.
  ::kill(pid_, SIGCONT);
  ::kill(pid_, SIGTERM);
  if (WaitForExit(std::chrono::seconds(2))) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // A blocking wait after SIGKILL, so no zombie is left behind.
  if (::waitpid(pid_, &status, 0) == pid_) Reaped(status);
}

void ChildProcess::Reaped(int status) {
  // Example: exit(3) gives 3, while death by SIGTERM (15) gives 143.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ChildProcess::Running() {
  // The code is already cached, or no process was ever started.
  if (exitCode_ != -1 || pid_ <= 0) return false;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  if (done == pid_) {
    Reaped(status);
  } else {
    exitCode_ = 128;  // not our child any more; nothing left to wait for
  }
  return false;
}

void ChildProcess::Signal(int signal) {
  if (Running()) ::kill(pid_, signal);
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  // Looks every 5 ms. Because Running reaps, a true result means exitCode_ is already set.
  return PollUntil([this] { return !Running(); }, timeout, std::chrono::milliseconds(5));
}

int ChildProcess::Wait() {
  if (Running()) {
    int status = 0;
    // If this blocking wait fails, exitCode_ stays -1 and that is returned.
    if (::waitpid(pid_, &status, 0) == pid_) Reaped(status);
  }
  return exitCode_;
}

int RunProgram(const std::vector<std::string>& argv, const Environment& environment,
               const std::filesystem::path& output) {
  ChildProcess child(argv, environment, output);
  // The child has exited by now, so its destructor finds it not running and sends no signal.
  return child.Wait();
}

}  // namespace qep::test
