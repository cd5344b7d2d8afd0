// The platform factory: the one place that chooses the back-end of the window-system
// services. This build has one, X11 (the display named by $DISPLAY). Everything above
// src/platform/ gets its services from Platform(); tests that run without a display
// replace them with in-memory ones.
#pragma once

#include <memory>

#include "platform/services/platform_services.h"

namespace qep {

// The back-end of this build, new each call.
std::unique_ptr<PlatformServices> MakeNativePlatform();

// The process-wide services, made on first use with MakeNativePlatform(). Any thread.
PlatformServices& Platform();

// Replaces the process-wide services (nullptr: back to the native ones on next use) and
// returns the ones it replaced. For tests; nothing may be using the old ones.
std::unique_ptr<PlatformServices> ReplacePlatform(std::unique_ptr<PlatformServices> services);

}  // namespace qep
