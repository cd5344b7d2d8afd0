/*
 * Turns the server's bar-separated answers and the 80-byte conference record into typed values and
 * back. Each Parse function splits on '|', checks the leading status field and validates every
 * field with the shared helpers, returning nothing at the first failed check. Each Format function
 * writes the text its parser reads, so a value whose fields pass the parser's checks parses back
 * to itself.
 */
#include "protocol/answers.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "support/byte_order.h"
#include "support/utilities.h"

namespace qep::protocol {

namespace {

// The record holds the name's length byte at 0 and up to 50 bytes at 1 to 50, leaves byte 51
// unused, puts the count at 52 to 55 and the code's length byte at 56 with up to 20 bytes at 57 to
// 76; bytes 77 to 79 stay zero.
constexpr std::size_t kConferenceNameMax = 50;
constexpr std::size_t kConferenceNameOffset = 0;
constexpr std::size_t kConferenceCountOffset = 52;
constexpr std::size_t kConferenceCodeMax = kMaxAccessCodeLength;
constexpr std::size_t kConferenceCodeOffset = 56;

// The range check keeps the cast to 32 bits lossless; "70000" or "-1" give nothing.
std::optional<std::int32_t> ScreenSide(std::string_view text) {
  const auto value = ParseDecimal(text);
  if (!value || *value < 0 || *value > kMaxScreenSide) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

// No status field here: command 34 puts "0|" before it, while command 39 uses it bare.
std::string SizeText(const ScreenSize& size) {
  return std::to_string(size.Width) + "|" + std::to_string(size.Height);
}

}  // namespace

bool IsUsableSessionId(std::string_view id) {
  if (id.empty() || id.size() > kMaxSessionIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

// The '+' is dropped by hand because std::from_chars rejects it but accepts '-'. The whole text
// must be consumed, so "12x", "", "+" and " 12" give nothing, as does a value beyond 64 bits.
std::optional<std::int64_t> ParseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::int64_t NumberOr(std::string_view text, std::int64_t fallback) {
  return ParseDecimal(text).value_or(fallback);
}

std::string FormatRoomAnswer(const RoomTicket& ticket) {
  return "0|" + ticket.SessionId + "|" + std::to_string(ticket.SessionNumber);
}

// Fields after the third are ignored, and a session number of 0 is allowed. A non-number becomes
// -1 through NumberOr and is then refused, so "0|abc|x" gives nothing.
std::optional<RoomTicket> ParseRoomAnswer(std::string_view answer) {
  const std::vector<std::string> fields = SplitText(answer, '|');
  if (fields.size() < 3 || fields[0] != "0") return std::nullopt;
  RoomTicket ticket;
  ticket.SessionId = fields[1];
  ticket.SessionNumber = NumberOr(fields[2], -1);
  if (!IsUsableSessionId(ticket.SessionId) || ticket.SessionNumber < 0) return std::nullopt;
  return ticket;
}

std::string FormatJoinAnswer(const RoomTicket& ticket) {
  return FormatRoomAnswer(ticket) + (ticket.Presenting ? "|-1" : "|0");
}

// Exactly four fields, and the number must be at least 1. "0|ab-1|42|-1" gives SessionId "ab-1",
// number 42 and Presenting true, while "0|ab-1|42|1" is refused.
std::optional<RoomTicket> ParseJoinAnswer(std::string_view answer) {
  const std::vector<std::string> fields = SplitText(answer, '|');
  if (fields.size() != 4 || fields[0] != "0") return std::nullopt;
  RoomTicket ticket;
  ticket.SessionId = fields[1];
  ticket.SessionNumber = NumberOr(fields[2], -1);
  if (!IsUsableSessionId(ticket.SessionId) || ticket.SessionNumber < 1) return std::nullopt;
  if (fields[3] != "-1" && fields[3] != "0") return std::nullopt;
  ticket.Presenting = fields[3] == "-1";
  return ticket;
}

bool IsJoinCode(std::string_view code) {
  return !code.empty() && code.size() <= 6 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string FormatPartnerScreenAnswer(const std::optional<ScreenSize>& size) {
  return size ? "0|" + SizeText(*size) : std::string("-1");
}

std::optional<ScreenSize> ParsePartnerScreenAnswer(std::string_view answer) {
  const std::vector<std::string> fields = SplitText(answer, '|');
  // A size without both values is no size.
  if (fields.size() < 3 || fields[0] != "0") return std::nullopt;
  const auto width = ScreenSide(fields[1]);
  const auto height = ScreenSide(fields[2]);
  if (!width || !height) return std::nullopt;
  return ScreenSize{*width, *height};
}

std::string FormatWaitScreenAnswer(const std::optional<ScreenSize>& size) {
  return size ? SizeText(*size) : std::string("0|0");
}

// Unlike command 34, a side that fails its check reads as 0 instead of refusing the answer. So
// "800|abc" gives 800 by 0, and "0|0" gives a size of 0 by 0, not nothing.
std::optional<ScreenSize> ParseWaitScreenAnswer(std::string_view answer) {
  if (answer.find('|') == std::string_view::npos) return std::nullopt;
  const std::vector<std::string> fields = SplitText(answer, '|');
  return ScreenSize{ScreenSide(fields[0]).value_or(0), ScreenSide(fields[1]).value_or(0)};
}

std::string FormatDirectPortAnswer(std::optional<std::int64_t> sessionNumber) {
  return sessionNumber ? std::to_string(*sessionNumber) : std::string("-1");
}

std::optional<std::int64_t> ParseDirectPortAnswer(std::string_view answer) {
  const auto number = ParseDecimal(answer);
  // A failed request or a non-number never matches, not even a session number of -1.
  if (!number || *number < 0) return std::nullopt;
  return number;
}

// Starting from 80 zero bytes keeps the padding zero. Each text is cut to its field before its
// length byte is written; name "Team" writes 4 at offset 0 and "Team" at 1 to 4.
std::vector<std::uint8_t> BuildConferenceSetupRecord(const ConferenceSetup& setup) {
  std::vector<std::uint8_t> record(kConferenceSetupSize, 0);
  auto putShortString = [&record](std::size_t offset, std::string_view bytes, std::size_t maxLength) {
    bytes = bytes.substr(0, maxLength);
    record[offset] = static_cast<std::uint8_t>(bytes.size());
    std::memcpy(record.data() + offset + 1, bytes.data(), bytes.size());
  };
  putShortString(kConferenceNameOffset, setup.Name, kConferenceNameMax);
  // The signed count is stored as its unsigned bit pattern and read back signed, so a negative
  // count round-trips.
  le::Put32(record.data() + kConferenceCountOffset, static_cast<std::uint32_t>(setup.Participants));
  putShortString(kConferenceCodeOffset, setup.AccessCode, kConferenceCodeMax);
  return record;
}

// The size and length-byte checks keep both substr calls inside the record; bytes after each text
// are not looked at.
std::optional<ConferenceSetup> ParseConferenceSetupRecord(std::string_view record) {
  if (record.size() != kConferenceSetupSize) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.data());
  const std::size_t nameLength = bytes[kConferenceNameOffset];
  const std::size_t codeLength = bytes[kConferenceCodeOffset];
  if (nameLength > kConferenceNameMax || codeLength > kConferenceCodeMax) return std::nullopt;
  ConferenceSetup setup;
  setup.Name.assign(record.substr(kConferenceNameOffset + 1, nameLength));
  setup.Participants = le::GetSigned32(bytes + kConferenceCountOffset);
  setup.AccessCode.assign(record.substr(kConferenceCodeOffset + 1, codeLength));
  return setup;
}

// Only bytes below 0x20 are refused, so 0x7F and code page 1252 letters at 0x80 and above pass.
bool IsAccessCode(std::string_view code) {
  return !code.empty() && code.size() <= kMaxAccessCodeLength &&
         std::none_of(code.begin(), code.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace qep::protocol
