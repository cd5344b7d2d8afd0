/*
 * Builds and parses the payloads of the live channels and the HTTP fetch answers that wrap them,
 * with every binary integer 32-bit little-endian. Parsers that can meet a missing or short answer
 * return nothing. Those given data that contradicts itself raise FormatError. Key and
 * presentation-options records travel as lines of a batch and are told apart by their first
 * characters.
 */
#include "protocol/records.h"

#include <cstdio>

#include "crypto/crypt_rijndael.h"
#include "support/byte_order.h"
#include "support/errors.h"

namespace qep::protocol {

namespace {

std::string Le32(std::int32_t value) {
  std::string out(4, '\0');
  le::Put32(reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::uint32_t>(value));
  return out;
}

// Reads four bytes unchecked; each caller in this file checks the size first.
std::int32_t GetLe32(std::string_view bytes) {
  return le::GetSigned32(reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

// A 32-bit integer and the payload in one allocation (screen parts can be megabytes).
std::string Prefixed(std::int32_t value, const std::string& payload) {
  std::string out;
  out.reserve(4 + payload.size());
  out += Le32(value);
  out += payload;
  return out;
}

}  // namespace

std::string BuildPointerRecord(PointerPosition position) { return Le32(position.x) + Le32(position.y); }

std::optional<PointerPosition> ParsePointerRecord(std::string_view record) {
  if (record.size() != kPointerRecordBytes) return std::nullopt;
  return PointerPosition{GetLe32(record), GetLe32(record.substr(4))};
}

std::string BuildCursorRecord(const CursorRecord& record) {
  std::string out = BuildPointerRecord(record.position);
  if (record.hasShape) {
    out.reserve(16 + record.picture.size());
    out += BuildPointerRecord(record.hotSpot);
    out += record.picture;
  }
  return out;
}

std::optional<CursorRecord> ParseCursorRecord(std::string_view payload) {
  // Accepts exactly 8 bytes, or 16 and more; 9 to 15 are refused. A 16-byte payload gives a shape
  // with an empty picture.
  constexpr std::size_t kShapeHead = kCursorPositionBytes + kPointerRecordBytes;
  if (payload.size() < kCursorPositionBytes) return std::nullopt;
  if (payload.size() > kCursorPositionBytes && payload.size() < kShapeHead) return std::nullopt;
  CursorRecord record;
  record.position = {GetLe32(payload), GetLe32(payload.substr(4))};
  if (payload.size() > kCursorPositionBytes) {
    record.hasShape = true;
    record.hotSpot = {GetLe32(payload.substr(8)), GetLe32(payload.substr(12))};
    record.picture.assign(payload.substr(kShapeHead));
  }
  return record;
}

std::string BuildLineBatchFromText(std::string_view text) {
  // The count is bytes of text, CR LF included, not lines: ["A", "B"] gives count 6 and
  // "A\r\nB\r\n".
  std::string batch = Le32(static_cast<std::int32_t>(text.size()));
  batch.append(text);
  return batch;
}

std::string BuildLineBatch(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return BuildLineBatchFromText(text);
}

std::optional<std::string_view> LineBatchText(std::string_view batch) {
  if (batch.size() < 4) return std::nullopt;
  const std::int32_t count = GetLe32(batch);
  // A negative count, or one that disagrees with the following bytes either way, is refused.
  if (count < 0 || static_cast<std::size_t>(count) != batch.size() - 4) return std::nullopt;
  return batch.substr(4);
}

std::vector<std::string> ParseLineBatch(std::string_view batch) {
  std::vector<std::string> lines;
  // An empty answer means nothing waited; any other must be a whole batch.
  if (batch.empty()) return lines;
  const auto text = LineBatchText(batch);
  if (!text) throw FormatError("line batch: the count does not agree with the data");
  std::string_view rest = *text;
  while (!rest.empty()) {
    // Splits at CR LF only, so a bare LF stays inside a line. Text ending in CR LF yields no empty
    // last line.
    const std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) {
      lines.emplace_back(rest);
      break;
    }
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  return lines;
}

std::string BuildKeyRecord(const KeyRecord& key) {
  char digits[3];
  // Only the low byte is kept: 0x141 is written "41". The three-byte buffer leaves room for
  // snprintf's terminating zero.
  std::snprintf(digits, sizeof digits, "%02X", unsigned(key.virtualKey) & 0xFFu);
  std::string record(1, '\x02');
  record += digits;
  record += key.shift ? '1' : '0';
  record += key.ctrl ? '1' : '0';
  record += key.alt ? '1' : '0';
  return record;
}

KeyRecord ParseKeyRecord(std::string_view record) {
  // Only the first six characters are read, and a flag counts as held only when it is exactly '1'.
  if (record.size() < kKeyRecordLength) throw FormatError("key record too short");
  const int high = HexDigit(record[1]), low = HexDigit(record[2]);
  if (high < 0 || low < 0) throw FormatError("key record without hex code");
  KeyRecord key;
  key.virtualKey = high * 16 + low;
  key.shift = record[3] == '1';
  key.ctrl = record[4] == '1';
  key.alt = record[5] == '1';
  return key;
}

namespace {
constexpr std::string_view kOptionsTag = "\x05PO";
char Flag(bool on) { return on ? '1' : '0'; }
}  // namespace

std::string BuildPresentationOptionsRecord(const PresentationOptions& options) {
  std::string record(kOptionsTag);
  record += Flag(options.trueColour);
  record += Flag(options.lowBandwidth);
  return record;
}

bool IsPresentationOptionsRecord(std::string_view line) { return line.starts_with(kOptionsTag); }

PresentationOptions ParsePresentationOptionsRecord(std::string_view line) {
  // Unlike key flags, each options flag must be '0' or '1': ENQ "PO10" means true colour on, low
  // bandwidth off.
  if (!IsPresentationOptionsRecord(line) || line.size() != kPresentationOptionsLength) {
    throw FormatError("presentation options: not a whole record");
  }
  const auto flag = [](char c) {
    if (c != '0' && c != '1') throw FormatError("presentation options: flag not 0 or 1");
    return c == '1';
  };
  return {flag(line[3]), flag(line[4])};
}

std::string BuildHttpFetchAnswer(Channel channel, const std::optional<FetchedItem>& item) {
  switch (channel) {
    // When nothing waits, screen parts send status -1 alone, while keys send nothing at all.
    case Channel::ScreenParts:
      if (!item) return Le32(-1);
      return Prefixed(0, item->payload);
    case Channel::Keys:
      if (!item) return {};
      return Prefixed(item->waitingAfter, item->payload);
    case Channel::Pointer:
    case Channel::Clicks:
    case Channel::Cursor:
      break;
  }
  return item ? item->payload : std::string();
}

std::optional<PartAnswer> ParsePartAnswer(std::string_view answer) {
  if (answer.size() < 4) return std::nullopt;
  const std::int32_t status = GetLe32(answer);
  // A too-short answer gives nothing; status -1 gives ended with an empty part.
  if (status == -1) return PartAnswer{true, {}};
  if (status != 0) throw FormatError("screen part answer: unknown status " + std::to_string(status));
  return PartAnswer{false, std::string(answer.substr(4))};
}

std::optional<FastAnswer> ParseKeyAnswer(std::string_view answer) {
  if (answer.size() < 4) return std::nullopt;
  // The waiting count is taken as sent, negative included; exactly four bytes give an empty batch.
  return FastAnswer{GetLe32(answer), std::string(answer.substr(4))};
}

}  // namespace qep::protocol
