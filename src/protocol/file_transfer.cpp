/*
 * Builds and checks the texts of the file-transfer handshake: the sender's bar-separated
 * announcement and the receiver's backslash-separated reading of it. Both parsers require the part
 * count to be the one FilePartCount gives for the size. The sender's text gets the stricter
 * checks: digit-only numbers, a letters-and-digits marker, and an optional repeated size.
 */
#include "protocol/file_transfer.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "protocol/answers.h"
#include "support/utilities.h"

namespace qep::protocol {

namespace {

// Takes one to ten characters that from_chars reads whole, from 0 to high. A leading minus parses
// but fails the lower bound, and a trailing byte fails the end check.
std::optional<std::int64_t> Decimal(std::string_view text, std::int64_t high) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > high) {
    return std::nullopt;
  }
  return value;
}

// Clients may send the announcement's bars as they are or percent-encoded.
std::string DecodeBars(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only "%7C" or "%7c" becomes a bar, so "%41" stays three characters; the i + 2 test keeps
    // both hex characters inside the text.
    if (text[i] == '%' && i + 2 < text.size() &&
        (text.substr(i + 1, 2) == "7C" || text.substr(i + 1, 2) == "7c")) {
      out += '|';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Rounds up: 100000 bytes give 1 part, 100001 give 2, and 2147483647 give 21475.
std::int64_t FilePartCount(std::int64_t packageSize) {
  if (packageSize <= 0) return 0;
  return (packageSize + std::int64_t(kFilePartBytes) - 1) / std::int64_t(kFilePartBytes);
}

std::string FormatFileAnnouncement(const FileAnnouncement& a) {
  const std::string size = std::to_string(a.size);
  return size + "|" + std::to_string(a.count) + "|" + a.marker + "|" + size;
}

std::optional<FileAnnouncement> ParseFileAnnouncement(std::string_view encoded) {
  const std::string decoded = DecodeBars(encoded);
  std::string_view text = decoded;
  std::vector<std::string_view> fields;
  for (;;) {
    const auto bar = text.find('|');
    fields.push_back(text.substr(0, bar));
    if (bar == std::string_view::npos || fields.size() > 4) break;
    text.remove_prefix(bar + 1);
  }
  if (fields.size() < 3 || fields.size() > 4) return std::nullopt;
  FileAnnouncement a;
  const auto size = Decimal(fields[0], kMaxFilePackageBytes);
  const auto count = Decimal(fields[1], FilePartCount(kMaxFilePackageBytes));
  if (!size || !count || *count != FilePartCount(*size)) return std::nullopt;
  // The two sizes are compared as text, so "250000|3|CO|0250000" is refused even though both
  // fields read as 250000.
  if (fields.size() == 4 && fields[3] != fields[0]) return std::nullopt;
  if (fields[2].empty() || fields[2].size() > 8) return std::nullopt;
  if (!std::all_of(fields[2].begin(), fields[2].end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      })) {
    return std::nullopt;
  }
  a.size = *size;
  a.count = *count;
  a.marker.assign(fields[2]);
  return a;
}

std::string FormatReadAnnouncement(const FileAnnouncement& a) {
  return "0\\" + std::to_string(a.size) + "\\" + std::to_string(a.count) + "\\" + a.marker;
}

std::optional<FileAnnouncement> ParseReadAnnouncement(std::string_view text, std::int64_t maxSize) {
  const std::vector<std::string> fields = SplitText(text, '\\');
  if (fields.size() < 4) return std::nullopt;
  FileAnnouncement a;
  a.size = NumberOr(fields[1], -1);
  a.count = NumberOr(fields[2], -1);
  a.marker = fields[3];
  // A size or count that NumberOr turns into the -1 fallback is refused here. Field 0 and the
  // marker are not checked.
  if (a.size < 0 || a.size > maxSize || a.count != FilePartCount(a.size)) return std::nullopt;
  return a;
}

}  // namespace qep::protocol
