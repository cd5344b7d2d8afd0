#include "support/log.h"

#include <cstdio>
#include <utility>

namespace qep {

namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

LogSink SetLogSink(LogSink sink) {
  std::lock_guard lock(SinkMutex());
  return std::exchange(Sink(), std::move(sink));
}

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "?";
}

void Log(LogLevel level, std::string_view category, std::string_view message) noexcept {
  try {
    LogSink sink;
    {
      std::lock_guard lock(SinkMutex());
      sink = Sink();
    }
    if (sink) {
      sink(level, category, message);
      return;
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "qep: a log line was lost: %s\n", failure.what());
    return;
  }
  if (level < LogLevel::Warning) return;
  std::fprintf(stderr, "%.*s: %.*s: %.*s\n", static_cast<int>(category.size()), category.data(),
               static_cast<int>(LogLevelName(level).size()), LogLevelName(level).data(),
               static_cast<int>(message.size()), message.data());
}

RepeatedLog::RepeatedLog(LogLevel level, std::string_view category, std::chrono::milliseconds interval)
    : level_(level), category_(category), interval_(interval) {}

void RepeatedLog::Report(std::string_view message) noexcept {
  std::string earlier;
  std::string line;
  try {
    std::lock_guard lock(mutex_);  // inside the try: the lock and the copies may throw
    const auto now = std::chrono::steady_clock::now();
    const bool same = !last_.empty() && message == last_;
    if (same && now - lastLogged_ < interval_) {
      ++suppressed_;
      return;
    }
    line = std::string(message);
    if (suppressed_ > 0) {
      const std::string count = " (" + std::to_string(suppressed_) + " more times)";
      if (same)
        line += count;
      else
        earlier = last_ + count;  // the count belongs to the earlier text
    }
    last_ = std::string(message);
    lastLogged_ = now;
    suppressed_ = 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "qep: a log line was lost: %s\n", failure.what());
    return;
  }
  // Logged outside the lock: the sink may take its own.
  if (!earlier.empty()) Log(level_, category_, earlier);
  Log(level_, category_, line);
}

std::uint64_t RepeatedLog::Suppressed() const {
  std::lock_guard lock(mutex_);
  return suppressed_;
}

}  // namespace qep
