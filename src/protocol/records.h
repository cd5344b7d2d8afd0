// The payloads of the live channels as both sides build and read them, and the answers
// of the HTTP fetches that wrap them.
//
//   pointer record   x and y, 32-bit little-endian each (exactly 8 bytes)
//   line batch       a 32-bit little-endian byte count n, then n bytes of text: lines,
//                    each followed by CR LF (click codes; key records, enciphered whole)
//   key record       STX, the virtual-key code as two hex digits, then "1"/"0" for Shift,
//                    Ctrl and Alt held (6 characters)
//   presentation options  a line of the key batch: ENQ, "PO", then "1"/"0" for True Color
//                    and for the low-bandwidth rest (5 characters); the viewing side's
//                    choice for the presenting side's scanner. "PO" is no hex code, so a
//                    console that does not know the record ends its batch there
//   cursor record    a position (8 bytes as the pointer record); with a new shape the hot
//                    spot (x, y, 32-bit little-endian) and the picture follow
//   screen-part fetch (HTTP)  a 32-bit little-endian status: 0 and one part, or -1 alone
//                    when none waits
//   key fetch (HTTP) the number of batches still waiting after this one (32-bit
//                    little-endian), then one enciphered batch; empty when none waits
//   other fetches    the payload as it is, empty when none waits
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/commands.h"
#include "protocol/fast_framing.h"

namespace qep::protocol {

inline constexpr std::size_t kPointerRecordBytes = 8;
inline constexpr std::size_t kCursorPositionBytes = 8;
inline constexpr std::size_t kKeyRecordLength = 6;

// --- pointer ---------------------------------------------------------------------------
struct PointerPosition {
  std::int32_t x = 0, y = 0;
  bool operator==(const PointerPosition&) const = default;
};
std::string BuildPointerRecord(PointerPosition position);
// Nothing unless the record has exactly 8 bytes.
std::optional<PointerPosition> ParsePointerRecord(std::string_view record);

// --- cursor records ---------------------------------------------------------------------------
struct CursorRecord {
  PointerPosition position;
  bool hasShape = false;
  PointerPosition hotSpot;
  std::string picture;
  bool operator==(const CursorRecord&) const = default;
};
std::string BuildCursorRecord(const CursorRecord& record);
// Nothing for fewer than 8 bytes, or a shape part too short to hold its hot spot.
std::optional<CursorRecord> ParseCursorRecord(std::string_view payload);

// --- line batches (clicks, keys) -----------------------------------------------------------
std::string BuildLineBatch(const std::vector<std::string>& lines);
// The text of a batch (its lines with their CR LF); nothing when the count is negative or
// does not agree with the bytes that follow it.
std::optional<std::string_view> LineBatchText(std::string_view batch);
std::string BuildLineBatchFromText(std::string_view text);
// The lines of a batch: none for an empty payload (nothing waited); raises FormatError
// for a batch whose count disagrees with its data. A last line without CR LF is kept.
std::vector<std::string> ParseLineBatch(std::string_view batch);

// --- key records ------------------------------------------------------------------------------
struct KeyRecord {
  int virtualKey = 0;  // 0 to 255
  bool shift = false, ctrl = false, alt = false;
  bool operator==(const KeyRecord&) const = default;
};
std::string BuildKeyRecord(const KeyRecord& key);
// Raises FormatError when the record is short or its code is not two hex digits.
KeyRecord ParseKeyRecord(std::string_view record);

// --- presentation options (a line of a key batch) ----------------------------------------------
inline constexpr std::size_t kPresentationOptionsLength = 5;
struct PresentationOptions {
  bool trueColour = false;
  bool lowBandwidth = false;
  bool operator==(const PresentationOptions&) const = default;
};
std::string BuildPresentationOptionsRecord(const PresentationOptions& options);
// Whether a line of a key batch is a presentation-options record (by its first three
// characters); such a line is never a key.
bool IsPresentationOptionsRecord(std::string_view line);
// Raises FormatError for a line that is not a whole options record or whose flags are
// not "0"/"1".
PresentationOptions ParsePresentationOptionsRecord(std::string_view line);

// --- the answers of HTTP fetches -----------------------------------------------------------
std::string BuildHttpFetchAnswer(Channel channel, const std::optional<FetchedItem>& item);

// Screen parts: nothing when no part waited (status -1) or the answer is too short to
// say (a failed request); a status other than 0 and -1 is refused with FormatError.
struct PartAnswer {
  bool ended = false;  // -1: nothing more waits in this round
  std::string part;
};
std::optional<PartAnswer> ParsePartAnswer(std::string_view answer);

// Keys: nothing when no batch waited; otherwise the count after it and the batch.
std::optional<FastAnswer> ParseKeyAnswer(std::string_view answer);

}  // namespace qep::protocol
