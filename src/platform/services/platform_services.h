// PlatformServices: everything the console asks of the window system, as one object that
// makes the services. Code above the platform layer never names a back-end; it asks the
// process-wide services (platform/backend/platform_factory.h) for a capture, an injector,
// a cursor source or the keyboard. Each call makes a new object with its own connection
// to the window system, so a worker thread that captures or injects makes its own. A
// service that cannot be made (no display) raises SystemError.
#pragma once

#include <memory>

#include "platform/services/cursor_source.h"
#include "platform/services/input_injector.h"
#include "platform/services/keyboard_state.h"
#include "platform/services/screen_capture.h"

namespace qep {

class PlatformServices {
 public:
  virtual ~PlatformServices() = default;
  virtual std::unique_ptr<ScreenCapture> MakeScreenCapture() = 0;
  virtual std::unique_ptr<InputInjector> MakeInputInjector() = 0;
  virtual std::unique_ptr<CursorSource> MakeCursorSource() = 0;
  virtual std::unique_ptr<KeyboardState> MakeKeyboardState() = 0;
};

}  // namespace qep
