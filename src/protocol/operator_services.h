// The operator services of the relay protocol, written once for console and server:
//
//   15  read PIN     GET  /HEXOPERATOR/15              the PIN enciphered, "-1" when none
//   16  set PIN      GET  /HEXOPERATOR/16/CIPHERPIN    "0" when stored, else a refusal
//   17  save notes   POST /SESSIONID/17  body: LEN32LE + enciphered protocol text; answer
//                                          "0" saved, "-1" not saved, "-2" not set up,
//                                          "-3" not entitled
//   18  load notes   GET  /SESSIONID/18   answer: LEN32LE + enciphered protocol text
//
// The protocol text is the partner's name, "|", then the notes (lines end in CR LF). The
// length that frames a body is checked against what arrived and against the bound before
// anything is taken from it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qep::protocol {

inline constexpr std::string_view kNoPin = "-1";
inline constexpr std::string_view kPinStored = "0";
// Refusals of code 16 (anything but "0" is one): too many tries, changes only by the
// server's administrator, a PIN the server cannot store, an unknown operator.
inline constexpr std::string_view kPinRefusedTooMany = "-2";
inline constexpr std::string_view kPinRefusedAdminOnly = "-3";
inline constexpr std::string_view kPinRefusedInvalid = "-4";
inline constexpr std::string_view kPinRefusedUnknownOperator = "-5";
// The answer of 15 while an address has used up its tries (never equal to a typed PIN:
// it holds a line break, which no PIN may hold).
inline constexpr std::string_view kPinReadRefused = "-2\r\n";

// A PIN as the server keeps it: 1 to 64 bytes, no control characters.
inline constexpr std::size_t kMaxPinLength = 64;

enum class ProtocolSaveResult { Saved, NotSaved, NotSetUp, NotEntitled, Other };
inline constexpr std::string_view kProtocolSaved = "0";
inline constexpr std::string_view kProtocolNotSaved = "-1";
inline constexpr std::string_view kProtocolNotSetUp = "-2";
inline constexpr std::string_view kProtocolNotEntitled = "-3";
ProtocolSaveResult ParseProtocolSaveResult(std::string_view answer);

// The largest enciphered protocol text a body may carry (the text itself is bounded by
// kMaxSessionProtocolText; its enciphered hex form is about twice as long).
inline constexpr std::size_t kMaxSessionProtocolText = 64 * 1024;
inline constexpr std::size_t kMaxSessionProtocolCipher = 2 * kMaxSessionProtocolText + 64;

// The body of 17 and the answer of 18: the length, 32 bits little-endian, then the text.
std::string BuildSessionProtocolBody(std::string_view cipherText);
// The text, or nothing when the body is short, too long, carries more than its length says
// or a length beyond the bound.
std::optional<std::string> ParseSessionProtocolBody(std::string_view body);

struct SessionProtocol {
  std::string Partner;
  std::string Notes;
  bool operator==(const SessionProtocol&) const = default;
};
std::string JoinSessionProtocol(const SessionProtocol& protocol);
// Split at the first "|"; nothing for a text without one.
std::optional<SessionProtocol> SplitSessionProtocol(std::string_view text);

}  // namespace qep::protocol
