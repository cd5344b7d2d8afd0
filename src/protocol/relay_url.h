// The URL form of the relay protocol: http://server:port/first/code/segments..., and the
// cache-defeating suffix, "/" and the milliseconds since local midnight, that makes every
// request URL unique so that no cache between console and relay server answers in the
// server's place. The console builds URLs with `RelayUrl`; the server reads request
// targets with `ParseRelayPath`.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qep::protocol {

// 0 to 86399999, local time.
std::int64_t MillisecondsSinceMidnight();

// "/" and MillisecondsSinceMidnight() in decimal.
std::string CacheDefeatingSuffix();

// The URL without the suffix (the request layer appends it).
std::string RelayUrl(std::string_view server, std::string_view port, std::string_view first, int code,
                     std::initializer_list<std::string_view> segments = {});

// A request target taken apart. Segments after kMaxPathSegments are dropped.
inline constexpr std::size_t kMaxPathSegments = 32;
struct RelayPath {
  std::string first;
  int code = 0;
  std::vector<std::string> segments;  // after the code, suffix included
};

// Nothing when the target is not /first/code[/...] with a decimal code of at most six
// digits (no sign, no blanks). A query or fragment is cut off first.
std::optional<RelayPath> ParseRelayPath(std::string_view target);

}  // namespace qep::protocol
