#include "platform/backend/platform_factory.h"

#include <mutex>
#include <utility>

#include "platform/x11/x11_input.h"
#include "platform/x11/x11_screen_capture.h"

namespace qep {

namespace {

// The X11 back-end: every service opens its own connection to $DISPLAY.
class X11Platform final : public PlatformServices {
 public:
  std::unique_ptr<ScreenCapture> MakeScreenCapture() override { return MakeX11ScreenCapture(); }
  std::unique_ptr<InputInjector> MakeInputInjector() override { return MakeX11InputInjector(); }
  std::unique_ptr<CursorSource> MakeCursorSource() override { return MakeX11CursorSource(); }
  std::unique_ptr<KeyboardState> MakeKeyboardState() override { return MakeX11KeyboardState(); }
};

std::mutex& PlatformMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<PlatformServices>& Current() {
  static std::unique_ptr<PlatformServices> current;
  return current;
}

}  // namespace

std::unique_ptr<PlatformServices> MakeNativePlatform() { return std::make_unique<X11Platform>(); }

PlatformServices& Platform() {
  std::lock_guard lock(PlatformMutex());
  if (!Current()) Current() = MakeNativePlatform();
  return *Current();
}

std::unique_ptr<PlatformServices> ReplacePlatform(std::unique_ptr<PlatformServices> services) {
  std::lock_guard lock(PlatformMutex());
  return std::exchange(Current(), std::move(services));
}

}  // namespace qep
