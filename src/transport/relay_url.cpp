/*
 * Builds relay request URLs by plain concatenation and computes the local time of day in
 * milliseconds, which serves as a path suffix that differs from one request to the next.
 */
#include "transport/relay_url.h"

#include <chrono>
#include <ctime>

namespace qep {

std::int64_t MillisecondsSinceMidnight() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // The hours, minutes and seconds come from local time, but the milliseconds come from the epoch
  // count, because std::tm has no field below the second.
  localtime_r(&seconds, &local);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays inside the day
  // For 13:05:07.250 this gives (46800 + 300 + 7) * 1000 + 250 = 47107250; a negative remainder,
  // from a clock before the epoch, is shifted back into 0 to 999.
  return (static_cast<std::int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + second) * 1000 +
         (millis < 0 ? millis + 1000 : millis);
}

std::string CacheDefeatingSuffix() { return "/" + std::to_string(MillisecondsSinceMidnight()); }

std::string RelayUrl(std::string_view server, std::string_view port, std::string_view first, int code,
                     std::initializer_list<std::string_view> segments) {
  std::string url = "http://";
  url.append(server).append(":").append(port).append("/").append(first).append("/").append(
      std::to_string(code));
  // Segments are appended exactly as given, with no escaping.
  for (std::string_view segment : segments) url.append("/").append(segment);
  return url;
}

}  // namespace qep
