// The relay server's log: one line per event on stderr, with time, level and the text.
// Rooms, administration and errors are logged; live-channel traffic is not (it would
// drown everything else). Thread-safe; the level is set once at start and may be changed
// at any time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qep::relay {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, Off = 4 };

// "debug", "info", "warning", "error", "off"; throws std::invalid_argument otherwise.
LogLevel ParseLogLevel(std::string_view name);

void SetLogLevel(LogLevel level);
LogLevel CurrentLogLevel();
bool LogEnabled(LogLevel level);

// Writes one line when the level is enabled.
void Log(LogLevel level, std::string_view text);

// The text with control characters replaced by '?' and cut to `limit` bytes: for texts
// that arrive from the network, so no caller can forge log lines.
std::string Printable(std::string_view text, std::size_t limit = 120);

inline void LogDebug(std::string_view text) { Log(LogLevel::Debug, text); }
inline void LogInfo(std::string_view text) { Log(LogLevel::Info, text); }
inline void LogWarning(std::string_view text) { Log(LogLevel::Warning, text); }
inline void LogError(std::string_view text) { Log(LogLevel::Error, text); }

}  // namespace qep::relay
