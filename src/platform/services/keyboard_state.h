// The local keyboard: the Scroll Lock switch that turns remote control on and off, and the
// code of a key the viewing user pressed. Used on the UI thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/services/key_table.h"

namespace qep {

class KeyboardState {
 public:
  virtual ~KeyboardState() = default;
  virtual bool ScrollLockOn() = 0;
  // The virtual-key code of a physical key as the window system numbers it (the native
  // scan code of a key event): its unshifted symbol looked up in the key table.
  virtual std::optional<VirtualKey> VirtualKeyOfKeycode(std::uint32_t keycode) = 0;
};

}  // namespace qep
