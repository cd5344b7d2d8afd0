// The local keyboard: the Scroll Lock switch that turns remote control on and off, and the
// code of a key the viewing user pressed. Used on the UI thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/services/input_injector.h"
#include "platform/services/key_table.h"

namespace qep {

class KeyboardState {
 public:
  virtual ~KeyboardState() = default;
  virtual bool ScrollLockOn() = 0;
  // The virtual-key code of a physical key as the window system numbers it (the native
  // scan code of a key event): its unshifted symbol looked up in the key table.
  virtual std::optional<VirtualKey> VirtualKeyOfKeycode(std::uint32_t keycode) = 0;
  // The stroke to send for a key event: `keycode` and `nativeState` as the window system
  // gave them, `held` the modifiers the toolkit saw. A desktop that knows its layout names
  // the character typed by its reference key (AltGr becomes Ctrl+Alt, the keypad's digits
  // stay digits); by default the physical key's code with the toolkit's modifiers.
  virtual std::optional<KeyStroke> StrokeOfKeyEvent(std::uint32_t keycode, std::uint32_t nativeState,
                                                    KeyModifiers held) {
    (void)nativeState;
    const std::optional<VirtualKey> key = VirtualKeyOfKeycode(keycode);
    if (!key) return std::nullopt;
    return KeyStroke{key->code, key->extended, held};
  }
};

}  // namespace qep
