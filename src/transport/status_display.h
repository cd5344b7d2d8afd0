// How the relay transport reaches the user interface without depending on widgets: a
// status label, the two connection indicator images, and the event pump that lets the
// window system breathe (pending events, the busy cursor) while the connection test
// waits on the main thread. The user interface implements these small interfaces over its
// controls; the transport only holds references it was given and never owns them.
#pragma once

#include <string>

namespace qep {

class LabelControl {
 public:
  virtual ~LabelControl() = default;
  virtual void SetCaption(const std::string& text) = 0;  // UTF-8
  virtual void SetHint(const std::string& /*text*/) {}
  virtual void SetShowHint(bool /*show*/) {}
};

class ImageControl {
 public:
  virtual ~ImageControl() = default;
  virtual bool IsVisible() const = 0;
  virtual void SetVisible(bool visible) = 0;
};

class UiEventPump {
 public:
  virtual ~UiEventPump() = default;
  virtual void ProcessPendingEvents() = 0;
  virtual void SetBusyCursor(bool busy) = 0;
};

// The pump of the main thread, installed once by the program (none in tests without a
// user interface). Only the main thread calls through it.
void SetUiEventPump(UiEventPump* pump);
UiEventPump* CurrentUiEventPump();

}  // namespace qep
