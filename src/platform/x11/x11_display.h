// One connection to the X server, owned by the object that opened it. Each thread that
// captures, injects or reads the cursor opens its own. X protocol errors (a window that
// has just gone away, for instance) are recorded for the calling thread instead of ending
// the program.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace qep::x11 {

class Connection {
 public:
  // Opens the display named by `name`, or by $DISPLAY when it is empty. Raises
  // SystemError when no X server answers.
  explicit Connection(const std::string& name = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* get() const { return display_; }
  Window Root() const { return DefaultRootWindow(display_); }

  // Runs XSync and tells whether an X error arrived since the last call on this thread.
  bool SyncHadError();

 private:
  Display* display_ = nullptr;
};

}  // namespace qep::x11
