// A private X server for tests: starts Xvfb on a free display number, waits until it
// accepts connections, and stops it again. Tests talk to it by its display name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace qep::test {

class XvfbServer {
 public:
  // Raises std::runtime_error when no Xvfb could be started.
  XvfbServer(int width, int height, int depth = 24);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& Display() const { return name_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  std::string name_;
};

// A window manager (openbox) on a private X server, as a user's desktop has one: windows
// get frames, are placed and focused by it, and a window's state changes go through it.
// The constructor returns once the manager has taken the screen; raises
// std::runtime_error when it could not start.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  std::unique_ptr<ChildProcess> process_;
};

// Runs a program with arguments and DISPLAY set; returns its exit status (-1 when it
// could not run). Standard input gets `input` when given.
int RunWithDisplay(const std::string& display, const std::vector<std::string>& argv,
                   const std::string* input = nullptr);

}  // namespace qep::test
