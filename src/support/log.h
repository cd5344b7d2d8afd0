// The console's one logging scheme for its libraries. Every module logs through Log()
// with the name of its category ("qep.transport", "qep.live", ...); the program routes
// the lines into Qt logging categories of the same names, so QT_LOGGING_RULES switches
// them on and off (see docs/console.md). Without a route (tools, tests) warnings and
// errors go to stderr and the rest is dropped.
//
// Problems that repeat on every turn of a loop (a relay that does not answer, a channel
// that fails each round) are logged through a RepeatedLog: the first time at once, then
// at most once per interval with the number of times it was left out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace qep {

enum class LogLevel { Debug, Info, Warning, Error };

// The categories of the console, one per layer that has something to say.
namespace logcat {
inline constexpr std::string_view kSupport = "qep.support";
inline constexpr std::string_view kPlatform = "qep.platform";
inline constexpr std::string_view kConfig = "qep.config";
inline constexpr std::string_view kScreen = "qep.screen";
inline constexpr std::string_view kTransport = "qep.transport";
inline constexpr std::string_view kLive = "qep.live";
inline constexpr std::string_view kTransfer = "qep.transfer";
inline constexpr std::string_view kSession = "qep.session";
inline constexpr std::string_view kUi = "qep.ui";
}  // namespace logcat

using LogSink = std::function<void(LogLevel level, std::string_view category, std::string_view message)>;

// Installs (or, with an empty function, removes) the process-wide route and returns the
// one it replaces. The sink is called from any thread and must be thread-safe.
LogSink SetLogSink(LogSink sink);

// Never throws: a line that cannot be written (no memory, a sink that fails) is lost and
// a fixed note goes to stderr instead, so Log() may be called in catch blocks and in
// noexcept functions.
void Log(LogLevel level, std::string_view category, std::string_view message) noexcept;
inline void LogDebug(std::string_view category, std::string_view message) noexcept {
  Log(LogLevel::Debug, category, message);
}
inline void LogInfo(std::string_view category, std::string_view message) noexcept {
  Log(LogLevel::Info, category, message);
}
inline void LogWarning(std::string_view category, std::string_view message) noexcept {
  Log(LogLevel::Warning, category, message);
}
inline void LogError(std::string_view category, std::string_view message) noexcept {
  Log(LogLevel::Error, category, message);
}

// "error", "warning", ... for the line written to stderr.
std::string_view LogLevelName(LogLevel level);

// One place in the code whose problem may repeat every turn. The first report is logged;
// the same text again within `interval` is only counted, and the next line that is
// logged says how many were left out. A different text is logged at once. Thread-safe.
class RepeatedLog {
 public:
  RepeatedLog(LogLevel level, std::string_view category,
              std::chrono::milliseconds interval = std::chrono::seconds(60));
  void Report(std::string_view message) noexcept;
  // Reports left out since the last logged line.
  std::uint64_t Suppressed() const;

 private:
  const LogLevel level_;
  const std::string category_;
  const std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;
  std::string last_;
  std::chrono::steady_clock::time_point lastLogged_{};
  std::uint64_t suppressed_ = 0;
};

}  // namespace qep
