// Synthetic input on the presenting desktop: the pointer position, mouse buttons at the
// pointer's current position, and keys by Windows virtual-key code (the code the key
// channel carries). Keys are pressed by their physical key on the local keyboard layout,
// so the program under the pointer sees a real key stroke. One object per thread.
#pragma once

#include <cstdint>

namespace qep {

enum class MouseButton { Left, Right };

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
};

// Held modifiers of a key stroke.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// Virtual keys that are extended when the caller leaves the flag open: Cancel, Page Up,
// Page Down, End, Home, the arrows, Insert, Delete.
bool IsExtendedByDefault(int virtualKey);

// One complete key stroke: Ctrl, Shift, Alt down as held; the key down and up; the held
// modifiers up in reverse order.
void PressKey(InputInjector& injector, int virtualKey, KeyModifiers held, bool extended);
void PressKey(InputInjector& injector, int virtualKey, KeyModifiers held);

}  // namespace qep
