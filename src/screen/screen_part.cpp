#include "screen/screen_part.h"

#include <exception>

#include "crypto/crypt_rijndael.h"
#include "screen/diff.h"
#include "support/byte_order.h"
#include "support/zlib_codec.h"

namespace qep {

namespace {

std::array<std::uint8_t, 8> PartHead(std::int32_t type, std::int32_t strip) {
  std::array<std::uint8_t, 8> head{};
  for (int i = 0; i < 4; ++i) {
    head[std::size_t(i)] = std::uint8_t(std::uint32_t(type) >> (8 * i));
    head[std::size_t(4 + i)] = std::uint8_t(std::uint32_t(strip) >> (8 * i));
  }
  return head;
}

// True when some record of a validated difference starts below `limit`.
bool AnyRecordBelow(std::span<const std::uint8_t> diff, std::size_t limit) {
  for (std::size_t pos = 0; pos + 8 <= diff.size();
       pos += 8 + std::size_t(le::GetSigned32(diff.data() + pos + 4))) {
    if (std::size_t(le::GetSigned32(diff.data() + pos)) < limit) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<MemoryStream> EncodeScreenPart(int strip, const StripImage& current, const StripImage& lastSent,
                                               bool wantDifference) {
  try {
    if (current.Empty()) return nullptr;
    std::vector<std::uint8_t> stored;
    if (wantDifference && !lastSent.Empty() && lastSent.SameGeometry(current)) {
      const auto head = PartHead(kPartDifference, strip);
      const auto diff = DiffStrips(lastSent, current);
      // Only a difference of at most 8000 compressed bytes is sent, so its compression
      // stops as soon as it grows past that.
      if (auto small = ZlibCompressAtMost({head, diff->Bytes()}, kScreenPartCompression, kMaxDifferencePartSize)) {
        stored = std::move(*small);
      }
    }
    if (stored.empty()) {
      const auto head = PartHead(kPartWholeStrip, strip);
      stored = ZlibCompress({head, current.Bmp()}, kScreenPartCompression);
    }
    if (stored.empty()) return nullptr;
    auto out = std::make_unique<MemoryStream>();
    out->Assign(stored);
    return out;
  } catch (const std::exception&) {
    return nullptr;  // the part is dropped; the scanner's next change or refresh repairs it
  }
}

namespace {

ReceivedPart ReadStoredPart(std::span<const std::uint8_t> stored) {
  ReceivedPart received;
  std::vector<std::uint8_t> plain;
  try {
    plain = ZlibInflate(stored, kMaxPlainPartSize);
  } catch (const std::exception&) {
    return received;  // damaged
  }
  received.outcome = PartOutcome::Dropped;
  if (plain.size() <= 8) return received;
  ScreenPart& part = received.part;
  part.type = le::GetSigned32(plain.data()) & 0xFF;
  part.strip = le::GetSigned32(plain.data() + 4);
  if (part.strip < 0 || part.strip >= kStripCount) return received;
  plain.erase(plain.begin(), plain.begin() + 8);
  part.body = std::move(plain);
  received.outcome = PartOutcome::Decoded;
  return received;
}

std::optional<ScreenPart> DecodedOnly(ReceivedPart received) {
  if (received.outcome != PartOutcome::Decoded) return std::nullopt;
  return std::move(received.part);
}

}  // namespace

std::optional<ScreenPart> DecodeStoredScreenPart(std::span<const std::uint8_t> stored) {
  return DecodedOnly(ReadStoredPart(stored));
}

ReceivedPart ReadReceivedPart(const MemoryStream& payload) {
  try {
    const auto stored = DecryptStreamCopy(payload);
    return ReadStoredPart(stored->Bytes());
  } catch (const std::exception&) {
    return {};  // damaged
  }
}

std::optional<ScreenPart> DecodeScreenPart(const MemoryStream& payload) {
  return DecodedOnly(ReadReceivedPart(payload));
}

bool ApplyScreenPart(const ScreenPart& part, StripImage& strip) {
  try {
    if (part.type == kPartWholeStrip) {
      try {
        strip = StripImage::FromBmp(std::span<const std::uint8_t>(part.body));
      } catch (const std::exception&) {
        strip.Clear();
        return false;
      }
      return true;
    }
    if (part.type != kPartDifference) return false;
    ValidateDiff(part.body, strip.Bmp().size());  // a bad record drops the part, strip unchanged
    // Records land in the strip's own file; only when one reaches into the headers does
    // the file have to be checked again.
    ApplyValidatedDiff(part.body, strip.MutableBmp());
    if (AnyRecordBelow(part.body, strip.PixelOffset()) && !strip.Revalidate()) return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qep
