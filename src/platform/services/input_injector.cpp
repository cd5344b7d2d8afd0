#include "platform/services/input_injector.h"

#include "platform/services/key_table.h"

namespace qep {

bool IsExtendedByDefault(int virtualKey) {
  return virtualKey == vk::kCancel || (virtualKey >= vk::kPrior && virtualKey <= vk::kDown) ||
         virtualKey == vk::kInsert || virtualKey == vk::kDelete;
}

void PressKey(InputInjector& injector, int virtualKey, KeyModifiers held, bool extended) {
  if (held.ctrl) injector.KeyDown(vk::kControl, false);
  if (held.shift) injector.KeyDown(vk::kShift, false);
  if (held.alt) injector.KeyDown(vk::kMenu, false);
  injector.KeyDown(virtualKey, extended);
  injector.KeyUp(virtualKey, extended);
  if (held.alt) injector.KeyUp(vk::kMenu, false);
  if (held.shift) injector.KeyUp(vk::kShift, false);
  if (held.ctrl) injector.KeyUp(vk::kControl, false);
}

void PressKey(InputInjector& injector, int virtualKey, KeyModifiers held) {
  PressKey(injector, virtualKey, held, IsExtendedByDefault(virtualKey));
}

}  // namespace qep
