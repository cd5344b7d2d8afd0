// Synthetic input on the presenting desktop: the pointer position, mouse buttons at the
// pointer's current position, and keys by Windows virtual-key code (the code the key
// channel carries). Keys are pressed by their physical key on the local keyboard layout,
// so the program under the pointer sees a real key stroke. One object per thread.
#pragma once

#include <cstdint>

namespace qep {

enum class MouseButton { Left, Right };

// Held modifiers of a key stroke.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool operator==(const KeyModifiers&) const = default;
};

// A key stroke as the key channel carries it.
struct KeyStroke {
  int code = 0;
  bool extended = false;
  KeyModifiers held;
  bool operator==(const KeyStroke&) const = default;
};

class InputInjector {
 public:
  virtual ~InputInjector() = default;
  virtual void SetPointerPosition(int x, int y) = 0;
  virtual void PointerPosition(int& x, int& y) = 0;
  virtual void ButtonDown(MouseButton button) = 0;
  virtual void ButtonUp(MouseButton button) = 0;
  // A key event for a virtual-key code; `extended` picks the navigation block's key over
  // the keypad's (and the right Ctrl/Alt, the keypad's Enter). Unknown codes are ignored.
  virtual void KeyDown(int virtualKey, bool extended) = 0;
  virtual void KeyUp(int virtualKey, bool extended) = 0;
  // One complete key stroke. By default: Ctrl, Shift, Alt down as held; the key down and
  // up; the held modifiers up in reverse order. A desktop with a keyboard layout of its
  // own types the character the stroke stands for instead (key_table.h, reference keys).
  virtual void PressStroke(const KeyStroke& stroke);
};

// Virtual keys that are extended when the caller leaves the flag open: Cancel, Page Up,
// Page Down, End, Home, the arrows, Insert, Delete.
bool IsExtendedByDefault(int virtualKey);

// One complete key stroke through the injector's PressStroke.
void PressKey(InputInjector& injector, int virtualKey, KeyModifiers held, bool extended);
void PressKey(InputInjector& injector, int virtualKey, KeyModifiers held);

}  // namespace qep
