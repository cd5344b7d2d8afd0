/*
 * Gives the default way to press one key stroke: the modifiers wrap the key, nested. The PressKey
 * helpers fill in the extended flag and hand the stroke to the injector's PressStroke, which an
 * injector may override.
 */
#include "platform/services/input_injector.h"

#include "platform/services/key_table.h"

namespace qep {

bool IsExtendedByDefault(int virtualKey) {
  return virtualKey == vk::kCancel || (virtualKey >= vk::kPrior && virtualKey <= vk::kDown) ||
         virtualKey == vk::kInsert || virtualKey == vk::kDelete;
}

// Releasing in reverse order keeps every modifier held while the key is down.
void InputInjector::PressStroke(const KeyStroke& stroke) {
  const KeyModifiers& held = stroke.held;
  if (held.ctrl) KeyDown(vk::kControl, false);
  if (held.shift) KeyDown(vk::kShift, false);
  if (held.alt) KeyDown(vk::kMenu, false);
  KeyDown(stroke.code, stroke.extended);
  KeyUp(stroke.code, stroke.extended);
  if (held.alt) KeyUp(vk::kMenu, false);
  if (held.shift) KeyUp(vk::kShift, false);
  if (held.ctrl) KeyUp(vk::kControl, false);
}

void PressKey(InputInjector& injector, int virtualKey, KeyModifiers held, bool extended) {
  injector.PressStroke({virtualKey, extended, held});
}

// Without a flag, Home, for example, is pressed extended: the navigation key, not the keypad's.
void PressKey(InputInjector& injector, int virtualKey, KeyModifiers held) {
  PressKey(injector, virtualKey, held, IsExtendedByDefault(virtualKey));
}

}  // namespace qep
