/*
 * Builds, checks and converts the BMP files that hold strips. WriteHeaders produces the one fixed
 * header and colour description for a given width, height and format. The constructor uses it to
 * make a new image, and TakeValidated uses it to compare against incoming bytes. FromBmp and
 * Revalidate both go through TakeValidated, which assigns the members only after every check has
 * passed. ConvertXrgb32 writes rows in place through RowFromTop, using shifts for 5-6-5 or the
 * cached PaletteLookup table for 8 bits.
 */
#include "screen/strip_image.h"

#include <cstring>
#include <string>

#include "support/byte_order.h"
#include "support/errors.h"

namespace qep {

namespace {

// Fixed header fields that the format leaves to the writer: 96 dpi, all colours used.
constexpr std::int32_t kPixelsPerMetre = 3780;
// These masks fill the 12-byte colour description of 5-6-5 strips, which go with compression value
// 3 in the information header.
constexpr std::uint32_t kMaskRed = 0xF800, kMaskGreen = 0x07E0, kMaskBlue = 0x001F;

// The header and colour description every strip of this geometry carries.
void WriteHeaders(std::uint8_t* p, int width, int height, PixelFormat format) {
  const std::size_t colours = ColourDescriptionSize(format);
  // The pixel data offset is 14 + 40 + 1024 = 1078 for Palette8 and 14 + 40 + 12 = 66 for Rgb565.
  const std::size_t offset = kBmpFileHeaderSize + kBmpInfoHeaderSize + colours;
  const std::size_t imageSize = RowStride(width, format) * std::size_t(height);
  p[0] = 'B';
  p[1] = 'M';
  le::Put32(p + 2, std::uint32_t(offset + imageSize));
  le::Put32(p + 6, 0);
  le::Put32(p + 10, std::uint32_t(offset));
  std::uint8_t* info = p + kBmpFileHeaderSize;
  le::Put32(info + 0, std::uint32_t(kBmpInfoHeaderSize));
  le::Put32(info + 4, std::uint32_t(width));
  le::Put32(info + 8, std::uint32_t(height));
  le::Put16(info + 12, 1);
  le::Put16(info + 14, std::uint16_t(format));
  le::Put32(info + 16, format == PixelFormat::Rgb565 ? 3 : 0);
  le::Put32(info + 20, std::uint32_t(imageSize));
  le::Put32(info + 24, std::uint32_t(kPixelsPerMetre));
  le::Put32(info + 28, std::uint32_t(kPixelsPerMetre));
  // Only palette strips state 256 colours used; 5-6-5 strips write 0.
  le::Put32(info + 32, format == PixelFormat::Palette8 ? 256 : 0);
  le::Put32(info + 36, 0);
  std::uint8_t* desc = info + kBmpInfoHeaderSize;
  if (format == PixelFormat::Palette8) {
    const auto& palette = StripPalette();
    for (std::size_t i = 0; i < 256; ++i) {
      desc[4 * i + 0] = palette[i].blue;
      desc[4 * i + 1] = palette[i].green;
      desc[4 * i + 2] = palette[i].red;
      desc[4 * i + 3] = 0;
    }
  } else {
    le::Put32(desc + 0, kMaskRed);
    le::Put32(desc + 4, kMaskGreen);
    le::Put32(desc + 8, kMaskBlue);
  }
}

std::uint8_t NearestGreyIndex(int level) {
  // Greys 216..255 have the levels round((k + 1) * 255 / 41).
  int best = 0, bestDist = 1 << 30;
  for (int k = 0; k < 40; ++k) {
    // This is round((k + 1) * 255 / 41) in integers, doubling both sides and adding half the
    // divisor: k = 0 gives 551 / 82 = 6, and k = 39 gives 249.
    const int g = ((k + 1) * 255 * 2 + 41) / (2 * 41);
    const int d = (g - level) * (g - level);
    // The strict comparison means a tie keeps the lower grey.
    if (d < bestDist) {
      bestDist = d;
      best = k;
    }
  }
  return std::uint8_t(216 + best);
}

// Index of the nearest palette entry for each 5-bit-per-channel colour. The nearest cube
// entry is the nearest level per channel; the nearest grey is the one nearest the mean.
const std::array<std::uint8_t, 32768>& PaletteLookup() {
  static const auto table = [] {
    std::array<std::uint8_t, 32768> t{};
    const auto& palette = StripPalette();
    for (int i = 0; i < 32768; ++i) {
      // Each 5-bit channel widened to 8 bits by repeating its high bits, so that black and
      // white hit their palette entries exactly.
      const auto widen = [](int v) { return v << 3 | v >> 2; };
      const int r = widen((i >> 10) & 31), g = widen((i >> 5) & 31), b = widen(i & 31);
      // This rounds to the nearest cube level 0..5: 25 gives 0, 26 gives 1 and 255 gives 5.
      const auto level = [](int v) { return (v + 25) / 51; };
      const int cube = 36 * level(r) + 6 * level(g) + level(b);
      const int grey = NearestGreyIndex((r + g + b + 1) / 3);
      const auto dist = [&](int idx) {
        const PaletteEntry& e = palette[std::size_t(idx)];
        return (e.red - r) * (e.red - r) + (e.green - g) * (e.green - g) + (e.blue - b) * (e.blue - b);
      };
      // On equal distance the cube entry wins.
      t[std::size_t(i)] = std::uint8_t(dist(grey) < dist(cube) ? grey : cube);
    }
    return t;
  }();
  return table;
}

}  // namespace

int ComparisonUnit(int bitsPerPixel) {
  switch (bitsPerPixel) {
    // Depths of 16, 24 and 32 bits compare whole pixels; smaller depths compare single bytes.
    case 16:
      return 2;
    case 24:
      return 3;
    case 32:
      return 4;
    default:
      return 1;  // 1, 2, 4 and 8 bits per pixel
  }
}

std::size_t RowStride(int width, PixelFormat format) {
  // For example, width 3 at 16 bits gives (48 + 31) / 32 * 4 = 8 bytes, so each row carries 2
  // padding bytes.
  return ((std::size_t(width) * std::size_t(format) + 31) / 32) * 4;
}

std::size_t ColourDescriptionSize(PixelFormat format) { return format == PixelFormat::Palette8 ? 1024 : 12; }

const std::array<PaletteEntry, 256>& StripPalette() {
  static const auto palette = [] {
    std::array<PaletteEntry, 256> p{};
    for (int i = 0; i < 216; ++i) {
      p[std::size_t(i)] = {std::uint8_t(i / 36 * 51), std::uint8_t(i / 6 % 6 * 51), std::uint8_t(i % 6 * 51)};
    }
    // The 216 cube entries and 40 greys fill all 256 slots.
    for (int k = 0; k < 40; ++k) {
      const auto g = std::uint8_t(((k + 1) * 255 * 2 + 41) / (2 * 41));
      p[std::size_t(216 + k)] = {g, g, g};
    }
    return p;
  }();
  return palette;
}

StripImage::StripImage(int width, int height, PixelFormat format)
    : width_(width), height_(height), format_(format) {
  if (width <= 0 || height <= 0 || width > kMaxStripWidth || height > kMaxStripHeight) {
    throw FormatError("strip size " + std::to_string(width) + "x" + std::to_string(height) + " out of range");
  }
  // Zero fill makes every pixel black in both formats, because palette entry 0 is black and 5-6-5
  // zero is black. It also sets the padding bytes to the zero the format requires.
  bmp_.assign(PixelOffset() + Stride() * std::size_t(height), 0);
  WriteHeaders(bmp_.data(), width, height, format);
}

void StripImage::Clear() {
  bmp_.clear();
  // format_ is left as it was; emptiness is judged by bmp_ alone.
  width_ = height_ = 0;
}

StripImage StripImage::FromBmp(std::span<const std::uint8_t> bmp) {
  return FromBmp(std::vector<std::uint8_t>(bmp.begin(), bmp.end()));
}

StripImage StripImage::FromBmp(std::vector<std::uint8_t>&& bmp) {
  StripImage image;
  image.TakeValidated(std::move(bmp));
  return image;
}

void StripImage::TakeValidated(std::vector<std::uint8_t>&& bmp) {
  const auto fail = [](const std::string& why) { throw FormatError("BMP file rejected: " + why); };
  // This guarantees the 54 header bytes exist before any field is read.
  if (bmp.size() < kBmpFileHeaderSize + kBmpInfoHeaderSize) fail("shorter than its headers");
  const std::uint8_t* p = bmp.data();
  if (p[0] != 'B' || p[1] != 'M') fail("no BM signature");
  if (le::Get32(p + 2) != bmp.size()) fail("file size field disagrees with the data");
  const std::uint8_t* info = p + kBmpFileHeaderSize;
  if (le::Get32(info) != kBmpInfoHeaderSize) fail("unsupported information header");
  // Reading the fields as signed means a value with the high bit set, such as a top-down negative
  // height, fails the range check.
  const auto width = static_cast<std::int32_t>(le::Get32(info + 4));
  const auto height = static_cast<std::int32_t>(le::Get32(info + 8));
  if (width <= 0 || height <= 0 || width > kMaxStripWidth || height > kMaxStripHeight) {
    fail("dimensions " + std::to_string(width) + "x" + std::to_string(height) + " out of range");
  }
  if (le::Get16(info + 12) != 1) fail("plane count is not 1");
  const int bits = le::Get16(info + 14);
  const std::uint32_t compression = le::Get32(info + 16);
  PixelFormat format;
  if (bits == 8 && compression == 0)
    format = PixelFormat::Palette8;
  else if (bits == 16 && compression == 3)
    format = PixelFormat::Rgb565;
  else
    fail("unsupported pixel format " + std::to_string(bits) + "/" + std::to_string(compression));
  const std::size_t imageSize = RowStride(width, format) * std::size_t(height);
  // At the limits, 16384 x 4096 at 8 bits is exactly 64 MiB and passes, while the same size at 16
  // bits is 128 MiB and is rejected.
  if (imageSize > kMaxStripPixelBytes) fail("pixel data too large");
  const std::size_t offset = kBmpFileHeaderSize + kBmpInfoHeaderSize + ColourDescriptionSize(format);
  if (le::Get32(p + 10) != offset) fail("pixel data offset disagrees with the format");
  if (le::Get32(info + 20) != imageSize) fail("image size field disagrees with the dimensions");
  if (offset + imageSize != bmp.size()) fail("file size disagrees with the dimensions");
  // Differences are applied to our own serialisation, so a file with other headers,
  // palette or masks than we would write cannot be a strip of ours.
  std::vector<std::uint8_t> expected(offset);
  WriteHeaders(expected.data(), width, height, format);
  // This also pins the reserved fields, resolution, colour counts, palette and masks to what
  // WriteHeaders produces.
  if (std::memcmp(expected.data(), p, offset) != 0) fail("headers, palette or masks differ from the strip format");
  // The members change only here, so a rejected file never leaves a half-taken image.
  bmp_ = std::move(bmp);
  width_ = width;
  height_ = height;
  format_ = format;
}

bool StripImage::Revalidate() {
  try {
    // The bytes are moved out and the image cleared first. If validation fails, the patched bytes
    // are discarded and the image stays empty.
    std::vector<std::uint8_t> bytes = std::move(bmp_);
    Clear();
    TakeValidated(std::move(bytes));
    return true;
  } catch (const FormatError&) {
    Clear();
    return false;
  }
}

std::uint32_t StripImage::PixelRgb(int x, int y) const {
  // Rows are stored bottom-up, so RowFromTop flips y. x and y must lie inside the picture.
  const std::uint8_t* row = RowFromTop(y);
  if (format_ == PixelFormat::Palette8) {
    const PaletteEntry& e = StripPalette()[row[x]];
    return std::uint32_t(e.red) << 16 | std::uint32_t(e.green) << 8 | e.blue;
  }
  const std::uint16_t v = le::Get16(row + 2 * x);
  const std::uint32_t r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
  // The channels are widened by repeating their high bits, so full 5-bit and 6-bit values both map
  // to 255.
  return (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
}

void ConvertXrgb32(const std::uint32_t* src, int width, int height, std::size_t srcStride, PixelFormat format,
                   StripImage& target) {
  // A target of the same geometry is overwritten in place; its padding bytes keep the zeros set at
  // construction.
  if (target.Empty() || target.Width() != width || target.Height() != height || target.Format() != format) {
    target = StripImage(width, height, format);
  }
  const auto* base = reinterpret_cast<const std::uint8_t*>(src);
  if (format == PixelFormat::Rgb565) {
    for (int y = 0; y < height; ++y) {
      // srcStride counts bytes, so the row start is computed on a byte pointer.
      const auto* in = reinterpret_cast<const std::uint32_t*>(base + std::size_t(y) * srcStride);
      auto* out = reinterpret_cast<std::uint16_t*>(target.RowFromTop(y));
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = in[x];
        // Each channel keeps its top bits. For example, 0x00FF8040 becomes 0xF800 | 0x0400 |
        // 0x0008 = 0xFC08.
        out[x] = std::uint16_t(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
      }
    }
  } else {
    const std::uint8_t* lut = PaletteLookup().data();
    for (int y = 0; y < height; ++y) {
      const auto* in = reinterpret_cast<const std::uint32_t*>(base + std::size_t(y) * srcStride);
      std::uint8_t* out = target.RowFromTop(y);
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = in[x];
        // The index packs the top 5 bits of each channel as r << 10 | g << 5 | b, the layout
        // PaletteLookup decodes.
        out[x] = lut[((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F)];
      }
    }
  }
}

}  // namespace qep
