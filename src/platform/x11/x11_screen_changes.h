// The X11 screen change source: XDamage on the root window, reported once per burst of
// drawing (DamageReportNonEmpty) and re-armed each time the scanner takes the change.
#pragma once

#include <memory>
#include <string>

#include "platform/services/screen_changes.h"

namespace qep {

// Raises SystemError when the display cannot be opened or offers no DAMAGE extension.
std::unique_ptr<ScreenChangeSource> MakeX11ScreenChangeSource(const std::string& display = {});

}  // namespace qep
