// Screen parts: one message per changed strip. Plain form: type (1 whole strip, 2
// difference), strip number 0..5, body (the strip's BMP file, or the difference records
// against the strip as last sent). Stored form: the plain form as one zlib stream at
// level 1. On the wire the stored form is enciphered whole (the cipher keeps the length).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "screen/strip_image.h"
#include "support/memory_stream.h"

namespace qep {

inline constexpr int kStripCount = 6;
inline constexpr std::int32_t kPartWholeStrip = 1;
inline constexpr std::int32_t kPartDifference = 2;
// A difference whose compressed part is larger than this goes as the whole strip.
inline constexpr std::size_t kMaxDifferencePartSize = 8000;
inline constexpr int kScreenPartCompression = 1;
// Ceiling for an inflated part from the network: a whole strip of the largest accepted
// size, or a difference that writes it twice over with record headers.
inline constexpr std::size_t kMaxPlainPartSize = 8 + 2 * (kMaxStripPixelBytes + 2048);

struct ScreenPart {
  std::int32_t type = 0;   // low byte of the type field
  std::int32_t strip = 0;  // 0..5
  std::vector<std::uint8_t> body;
};

// The stored form of a screen part for strip `strip`, or nullptr when nothing is to be
// sent (an error while encoding drops the part). A difference is used when wanted and
// possible (both strips of the same geometry) and its compressed size is 1..8000 bytes.
std::unique_ptr<MemoryStream> EncodeScreenPart(int strip, const StripImage& current, const StripImage& lastSent,
                                               bool wantDifference);

// What became of a received payload: a part to apply, a part that carries nothing to
// apply and is dropped (no body, as the difference of an unchanged strip; a strip outside
// 0..5), or bytes that could not be deciphered and inflated.
enum class PartOutcome { Decoded, Dropped, Damaged };
struct ReceivedPart {
  PartOutcome outcome = PartOutcome::Damaged;
  ScreenPart part;  // only with Decoded
};
ReceivedPart ReadReceivedPart(const MemoryStream& payload);

// Deciphers and inflates a received payload. Nothing is returned (the part is dropped)
// when it cannot be deciphered or inflated, inflates to 8 bytes or less, or names a strip
// outside 0..5.
std::optional<ScreenPart> DecodeScreenPart(const MemoryStream& payload);

// The same for a part in stored form (not enciphered), as recordings keep them.
std::optional<ScreenPart> DecodeStoredScreenPart(std::span<const std::uint8_t> stored);

// Applies a decoded part to the receiver's copy of its strip. Type 1 replaces the strip
// (a file that does not load leaves the strip empty); type 2 applies the records to the
// strip's BMP file (a bad record drops the whole part and leaves the strip as it was; a
// result that does not load leaves the strip empty). Other types change nothing. Returns
// true when the strip was repainted.
bool ApplyScreenPart(const ScreenPart& part, StripImage& strip);

}  // namespace qep
