#include "screen/diff.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "support/byte_order.h"
#include "support/errors.h"

namespace qep {

namespace {

// Position of the first byte at or after `from` where the two ranges differ (n if none).
// Equal stretches are skipped eight bytes at a time.
std::size_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t from, std::size_t n) {
  std::size_t i = from;
  while (i + 8 <= n) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + std::size_t(__builtin_ctzll(x ^ y) / 8);
    i += 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Position of the first equal byte at or after `from` (n if none).
std::size_t FirstEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t from, std::size_t n) {
  std::size_t i = from;
  while (i < n && a[i] != b[i]) ++i;
  return i;
}

void WriteRecord(MemoryStream& out, std::size_t offset, const std::uint8_t* bytes, std::size_t length) {
  out.WriteInt32LE(static_cast<std::int32_t>(offset));
  out.WriteInt32LE(static_cast<std::int32_t>(length));
  out.Write(bytes, length);
}

// Bytes of the pixel data that differ, counted until the count exceeds `limit`. Equal
// blocks are skipped with memcmp, so identical strips cost one memcmp pass.
std::size_t CountDifferences(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::size_t limit) {
  constexpr std::size_t kBlock = 512;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; i += kBlock) {
    const std::size_t len = std::min(kBlock, n - i);
    if (std::memcmp(a + i, b + i, len) == 0) continue;
    for (std::size_t j = i; j < i + len; ++j) {
      if (a[j] != b[j] && ++count > limit) return count;
    }
  }
  return count;
}

}  // namespace

bool StripChangedTest(const StripImage& older, const StripImage& newer) {
  if (!older.SameGeometry(newer) || older.Empty() != newer.Empty()) return true;
  const auto unit = std::size_t(ComparisonUnit(older.BitsPerPixel()));
  const auto a = older.Pixels();
  const auto b = newer.Pixels();
  return CountDifferences(a.data(), b.data(), a.size(), unit) > unit;
}

void EncodeDiff(std::span<const std::uint8_t> older, std::span<const std::uint8_t> newer, int minRun,
                std::size_t offsetBase, MemoryStream& out) {
  if (older.size() != newer.size()) {
    throw std::invalid_argument("difference of byte sequences of unequal length");
  }
  const std::uint8_t* o = older.data();
  const std::uint8_t* nw = newer.data();
  const std::size_t n = newer.size();
  const auto absorb = std::size_t(minRun);
  std::size_t i = FirstDifference(o, nw, 0, n);
  while (i < n) {
    const std::size_t start = i;
    // Up to position start + minRun every byte belongs to the run, equal or not; the
    // first equal byte after that closes it, trimmed to its last differing byte.
    std::size_t last = start;
    const std::size_t absorbedEnd = std::min(n, start + absorb);
    for (std::size_t j = start + 1; j < absorbedEnd; ++j) {
      if (o[j] != nw[j]) last = j;
    }
    if (absorbedEnd == n) {  // still open after the last byte: closed untrimmed
      WriteRecord(out, offsetBase + start, nw + start, n - start);
      return;
    }
    const std::size_t closing = FirstEqual(o, nw, absorbedEnd, n);
    if (closing == n) {
      WriteRecord(out, offsetBase + start, nw + start, n - start);
      return;
    }
    if (closing > absorbedEnd) last = closing - 1;
    WriteRecord(out, offsetBase + start, nw + start, last - start + 1);
    i = FirstDifference(o, nw, closing + 1, n);
  }
}

void ValidateDiff(std::span<const std::uint8_t> diff, std::size_t baseSize) {
  std::size_t pos = 0;
  while (pos < diff.size()) {
    if (diff.size() - pos < 8)
      throw FormatError("difference record header cut short at byte " + std::to_string(pos));
    const std::int32_t offset = le::GetSigned32(diff.data() + pos);
    const std::int32_t length = le::GetSigned32(diff.data() + pos + 4);
    if (offset < 0 || length <= 0) {
      throw FormatError("difference record with offset " + std::to_string(offset) + " and length " +
                        std::to_string(length));
    }
    if (std::size_t(offset) + std::size_t(length) > baseSize) {
      throw FormatError("difference record writes past the base (" + std::to_string(offset) + "+" +
                        std::to_string(length) + " > " + std::to_string(baseSize) + ")");
    }
    if (diff.size() - pos - 8 < std::size_t(length)) throw FormatError("difference record bytes cut short");
    pos += 8 + std::size_t(length);
  }
}

void ApplyValidatedDiff(std::span<const std::uint8_t> diff, std::span<std::uint8_t> target) {
  std::size_t pos = 0;
  while (pos < diff.size()) {
    const auto offset = std::size_t(le::GetSigned32(diff.data() + pos));
    const auto length = std::size_t(le::GetSigned32(diff.data() + pos + 4));
    std::memcpy(target.data() + offset, diff.data() + pos + 8, length);
    pos += 8 + length;
  }
}

void TDiff::Encode() {
  DiffData.Clear();
  DiffData.Reserve(NewData.Size() / 4);
  EncodeDiff(OldData.Bytes(), NewData.Bytes(), MinRun, 0, DiffData);
  DiffData.Rewind();
}

void TDiff::Apply() {
  const auto diff = DiffData.Bytes().subspan(std::min(DiffData.Position(), DiffData.Size()));
  ValidateDiff(diff, OldData.Size());
  NewData.Assign(OldData.Bytes());
  ApplyValidatedDiff(diff, std::span(NewData.Data(), NewData.Size()));
  NewData.Rewind();
}

std::unique_ptr<MemoryStream> DiffStrips(const StripImage& older, const StripImage& newer) {
  auto out = std::make_unique<MemoryStream>();
  if (older.SameGeometry(newer) && !older.Empty()) {
    // Same geometry means identical headers and palette: only the pixel data can differ,
    // so it is compared alone, with the offsets it has inside the file.
    EncodeDiff(older.Pixels(), newer.Pixels(), 8, older.PixelOffset(), *out);
  } else {
    EncodeDiff(older.Bmp(), newer.Bmp(), 8, 0, *out);
  }
  out->Rewind();
  return out;
}

}  // namespace qep
