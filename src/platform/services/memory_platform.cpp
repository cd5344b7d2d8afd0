/*
 * Implements the in-memory screen and the recording injector. The screen is one packed pixel
 * buffer of width times height, all zero at first, with a single primary monitor covering it. Fill
 * paints it and Capture copies a clipped rectangle into a frame buffer that is reused, so each
 * capture overwrites the pixels the previous frame pointed at. The injector turns each call into a
 * text line appended to events.
 */
#include "platform/services/memory_platform.h"

#include <algorithm>

#include "support/errors.h"

namespace qep {

MemoryScreenCapture::MemoryScreenCapture(int width, int height)
    : width_(width), height_(height), screen_(std::size_t(width) * std::size_t(height), 0) {
  monitors_.push_back(Monitor{"memory", {0, 0, width, height}, true});
}

ScreenRect MemoryScreenCapture::PrimaryScreen() { return PrimaryMonitor(monitors_)->bounds; }

ScreenRect MemoryScreenCapture::WindowBounds(WindowId window) {
  const auto it = windows_.find(window);
  return it == windows_.end() ? ScreenRect{} : it->second;
}

void MemoryScreenCapture::Fill(const ScreenRect& area, std::uint32_t rgb) {
  for (int y = std::max(area.y, 0); y < std::min(area.Bottom(), height_); ++y) {
    for (int x = std::max(area.x, 0); x < std::min(area.Right(), width_); ++x) {
      screen_[std::size_t(y) * std::size_t(width_) + std::size_t(x)] = rgb;
    }
  }
}

// Clips to the screen: on a 100x50 screen, area {90, 40, 20, 20} gives a 10x10 frame with a stride
// of 40 bytes. An area that is empty or wholly off screen throws and is not counted.
FrameView MemoryScreenCapture::Capture(const ScreenRect& area) {
  const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  const int x1 = std::min(area.Right(), width_), y1 = std::min(area.Bottom(), height_);
  if (x1 <= x0 || y1 <= y0) throw SystemError("capture area lies outside the screen");
  ++captures_;
  frame_.resize(std::size_t(x1 - x0) * std::size_t(y1 - y0));
  for (int y = y0; y < y1; ++y) {
    std::copy_n(screen_.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(width_) + std::size_t(x0)), x1 - x0,
                frame_.begin() + std::ptrdiff_t(std::size_t(y - y0) * std::size_t(x1 - x0)));
  }
  return {frame_.data(), x1 - x0, y1 - y0, std::size_t(x1 - x0) * 4};
}

// The window is ignored because no windows are drawn into this screen, so the copy is the primary
// monitor's bounds.
FrameView MemoryScreenCapture::CaptureWithout(WindowId) { return Capture(PrimaryScreen()); }

void RecordingInputInjector::SetPointerPosition(int x, int y) {
  x_ = x;
  y_ = y;
  events.push_back("move " + std::to_string(x) + " " + std::to_string(y));
}

void RecordingInputInjector::PointerPosition(int& x, int& y) {
  x = x_;
  y = y_;
}

// Any button other than Left is recorded as "right".
void RecordingInputInjector::ButtonDown(MouseButton b) {
  events.push_back(std::string("down ") + (b == MouseButton::Left ? "left" : "right"));
}

void RecordingInputInjector::ButtonUp(MouseButton b) {
  events.push_back(std::string("up ") + (b == MouseButton::Left ? "left" : "right"));
}

void RecordingInputInjector::KeyDown(int virtualKey, bool extended) {
  events.push_back("key down " + std::to_string(virtualKey) + (extended ? " ext" : ""));
}

void RecordingInputInjector::KeyUp(int virtualKey, bool extended) {
  events.push_back("key up " + std::to_string(virtualKey) + (extended ? " ext" : ""));
}

}  // namespace qep
