// Screen capture service: the monitors of the desktop, where a window is, and copies of a
// screen rectangle as 32-bit pixels (0x00RRGGBB, rows top-down). One object belongs to
// one thread; a thread that captures opens its own object. A captured frame stays valid
// until the next capture on the same object. Failures raise SystemError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/services/monitors.h"

namespace qep {

// Native window identifier of a top-level window (the X window id on X11); 0 for none.
using WindowId = std::uint64_t;

struct FrameView {
  const std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes from one row to the next
  std::uint32_t Pixel(int x, int y) const {
    return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(pixels) +
                                                  std::size_t(y) * stride)[x] &
           0x00FFFFFFu;
  }
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  virtual std::vector<Monitor> Monitors() = 0;
  // Size of the whole screen the primary monitor belongs to.
  virtual ScreenRect PrimaryScreen() = 0;
  // Bounds of a top-level window in screen coordinates (empty when it is unknown).
  virtual ScreenRect WindowBounds(WindowId window) = 0;
  // Copies the rectangle (clipped to the screen).
  virtual FrameView Capture(const ScreenRect& area) = 0;
  // Copies the primary screen with `window` taken off the screen for the moment of the
  // copy, so the picture shows what lies beneath it.
  virtual FrameView CaptureWithout(WindowId window) = 0;

  // The monitor that holds the window, or the nearest one when it is on none.
  Monitor MonitorOfWindow(WindowId window);
};

}  // namespace qep
