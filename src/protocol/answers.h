// The texts the server answers to the session commands, as the server writes them and
// the console reads them (deciphered, code page 1252 already turned into UTF-8 or not:
// every field here is ASCII). Every reader checks what it takes: an identifier goes into
// every later URL and a number into the join code, so an answer that carries unusable
// ones is refused like any other answer.
//
//   1   room request      "0|ID|NUMBER", else the refusal text
//   70  partner join      "0|ID|NUMBER|DIRECTION" (DIRECTION "-1": the partner presents)
//   71  conference join   the same as 70: the participant's side of a free participant room
//   34  partner screen    "0|WIDTH|HEIGHT", "-1" while the partner has not reported
//   39  partner screen    "WIDTH|HEIGHT", "0|0" while the partner has not reported
//   66  direct port       the caller's session number when the server will push, else "-1"
//   56  conference set-up the 80-byte record below, enciphered
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qep::protocol {

inline constexpr std::size_t kMaxSessionIdLength = 64;
inline constexpr std::int64_t kMaxScreenSide = 65535;

// Letters, digits, "-" and "_", 1 to 64 characters.
bool IsUsableSessionId(std::string_view id);

// A whole decimal number (an optional sign), or nothing.
std::optional<std::int64_t> ParseDecimal(std::string_view text);
// The same, or `fallback` when the text is not one.
std::int64_t NumberOr(std::string_view text, std::int64_t fallback);

struct RoomTicket {
  std::string SessionId;
  std::int64_t SessionNumber = 0;
  bool Presenting = false;  // the join answer's direction
  bool operator==(const RoomTicket&) const = default;
};

std::string FormatRoomAnswer(const RoomTicket& ticket);
// Nothing when the answer is not "0|ID|NUMBER" with a usable identifier and a
// non-negative number.
std::optional<RoomTicket> ParseRoomAnswer(std::string_view answer);

std::string FormatJoinAnswer(const RoomTicket& ticket);
// Nothing unless "0|ID|NUMBER|DIRECTION" with a usable identifier, a number of at least
// 1 and a direction "-1" or "0".
std::optional<RoomTicket> ParseJoinAnswer(std::string_view answer);

// A join code is one to six decimal digits.
bool IsJoinCode(std::string_view code);

struct ScreenSize {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  bool operator==(const ScreenSize&) const = default;
};

// Command 34. Nothing while the partner has not reported (and for anything that is not a
// size of 0 to 65535 each).
std::string FormatPartnerScreenAnswer(const std::optional<ScreenSize>& size);
std::optional<ScreenSize> ParsePartnerScreenAnswer(std::string_view answer);

// Command 39: "0|0" while not reported. A side outside 0 to 65535 reads as 0; nothing for
// an answer without a bar.
std::string FormatWaitScreenAnswer(const std::optional<ScreenSize>& size);
std::optional<ScreenSize> ParseWaitScreenAnswer(std::string_view answer);

// Command 66's answer: the session number, or nothing ("-1", a failed request).
std::string FormatDirectPortAnswer(std::optional<std::int64_t> sessionNumber);
std::optional<std::int64_t> ParseDirectPortAnswer(std::string_view answer);

// Command 56: name (at most 50 characters) and access code (at most 20) as a length byte
// and code page 1252 characters, the participant count as a 32-bit little-endian integer
// at offset 52. Texts are handed in as code page 1252 bytes.
inline constexpr std::size_t kConferenceSetupSize = 80;
struct ConferenceSetup {
  std::string Name;
  std::int32_t Participants = 0;
  std::string AccessCode;
  bool operator==(const ConferenceSetup&) const = default;
};
std::vector<std::uint8_t> BuildConferenceSetupRecord(const ConferenceSetup& setup);
// Nothing unless the record has 80 bytes and both length bytes fit their fields.
std::optional<ConferenceSetup> ParseConferenceSetupRecord(std::string_view record);

// A conference's access code as it travels (code page 1252 bytes): 1 to 20 bytes, none
// of them a control character. A conference set up without one cannot be joined.
inline constexpr std::size_t kMaxAccessCodeLength = 20;
bool IsAccessCode(std::string_view code);

}  // namespace qep::protocol
