/*
 * Converts cursors to and from a small 16-colour BMP file. DrawCursorPicture writes the headers
 * and the fixed palette, then samples the cursor pixel by pixel and maps each pixel to transparent
 * magenta or to the nearest opaque standard colour. ReadCursorPicture checks the headers and
 * bounds first, then turns each 4-bit index back into opaque or fully transparent ARGB. Both store
 * rows bottom-up, padded to 4 bytes by Stride4.
 */
#include "screen/cursor_picture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "support/byte_order.h"
#include "support/errors.h"

namespace qep {

namespace {

constexpr int kMaxCursorPicture = 256;
// Fourteen bytes of file header plus the 40-byte information header; the palette of 16 four-byte
// entries follows at byte 54.
constexpr std::size_t kHeaderSize = 14 + 40;
constexpr std::size_t kPaletteSize = 16 * 4;
constexpr int kMagentaIndex = 13;

// The 16 standard colours (0x00RRGGBB); index 13 is magenta, the transparent colour.
constexpr std::array<std::uint32_t, 16> kStandardColours = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// Bytes of a 4-bit row, rounded up to a multiple of four: width 32 gives (128 + 31) / 32 * 4 = 16
// bytes, so a full picture is 54 + 64 + 16 * 32 = 630 bytes.
std::size_t Stride4(int width) { return ((std::size_t(width) * 4 + 31) / 32) * 4; }

// Uses the squared RGB distance to each standard colour except magenta; on a tie the lower index
// stays, because only a strictly smaller distance replaces it.
int NearestOpaqueColour(std::uint32_t rgb) {
  const int r = int(rgb >> 16 & 255), g = int(rgb >> 8 & 255), b = int(rgb & 255);
  int best = 0, bestDist = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    if (i == kMagentaIndex) continue;
    const std::uint32_t c = kStandardColours[std::size_t(i)];
    const int dr = r - int(c >> 16 & 255), dg = g - int(c >> 8 & 255), db = b - int(c & 255);
    const int dist = dr * dr + dg * dg + db * db;
    if (dist < bestDist) {
      bestDist = dist;
      best = i;
    }
  }
  return best;
}

// Palette index of a premultiplied ARGB pixel.
int IndexOf(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24;
  if (a < 128) return kMagentaIndex;
  // Undoes the premultiplication, clamped at 255: alpha 128 and a channel of 64 give 64 * 255 /
  // 128 = 127.
  const auto straight = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, c * 255 / a); };
  return NearestOpaqueColour(straight(argb >> 16 & 255) << 16 | straight(argb >> 8 & 255) << 8 |
                             straight(argb & 255));
}

}  // namespace

CursorPictureResult DrawCursorPicture(const ArgbPicture& cursor, int hotX, int hotY) {
  const int n = kCursorPictureSize;
  const std::size_t stride = Stride4(n);
  CursorPictureResult result;
  // Zero-filled, so the compression field stays 0 and each pixel can be ORed into its nibble.
  result.bmp.assign(kHeaderSize + kPaletteSize + stride * std::size_t(n), 0);
  std::uint8_t* p = result.bmp.data();
  p[0] = 'B';
  p[1] = 'M';
  le::Put32(p + 2, std::uint32_t(result.bmp.size()));
  le::Put32(p + 10, std::uint32_t(kHeaderSize + kPaletteSize));
  le::Put32(p + 14, 40);
  le::Put32(p + 18, std::uint32_t(n));
  le::Put32(p + 22, std::uint32_t(n));
  le::Put16(p + 26, 1);
  le::Put16(p + 28, 4);
  le::Put32(p + 34, std::uint32_t(stride * std::size_t(n)));
  le::Put32(p + 46, 16);
  for (std::size_t i = 0; i < 16; ++i) le::Put32(p + kHeaderSize + 4 * i, kStandardColours[i]);

  // Larger cursors shrink to fit; smaller ones keep their size.
  const int larger = std::max(cursor.width, cursor.height);
  // A 64-pixel cursor gives scale 0.5: its hot spot (10, 20) becomes (5, 10), and each picture
  // pixel (x, y) samples source pixel (2x, 2y).
  const double scale = larger > n ? double(n) / double(larger) : 1.0;
  result.hotX = int(hotX * scale);
  result.hotY = int(hotY * scale);
  std::uint8_t* pixels = p + kHeaderSize + kPaletteSize;
  for (int y = 0; y < n; ++y) {
    // A positive height in the header means bottom-up rows, so picture row y goes to file row n -
    // 1 - y.
    std::uint8_t* row = pixels + std::size_t(n - 1 - y) * stride;
    for (int x = 0; x < n; ++x) {
      const int sx = int(x / scale), sy = int(y / scale);
      int index = kMagentaIndex;
      if (sx < cursor.width && sy < cursor.height &&
          cursor.argb.size() >= std::size_t(cursor.width) * std::size_t(cursor.height)) {
        index = IndexOf(cursor.argb[std::size_t(sy) * std::size_t(cursor.width) + std::size_t(sx)]);
      }
      // Even columns take the high nibble of their byte; odd columns take the low one.
      row[x / 2] |= std::uint8_t(x % 2 == 0 ? index << 4 : index);
    }
  }
  return result;
}

ArgbPicture ReadCursorPicture(std::span<const std::uint8_t> bmp) {
  const auto fail = [](const std::string& why) { throw FormatError("cursor picture rejected: " + why); };
  if (bmp.size() < kHeaderSize + kPaletteSize) fail("shorter than its headers");
  const std::uint8_t* p = bmp.data();
  if (p[0] != 'B' || p[1] != 'M') fail("no BM signature");
  if (le::Get32(p + 14) != 40) fail("unsupported information header");
  const auto width = static_cast<std::int32_t>(le::Get32(p + 18));
  const auto height = static_cast<std::int32_t>(le::Get32(p + 22));
  if (width <= 0 || height <= 0 || width > kMaxCursorPicture || height > kMaxCursorPicture)
    fail("dimensions out of range");
  if (le::Get16(p + 28) != 4 || le::Get32(p + 30) != 0) fail("not 4 bits per pixel uncompressed");
  const std::uint32_t colours = le::Get32(p + 46);
  if (colours != 0 && colours != 16) fail("colour table is not 16 entries");
  const std::size_t offset = le::Get32(p + 10);
  const std::size_t stride = Stride4(width);
  if (offset < kHeaderSize + kPaletteSize || offset > bmp.size() ||
      bmp.size() - offset < stride * std::size_t(height)) {
    fail("pixel data outside the file");
  }
  ArgbPicture picture;
  picture.width = width;
  picture.height = height;
  picture.argb.resize(std::size_t(width) * std::size_t(height));
  std::array<std::uint32_t, 16> palette{};
  for (std::size_t i = 0; i < 16; ++i) palette[i] = le::Get32(p + kHeaderSize + 4 * i) & 0x00FFFFFFu;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = p + offset + std::size_t(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const int index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
      const std::uint32_t rgb = palette[std::size_t(index)];
      picture.argb[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
          rgb == kCursorTransparent ? 0u : (0xFF000000u | rgb);
    }
  }
  return picture;
}

}  // namespace qep
