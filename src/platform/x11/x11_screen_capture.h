// Screen capture on X11: monitors from XRandR, copies of the root window through MIT
// shared memory (XShmGetImage), or through XGetImage where shared memory is not offered
// (a remote display) or not wanted.
#pragma once

#include <memory>
#include <string>

#include "platform/services/screen_capture.h"

namespace qep {

struct X11CaptureOptions {
  std::string display;  // empty: $DISPLAY
  bool useSharedMemory = true;
};

std::unique_ptr<ScreenCapture> MakeX11ScreenCapture(const X11CaptureOptions& options = {});

}  // namespace qep
