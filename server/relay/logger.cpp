/*
 * Writes timestamped log lines to stderr, filtered by a process-wide level. The level is held in
 * an atomic, so setting and reading it need no lock; only the write itself is serialized.
 */
#include "relay/logger.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace qep::relay {

namespace {

std::atomic<int> g_level{static_cast<int>(LogLevel::Info)};
std::mutex g_write_mutex;

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
    case LogLevel::Off:
      break;
  }
  return "off";
}

}  // namespace

LogLevel ParseLogLevel(std::string_view name) {
  if (name == "debug") return LogLevel::Debug;
  if (name == "info") return LogLevel::Info;
  if (name == "warning") return LogLevel::Warning;
  if (name == "error") return LogLevel::Error;
  if (name == "off") return LogLevel::Off;
  throw std::invalid_argument("unknown log level: " + std::string(name));
}

std::string Printable(std::string_view text, std::size_t limit) {
  // The text is cut to `limit` bytes first, then each control byte and DEL becomes '?'. Bytes from
  // 0x80 up pass unchanged.
  std::string out(text.substr(0, limit));
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) c = '?';
  }
  return out;
}

void SetLogLevel(LogLevel level) { g_level.store(static_cast<int>(level)); }

LogLevel CurrentLogLevel() { return static_cast<LogLevel>(g_level.load()); }

bool LogEnabled(LogLevel level) {
  // Levels are ordered by value. With the level at Info (1), Warning (2) passes and Debug (0) does
  // not; setting Off (4) silences everything, since Off itself is never written.
  return level != LogLevel::Off && static_cast<int>(level) >= g_level.load();
}

void Log(LogLevel level, std::string_view text) {
  if (!LogEnabled(level)) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The milliseconds within the current second: 12345 ms since the epoch gives 345.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  // The lock is held only for the write, so lines from concurrent threads do not interleave. %.*s
  // prints the view without needing a terminating NUL.
  std::lock_guard<std::mutex> lock(g_write_mutex);
  std::fprintf(stderr, "%s.%03dZ qepserver %s: %.*s\n", stamp, static_cast<int>(millis),
               LevelName(level), static_cast<int>(text.size()), text.data());
}

}  // namespace qep::relay
