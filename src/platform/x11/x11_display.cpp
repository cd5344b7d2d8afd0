#include "platform/x11/x11_display.h"

#include <mutex>

#include "support/errors.h"

namespace qep::x11 {

namespace {

thread_local int lastErrorCode = 0;

int RecordError(Display*, XErrorEvent* event) {
  lastErrorCode = event->error_code;
  return 0;
}

}  // namespace

Connection::Connection(const std::string& name) {
  static std::once_flag handlerInstalled;
  std::call_once(handlerInstalled, [] { XSetErrorHandler(RecordError); });
  display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display_ == nullptr) {
    throw SystemError("cannot open X display " + (name.empty() ? std::string("$DISPLAY") : name));
  }
}

Connection::~Connection() { XCloseDisplay(display_); }

bool Connection::SyncHadError() {
  XSync(display_, False);
  const bool had = lastErrorCode != 0;
  lastErrorCode = 0;
  return had;
}

}  // namespace qep::x11
