#include "xvfb_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "wait.h"

namespace qep::test {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, int depth) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  for (int n = 40 + int(getpid() % 300); n < 1000; n += 7) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (Exists("/tmp/.X" + std::to_string(n) + "-lock") || Exists(socket)) continue;
    const std::string name = ":" + std::to_string(n);
    auto process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        Environment{}, "/dev/null");
    // A server that lost the race for this display number ends at once; try the next one.
    const bool up = PollUntil(
        [&] { return !process->Running() || (Exists(socket) && RunWithDisplay(name, {"xdpyinfo"}) == 0); },
        std::chrono::seconds(15), std::chrono::milliseconds(50));
    if (up && process->Running()) {
      process_ = std::move(process);
      name_ = name;
      return;
    }
  }
  throw std::runtime_error("could not start Xvfb on any free display");
}

XvfbServer::~XvfbServer() = default;

WindowManager::WindowManager(const std::string& display) {
  // openbox's own configuration would come from the user's home; the defaults are meant.
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                            Environment{{"DISPLAY", display}, {"XDG_CONFIG_HOME", "/nonexistent"}},
                                            "/dev/null");
  // A manager that runs has set the root window's check property (EWMH).
  const bool up = PollUntil(
      [&] {
        return !process_->Running() ||
               RunWithDisplay(display,
                              {"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}) == 0;
      },
      std::chrono::seconds(15), std::chrono::milliseconds(50));
  if (!up || !process_->Running()) throw std::runtime_error("could not start openbox on " + display);
}

WindowManager::~WindowManager() = default;

int RunWithDisplay(const std::string& display, const std::vector<std::string>& argv, const std::string* input) {
  int fds[2] = {-1, -1};
  // Close-on-exec, so the child does not hold the write end open and wait for itself.
  if (input != nullptr && pipe2(fds, O_CLOEXEC) != 0) return -1;
  try {
    ChildProcess child(argv, Environment{{"DISPLAY", display}}, "/dev/null", fds[0]);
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
    return child.Wait();
  } catch (const std::runtime_error&) {
    // No process could be made: the caller sees it as a program that did not run.
    if (input != nullptr) {
      close(fds[0]);
      close(fds[1]);
    }
    return -1;
  }
}

}  // namespace qep::test
