// The logging category of session recording and playback.
#pragma once

#include <string_view>

namespace qep::logcat {
inline constexpr std::string_view kRecording = "qep.recording";
}  // namespace qep::logcat
