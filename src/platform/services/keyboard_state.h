// State of the keyboard's lock keys on this desktop (the Scroll Lock switch that turns
// remote control on and off). Read on the UI thread.
#pragma once

namespace qep {

class KeyboardState {
 public:
  virtual ~KeyboardState() = default;
  virtual bool ScrollLockOn() = 0;
};

}  // namespace qep
