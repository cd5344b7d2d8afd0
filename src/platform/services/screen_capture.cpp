/*
 * Finds the monitor of a window from its bounds.
 */
#include "platform/services/screen_capture.h"

#include "support/errors.h"

namespace qep {

Monitor ScreenCapture::MonitorOfWindow(WindowId window) {
  const std::vector<Monitor> monitors = Monitors();
  const ScreenRect bounds = WindowBounds(window);
  // Zero width marks an unknown window, which gets the primary monitor; an empty monitor list
  // raises SystemError.
  const Monitor* m = bounds.width > 0 ? MonitorForRect(monitors, bounds) : PrimaryMonitor(monitors);
  if (m == nullptr) throw SystemError("the display reports no monitor");
  return *m;
}

}  // namespace qep
