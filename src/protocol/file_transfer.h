// The texts of the file-transfer handshake (commands 6 to 14). The sender announces
// "SIZE|COUNT|MARKER|SIZE" with 6; the receiver reads "0\SIZE\COUNT\MARKER" with 7 (or
// "-1" while nothing is announced). A package travels in parts of 100000 bytes, the last
// one the rest; MARKER says which side sends ("CO" the console that requested the room,
// "PA" the partner). The yes/no answers of 8, 11, 12, 13 and 14 are "0" for yes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qep::protocol {

inline constexpr std::size_t kFilePartBytes = 100000;
inline constexpr std::int64_t kMaxFilePackageBytes = 0x7fffffff;
inline constexpr std::string_view kConsoleMarker = "CO";
inline constexpr std::string_view kPartnerMarker = "PA";
inline constexpr std::string_view kYes = "0";
inline constexpr std::string_view kNothingYet = "-1";

// The parts a package of the size travels in (0 for an empty or negative size).
std::int64_t FilePartCount(std::int64_t packageSize);

struct FileAnnouncement {
  std::int64_t size = 0;
  std::int64_t count = 0;
  std::string marker;
  bool operator==(const FileAnnouncement&) const = default;
};

// The sender's text of command 6.
std::string FormatFileAnnouncement(const FileAnnouncement& announcement);
// Nothing when the text is not one the server can take: sizes outside 0 to 2^31-1, a
// count that is not the one the size gives, a marker that is not 1 to 8 letters or
// digits, a second size that differs from the first. The bars may arrive percent-encoded.
std::optional<FileAnnouncement> ParseFileAnnouncement(std::string_view text);

// The receiver's text of command 7.
std::string FormatReadAnnouncement(const FileAnnouncement& announcement);
// Nothing when the text has fewer than four fields, or a size or count that does not
// hold together (size above `maxSize`, count not the size's).
std::optional<FileAnnouncement> ParseReadAnnouncement(std::string_view text, std::int64_t maxSize);

}  // namespace qep::protocol
