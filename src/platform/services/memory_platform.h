// In-memory stand-ins for the platform services, for tests of the subsystems above them
// (scanner, channels) that run without a display: a screen whose pixels and monitors the
// test sets, an injector that records what it was told, a cursor the test shapes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/services/cursor_source.h"
#include "platform/services/input_injector.h"
#include "platform/services/keyboard_state.h"
#include "platform/services/screen_capture.h"

namespace qep {

class MemoryScreenCapture final : public ScreenCapture {
 public:
  MemoryScreenCapture(int width, int height);

  std::vector<Monitor> Monitors() override { return monitors_; }
  ScreenRect PrimaryScreen() override;
  ScreenRect WindowBounds(WindowId window) override;
  FrameView Capture(const ScreenRect& area) override;
  FrameView CaptureWithout(WindowId window) override;

  void SetMonitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }
  void SetWindowBounds(WindowId window, const ScreenRect& bounds) { windows_[window] = bounds; }
  void Fill(const ScreenRect& area, std::uint32_t rgb);
  int Captures() const { return captures_; }

 private:
  int width_, height_;
  std::vector<std::uint32_t> screen_;
  std::vector<std::uint32_t> frame_;
  std::vector<Monitor> monitors_;
  std::map<WindowId, ScreenRect> windows_;
  int captures_ = 0;
};

// Every call as a line: "move 10 20", "down left", "key down 65", "key up 37 ext".
class RecordingInputInjector final : public InputInjector {
 public:
  void SetPointerPosition(int x, int y) override;
  void PointerPosition(int& x, int& y) override;
  void ButtonDown(MouseButton button) override;
  void ButtonUp(MouseButton button) override;
  void KeyDown(int virtualKey, bool extended) override;
  void KeyUp(int virtualKey, bool extended) override;

  std::vector<std::string> events;

 private:
  int x_ = 0, y_ = 0;
};

class MemoryCursorSource final : public CursorSource {
 public:
  std::optional<CursorImage> Read() override { return cursor; }
  std::optional<CursorImage> cursor;
};

class MemoryKeyboardState final : public KeyboardState {
 public:
  bool ScrollLockOn() override { return scrollLock; }
  // Key codes stand for their keysyms here.
  std::optional<VirtualKey> VirtualKeyOfKeycode(std::uint32_t keycode) override {
    return VirtualKeyForKeysym(keycode);
  }
  bool scrollLock = false;
};

}  // namespace qep
