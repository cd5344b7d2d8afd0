// Small helpers shared by many subsystems: the length-prefixed byte string of the binary
// formats, file-time and OLE-date conversions, text splitting, the platform generation
// probe, and two small tests. The user name and the export probe, which ask the system,
// are in platform/system_info.h. None keeps state between calls; all
// are reentrant.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/memory_stream.h"

namespace qep {

// Writes a signed 32-bit little-endian length N and the N bytes at the stream's position.
void WriteLenString(std::string_view text, MemoryStream& stream);

// Reads a length-prefixed byte string from the stream's position and leaves the position
// after it. A stream with nothing left to read gives an empty text: relay callers pass
// the answer stream of a request that failed, which stays empty. Anything else that does
// not hold a whole string (1 to 3 bytes left, a negative length, a length larger than
// the bytes that follow) raises FormatError and leaves the position where it was; the
// length is never allocated before it is known to be there.
std::string ReadLenString(MemoryStream& stream);

// File time: 100-ns units since 1601-01-01 UTC. OLE automation date: days since
// 1899-12-30 as a double, in local time (negative dates keep the OLE convention that
// the fraction counts forward from midnight of the whole day).
double FileTimeToLocalDate(std::uint64_t fileTime);
std::uint64_t LocalDateToFileTime(double localDate);

// The OLE dates a file date may carry: years 100 to 9999.
inline constexpr double kOleDateMin = -657434.0;
inline constexpr double kOleDateMax = 2958465.0;

// The instant of a local OLE date as Unix seconds and nanoseconds, computed in seconds so
// that no date of the OLE range overflows; nothing for a date that is not finite, lies
// outside the OLE range, or lies outside what signed 64-bit nanoseconds since 1970 carry
// (about 1677-09-22 to 2262-04-11), which is what file times on disk take.
struct UnixTime {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
};
std::optional<UnixTime> LocalDateToUnixTime(double localDate);

// File time of a Unix time in nanoseconds and back (file times of files on disk).
std::uint64_t UnixNanosToFileTime(std::int64_t unixNanos);
// File time of a Unix time in seconds and nanoseconds (a file's stat times), computed in
// seconds so that no time a file system can hold overflows: instants before 1601 give
// 1601, the first a file time carries; instants past the largest file time give that.
std::uint64_t UnixTimeToFileTime(std::int64_t seconds, std::int64_t nanos);
std::int64_t FileTimeToUnixNanos(std::uint64_t fileTime);

// Pieces between separators, empty pieces kept; always at least one piece.
std::vector<std::string> SplitText(std::string_view text, char separator);

// Mode 0: the text before the first separator (empty when there is none).
// Mode 1: the text after the first separator (the whole text when there is none).
std::string TextBeforeOrAfter(int mode, std::string_view text, char separator);

// The generation code of the first export, in the fixed probe order, for which
// `exists` answers true; 0 when none does. The console's own Windows-generation probe.
int GenerationFromExports(const std::function<bool(const char*)>& exists);

// On Linux there is no kernel32 to probe: the console runs with the capabilities of the
// newest generation and reports its code, 14.
int WindowsGeneration();

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Edges included. Pauses 1 ms on every call, which callers' polling loops rely on.
bool PointInRect(int x, int y, const Rect& rect);

// Decimal text of the value, its last six characters, reversed: 1234567 -> "765432".
std::string ReversedLastDigits(std::int64_t value);

// Hours * 3600 + minutes * 60 + seconds of the local time.
int SecondsSinceMidnight();

}  // namespace qep
