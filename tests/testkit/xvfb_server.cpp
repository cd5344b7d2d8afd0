#include "xvfb_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace qep::test {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& display, int stdinFd) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  if (stdinFd >= 0) dup2(stdinFd, 0);
  const int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) {
    dup2(devnull, 1);
    dup2(devnull, 2);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, int depth) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  for (int n = 40 + int(getpid() % 300); n < 1000; n += 7) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (Exists("/tmp/.X" + std::to_string(n) + "-lock") || Exists(socket)) continue;
    const std::string name = ":" + std::to_string(n);
    const pid_t pid = Spawn({"Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, "", -1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    bool up = false, died = false;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        died = true;
        break;
      }
      if (Exists(socket) && RunWithDisplay(name, {"xdpyinfo"}) == 0) {
        up = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (up) {
      pid_ = pid;
      name_ = name;
      return;
    }
    if (!died) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  throw std::runtime_error("could not start Xvfb on any free display");
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

int RunWithDisplay(const std::string& display, const std::vector<std::string>& argv, const std::string* input) {
  int fds[2] = {-1, -1};
  // Close-on-exec, so the child does not hold the write end open and wait for itself.
  if (input != nullptr && pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = Spawn(argv, display, input != nullptr ? fds[0] : -1);
  if (pid < 0) return -1;
  if (input != nullptr) {
    close(fds[0]);
    std::size_t done = 0;
    while (done < input->size()) {
      const ssize_t n = write(fds[1], input->data() + done, input->size() - done);
      if (n <= 0) break;
      done += std::size_t(n);
    }
    close(fds[1]);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qep::test
