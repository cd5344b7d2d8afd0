// Several file parts in flight: our own addition to the file-transfer handshake. With the
// plain commands (9 to 12) one part travels at a time, and every part waits for a post,
// the sender's poll, the receiver's poll and the fetch. Here the parts carry their index,
// and one request carries up to kMaxPartsPerRequest consecutive parts, one after another
// (each enciphered on its own, as in the plain form): their sizes follow from the
// package size and the first index, so the receiving end cuts them apart again.
//
//   90 file window   GET  /ID/90/0/suffix        enciphered "WINDOW\TAKEN": how many
//                                               parts the server holds for a direction,
//                                               and how many of the caller's outgoing
//                                               parts the receiver has fetched so far
//   91 post parts at POST /ID/91/0/INDEX/suffix  body: parts INDEX, INDEX+1, ...;
//                                               enciphered "0" taken (or taken before),
//                                               "1" not now (window or budget full)
//   92 fetch parts at GET /ID/92/0/INDEX/suffix  binary: parts INDEX, INDEX+1, ... as
//                                               many as wait (at most kMaxPartsPerRequest);
//                                               empty while none has arrived; the parts
//                                               fetched last can be fetched again with the
//                                               same INDEX (the answer may be lost)
//
// A side uses 91 or 92 only after 90 was answered in this form: a server that does not
// know 90 answers "Unbekannter Befehl", which does not parse, and the side keeps to the
// plain one-part commands. Both sides negotiate on their own, so any mix of old and new
// consoles works through a new server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qep::protocol {

namespace cmd {
inline constexpr int kFileWindow = 90;
inline constexpr int kPostFilePartAt = 91;
inline constexpr int kFetchFilePartAt = 92;
}  // namespace cmd

// The most parts a server may offer to hold for one direction.
inline constexpr std::int64_t kMaxFileWindowParts = 256;
// The most parts one request of 91 or 92 carries.
inline constexpr std::int64_t kMaxPartsPerRequest = 8;

struct FileWindowState {
  std::int64_t window = 0;  // parts the server holds in flight, 1 to kMaxFileWindowParts
  std::int64_t taken = 0;   // parts of the caller's outgoing transfer the receiver fetched
  bool operator==(const FileWindowState&) const = default;
};

std::string FormatFileWindow(const FileWindowState& state);
// Nothing unless the text is "WINDOW\TAKEN" with a window of 1 to kMaxFileWindowParts and
// a count of 0 to the most parts a package may have.
std::optional<FileWindowState> ParseFileWindow(std::string_view text);

// The index segment of 91 and 92: decimal, 0 to the most parts a package may have.
std::optional<std::int64_t> ParseFilePartIndex(std::string_view text);

// Bytes of the part at `index` of a package of `packageSize` bytes (0 beyond its end).
std::int64_t FilePartBytes(std::int64_t packageSize, std::int64_t index);

// How many whole consecutive parts, from `first` on, make exactly `bytes` bytes: 1 to
// kMaxPartsPerRequest, or nothing when no such count does (a cut or overlong body, parts
// beyond the package's end).
std::optional<std::int64_t> FilePartsIn(std::int64_t packageSize, std::int64_t first, std::size_t bytes);

}  // namespace qep::protocol
