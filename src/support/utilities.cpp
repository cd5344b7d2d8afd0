/*
 * Implements length-prefixed strings on MemoryStream, conversions between file times, Unix times
 * and local OLE dates, and small text, probe and clock helpers. The date conversions go through
 * local wall-clock milliseconds since the OLE epoch. The forward direction adds the zone's UTC
 * offset at that instant, and the way back lets mktime find the UTC instant. The OLE sign
 * convention is handled only in WallMillisToOle and OleToWallMillis.
 */
#include "support/utilities.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <thread>

#include "support/errors.h"

namespace qep {

namespace {

// Ten million 100-ns units make one second.
constexpr std::int64_t kFileTimeUnitsPerSecond = 10'000'000;
// Seconds from 1601-01-01 (file time epoch) to 1970-01-01 (Unix epoch).
constexpr std::int64_t kFileTimeToUnixSeconds = 11'644'473'600;
// Seconds from 1899-12-30 (OLE epoch) to 1970-01-01.
constexpr std::int64_t kOleToUnixSeconds = 2'209'161'600;
constexpr std::int64_t kMillisPerDay = 86'400'000;

// Local wall-clock milliseconds since the OLE epoch -> OLE date.
double WallMillisToOle(std::int64_t wallMillis) {
  // Floor division. Example: -43'200'000 ms gives days 0 and rest -43'200'000, corrected to days
  // -1 and rest 43'200'000, so the fraction is 0.5. Because days is negative, the result is -1 -
  // 0.5 = -1.5, noon of the day before the epoch.
  std::int64_t days = wallMillis / kMillisPerDay;
  std::int64_t rest = wallMillis % kMillisPerDay;
  if (rest < 0) {
    rest += kMillisPerDay;
    days -= 1;
  }
  const double fraction = double(rest) / double(kMillisPerDay);
  return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

// OLE date -> local wall-clock milliseconds since the OLE epoch.
std::int64_t OleToWallMillis(double ole) {
  // Example: -1.5 gives whole -1 and fraction 0.5, so -86'400'000 + 43'200'000 = -43'200'000, the
  // inverse of WallMillisToOle.
  const double whole = std::trunc(ole);
  const double fraction = std::fabs(ole - whole);
  return std::int64_t(whole) * kMillisPerDay + std::llround(fraction * double(kMillisPerDay));
}

}  // namespace

void WriteLenString(std::string_view text, MemoryStream& stream) {
  stream.WriteInt32LE(static_cast<std::int32_t>(text.size()));
  stream.Write(text);
}

std::string ReadLenString(MemoryStream& stream) {
  // An empty remainder returns early and leaves the position alone.
  if (stream.Remaining() == 0) return {};
  const std::size_t start = stream.Position();
  const std::int32_t n = stream.ReadInt32LE();  // raises on 1 to 3 bytes, position kept
  if (n < 0 || static_cast<std::size_t>(n) > stream.Remaining()) {
    const std::size_t left = stream.Remaining();
    // ReadInt32LE has already moved past the prefix, so the position is put back to where the
    // string began.
    stream.Seek(start);
    throw FormatError("length-prefixed text claims " + std::to_string(n) + " bytes, stream holds " +
                      std::to_string(left));
  }
  // The allocation happens only after the check, so its size is bounded by the bytes actually
  // present.
  std::string text(static_cast<std::size_t>(n), '\0');
  stream.Read(text.data(), text.size());
  return text;
}

std::uint64_t UnixNanosToFileTime(std::int64_t unixNanos) {
  // Example: unixNanos 0 gives 11'644'473'600 * 10'000'000 = 116'444'736'000'000'000. The division
  // by 100 truncates toward zero.
  return static_cast<std::uint64_t>(unixNanos / 100 + kFileTimeToUnixSeconds * kFileTimeUnitsPerSecond);
}

std::uint64_t UnixTimeToFileTime(std::int64_t seconds, std::int64_t nanos) {
  // That is 1'844'674'407'370 - 11'644'473'600 - 1 = 1'833'029'933'769. The extra second leaves
  // room for the up to 9'999'999 units added below, so the sum stays under the uint64 maximum.
  constexpr auto kLargestSeconds =
      static_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max() / kFileTimeUnitsPerSecond) -
      kFileTimeToUnixSeconds - 1;
  if (seconds < -kFileTimeToUnixSeconds) return 0;
  if (seconds > kLargestSeconds) return std::numeric_limits<std::uint64_t>::max();
  // Clamping keeps nanos inside one second, so it never carries into the seconds. Example: 1'234
  // ns gives 12 units.
  const std::int64_t units = std::clamp<std::int64_t>(nanos, 0, 999'999'999) / 100;
  return static_cast<std::uint64_t>(seconds + kFileTimeToUnixSeconds) *
             static_cast<std::uint64_t>(kFileTimeUnitsPerSecond) +
         static_cast<std::uint64_t>(units);
}

std::int64_t FileTimeToUnixNanos(std::uint64_t fileTime) {
  return (static_cast<std::int64_t>(fileTime) - kFileTimeToUnixSeconds * kFileTimeUnitsPerSecond) * 100;
}

double FileTimeToLocalDate(std::uint64_t fileTime) {
  // 10'000 file-time units make one millisecond; the sub-millisecond part is dropped.
  const std::int64_t unixMillis = static_cast<std::int64_t>(fileTime / 10'000) - kFileTimeToUnixSeconds * 1000;
  const std::time_t unixSeconds =
      static_cast<std::time_t>(unixMillis >= 0 ? unixMillis / 1000 : -((-unixMillis + 999) / 1000));
  std::tm local{};
  localtime_r(&unixSeconds, &local);
  // tm_gmtoff is the local offset from UTC at that instant, daylight saving included. Example:
  // Unix 0 in a zone one hour ahead gives 3'600'000 + 2'209'161'600'000 ms, that is day 25569 plus
  // 1/24.
  const std::int64_t wallMillis = unixMillis + std::int64_t(local.tm_gmtoff) * 1000 + kOleToUnixSeconds * 1000;
  return WallMillisToOle(wallMillis);
}

namespace {

// The Unix milliseconds of a local OLE date; in range for every date of the OLE range.
std::int64_t LocalDateToUnixMillis(double localDate) {
  const std::int64_t wallMillis = OleToWallMillis(localDate) - kOleToUnixSeconds * 1000;
  std::int64_t wallSeconds = wallMillis / 1000;
  std::int64_t millis = wallMillis % 1000;
  if (millis < 0) {
    millis += 1000;
    wallSeconds -= 1;
  }
  // Break the wall-clock time into fields and let mktime find the UTC instant of that
  // local time (daylight saving decided by the time zone rules).
  const std::time_t asUtc = static_cast<std::time_t>(wallSeconds);
  std::tm fields{};
  // Breaking the wall seconds as if they were UTC yields exactly the local calendar fields.
  gmtime_r(&asUtc, &fields);
  // A value of -1 lets mktime decide daylight saving from the zone rules, including for local
  // times that occur twice or not at all.
  fields.tm_isdst = -1;
  const std::time_t utc = mktime(&fields);
  return std::int64_t(utc) * 1000 + millis;
}

}  // namespace

std::uint64_t LocalDateToFileTime(double localDate) {
  const std::int64_t unixMillis = LocalDateToUnixMillis(localDate);
  // Millisecond offset from 1601, times 10'000 units per millisecond.
  return static_cast<std::uint64_t>((unixMillis + kFileTimeToUnixSeconds * 1000) * 10'000);
}

std::optional<UnixTime> LocalDateToUnixTime(double localDate) {
  // NaN and infinities fail isfinite before any conversion is attempted.
  if (!std::isfinite(localDate) || localDate < kOleDateMin || localDate > kOleDateMax) return std::nullopt;
  const std::int64_t unixMillis = LocalDateToUnixMillis(localDate);
  // Whole seconds rounded down, so that the nanoseconds are never negative.
  std::int64_t seconds = unixMillis / 1000;
  std::int64_t millis = unixMillis % 1000;
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  // The instants that signed 64-bit nanoseconds since 1970 can carry, which is what file
  // times on disk and the tools that read them take.
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min() / 1'000'000'000 + 1;
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  // kLowest is -9'223'372'035 and kHighest is 9'223'372'035. The one-second margin keeps seconds *
  // 10^9 + nanos inside int64.
  if (seconds < kLowest || seconds > kHighest) return std::nullopt;
  // At most 999 * 1'000'000 = 999'000'000, which fits in int32.
  return UnixTime{seconds, static_cast<std::int32_t>(millis * 1'000'000)};
}

std::vector<std::string> SplitText(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (;;) {
    // Example: "a,,b" with ',' gives "a", "", "b", and an empty text gives one empty piece.
    const std::size_t at = text.find(separator, from);
    if (at == std::string_view::npos) break;
    pieces.emplace_back(text.substr(from, at - from));
    from = at + 1;
  }
  pieces.emplace_back(text.substr(from));
  return pieces;
}

std::string TextBeforeOrAfter(int mode, std::string_view text, char separator) {
  const std::size_t at = text.find(separator);
  // Any mode other than 0 behaves as mode 1.
  if (mode == 0) return at == std::string_view::npos ? std::string() : std::string(text.substr(0, at));
  return at == std::string_view::npos ? std::string(text) : std::string(text.substr(at + 1));
}

int GenerationFromExports(const std::function<bool(const char*)>& exists) {
  struct Probe {
    const char* name;
    int code;
  };
  // The probes are tried in this listed order, which is not the order of their codes; the first
  // hit wins.
  static constexpr Probe kProbes[] = {
      {"GetLocaleInfoEx", 14},     {"GetLargePageMinimum", 13},
      {"GetNativeSystemInfo", 11}, {"ReplaceFile", 10},
      {"OpenThread", 6},           {"GetThreadPriorityBoost", 9},
      {"IsDebuggerPresent", 4},    {"GetDiskFreeSpaceEx", 3},
      {"ConnectNamedPipe", 8},     {"Beep", 2},
  };
  for (const Probe& probe : kProbes) {
    if (exists(probe.name)) return probe.code;
  }
  return 0;
}

int WindowsGeneration() {
  // Every name answers true, so the first probe's code, 14, is returned.
  return GenerationFromExports([](const char*) { return true; });
}

bool PointInRect(int x, int y, const Rect& rect) {
  // The pause comes before the test on every call, whether or not the point is inside.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

std::string ReversedLastDigits(std::int64_t value) {
  std::string text = std::to_string(value);
  // Example: -1234567 becomes "-1234567", is cut to "234567", and is reversed to "765432". A
  // shorter -12345 keeps its sign, giving "54321-".
  if (text.size() > 6) text = text.substr(text.size() - 6);
  std::reverse(text.begin(), text.end());
  return text;
}

int SecondsSinceMidnight() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Local time, so daylight saving shifts are included. A leap second (tm_sec 60) can give 86400.
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace qep
