#include "protocol/relay_url.h"

#include <chrono>
#include <ctime>

namespace qep::protocol {

std::int64_t MillisecondsSinceMidnight() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The tm structure has no sub-second field, so the milliseconds come from the epoch count; a
  // negative remainder, possible before the epoch, is corrected on the return.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays inside the day
  // Example: 13:05:07.250 local gives (13*3600 + 5*60 + 7) * 1000 + 250 = 47107250.
  return (static_cast<std::int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + second) * 1000 +
         (millis < 0 ? millis + 1000 : millis);
}

std::string CacheDefeatingSuffix() { return "/" + std::to_string(MillisecondsSinceMidnight()); }

std::string RelayUrl(std::string_view server, std::string_view port, std::string_view first, int code,
                     std::initializer_list<std::string_view> segments) {
  std::string url = "http://";
  // The code is written with std::to_string; no part of the URL is escaped.
  url.append(server).append(":").append(port).append("/").append(first).append("/").append(std::to_string(code));
  for (std::string_view segment : segments) url.append("/").append(segment);
  return url;
}

std::optional<RelayPath> ParseRelayPath(std::string_view target) {
  // Query and fragment are cut first, so a slash inside them never becomes a segment.
  const auto query = target.find_first_of("?#");
  if (query != std::string_view::npos) target = target.substr(0, query);
  if (target.empty() || target.front() != '/') return std::nullopt;
  target.remove_prefix(1);
  RelayPath path;
  std::size_t index = 0;
  for (;;) {
    const auto slash = target.find('/');
    const std::string_view piece = target.substr(0, slash);
    if (index == 0) {
      path.first.assign(piece);
    } else if (index == 1) {
      // Six digits at most keep code at 999999 or less, so code * 10 cannot overflow an int.
      if (piece.empty() || piece.size() > 6) return std::nullopt;
      int code = 0;
      for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        code = code * 10 + (c - '0');
      }
      path.code = code;
    } else if (path.segments.size() < kMaxPathSegments) {
      path.segments.emplace_back(piece);
    }
    ++index;
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  // Fewer than two pieces means there was no code: "/abc" ends with index 1 and gives nothing.
  if (index < 2) return std::nullopt;
  return path;
}

}  // namespace qep::protocol
