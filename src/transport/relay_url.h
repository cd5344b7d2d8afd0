// The URL scheme of the relay protocol: http://server:port/first/code/segments... and the
// cache-defeating suffix, "/" and the milliseconds since local midnight, that makes every
// request URL unique so that no cache between console and relay server answers in the
// server's place.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qep {

// 0 to 86399999, local time.
std::int64_t MillisecondsSinceMidnight();

// "/" and MillisecondsSinceMidnight() in decimal.
std::string CacheDefeatingSuffix();

// The URL without the suffix (the request layer appends it).
std::string RelayUrl(std::string_view server, std::string_view port, std::string_view first, int code,
                     std::initializer_list<std::string_view> segments = {});

}  // namespace qep
