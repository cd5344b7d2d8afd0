// zlib streams (RFC 1950) for screen parts, snapshots, file packages and recordings.
// Inflating takes a ceiling: data from the network or a file never makes it allocate
// more than the caller allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace qep {

using ByteSpan = std::span<const std::uint8_t>;

// Compresses the pieces, in order, as one zlib stream at the given level (0 to 9, or -1
// for zlib's default level).
std::vector<std::uint8_t> ZlibCompress(std::initializer_list<ByteSpan> pieces, int level);
std::vector<std::uint8_t> ZlibCompress(ByteSpan data, int level);

// The same, but gives up (nothing) as soon as the result would exceed maxSize bytes, so a
// caller that only wants small results does not pay for compressing large ones.
std::optional<std::vector<std::uint8_t>> ZlibCompressAtMost(std::initializer_list<ByteSpan> pieces, int level,
                                                            std::size_t maxSize);

// Inflates one complete zlib stream. Raises FormatError when the stream is damaged or
// incomplete, when bytes follow its end, or when the result would exceed maxSize.
std::vector<std::uint8_t> ZlibInflate(ByteSpan data, std::size_t maxSize);

}  // namespace qep
