// Synthetic input, cursor reading and lock-key state on X11 (XTest, XFixes, XKB).
#pragma once

#include <memory>
#include <string>

#include "platform/services/cursor_source.h"
#include "platform/services/input_injector.h"
#include "platform/services/keyboard_state.h"

namespace qep {

// `display` empty: $DISPLAY. Each raises SystemError when the server lacks the extension.
std::unique_ptr<InputInjector> MakeX11InputInjector(const std::string& display = {});
std::unique_ptr<CursorSource> MakeX11CursorSource(const std::string& display = {});
std::unique_ptr<KeyboardState> MakeX11KeyboardState(const std::string& display = {});

}  // namespace qep
