// A strip image: one horizontal strip of a screen in one of the two pixel formats that
// travel between the sides (8 bits per pixel with the fixed 256-colour palette, or 16 bits
// per pixel 5-6-5). The image is kept as the bytes of its BMP file, so that writing the
// file costs nothing and differences are applied to these bytes in place. Both sides
// write byte-identical files for identical pictures: the headers, the palette and the
// padding bytes are fixed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qep {

enum class PixelFormat : std::uint8_t {
  Palette8 = 8,  // "256 colours": one byte per pixel, index into kStripPalette
  Rgb565 = 16,   // "True Color": two bytes per pixel, bit fields 0xF800 0x07E0 0x001F
};

// Limits on what a BMP file from the network may describe.
inline constexpr int kMaxStripWidth = 16384;
inline constexpr int kMaxStripHeight = 4096;
inline constexpr std::size_t kMaxStripPixelBytes = 64u << 20;

inline constexpr std::size_t kBmpFileHeaderSize = 14;
inline constexpr std::size_t kBmpInfoHeaderSize = 40;

// Bytes compared as one pixel's worth when judging a strip changed, by bits per pixel.
int ComparisonUnit(int bitsPerPixel);

// Bytes of one stored row: width * bits / 8, rounded up to a multiple of 4.
std::size_t RowStride(int width, PixelFormat format);

// Size of the colour description that follows the information header.
std::size_t ColourDescriptionSize(PixelFormat format);

struct PaletteEntry {
  std::uint8_t red, green, blue;
};

// The fixed palette of 8-bit strips: a 6x6x6 colour cube (index 36 r + 6 g + b, levels
// 0, 51, ..., 255) followed by 40 evenly spaced greys between the cube's levels.
const std::array<PaletteEntry, 256>& StripPalette();

class StripImage {
 public:
  StripImage() = default;
  // A black picture of the given size.
  StripImage(int width, int height, PixelFormat format);

  // Validates the bytes of a BMP file and takes them as the image. Raises FormatError
  // when the header disagrees with the size, describes an unsupported or absurd picture,
  // or carries another palette or other bit-field masks than ours.
  static StripImage FromBmp(std::span<const std::uint8_t> bmp);
  static StripImage FromBmp(std::vector<std::uint8_t>&& bmp);

  bool Empty() const { return bmp_.empty(); }
  void Clear();
  int Width() const { return width_; }
  int Height() const { return height_; }
  PixelFormat Format() const { return format_; }
  int BitsPerPixel() const { return int(format_); }
  std::size_t Stride() const { return RowStride(width_, format_); }
  bool SameGeometry(const StripImage& other) const {
    return width_ == other.width_ && height_ == other.height_ && format_ == other.format_;
  }

  // The whole BMP file.
  std::span<const std::uint8_t> Bmp() const { return bmp_; }
  // Offset of the pixel data inside the file.
  std::size_t PixelOffset() const {
    return kBmpFileHeaderSize + kBmpInfoHeaderSize + ColourDescriptionSize(format_);
  }
  // Rows bottom-up, Stride() bytes each, padding zero.
  std::span<const std::uint8_t> Pixels() const { return std::span(bmp_).subspan(PixelOffset()); }
  std::span<std::uint8_t> MutablePixels() { return std::span(bmp_).subspan(PixelOffset()); }
  // Row y counted from the top of the picture.
  std::uint8_t* RowFromTop(int y) { return bmp_.data() + PixelOffset() + std::size_t(height_ - 1 - y) * Stride(); }
  const std::uint8_t* RowFromTop(int y) const {
    return bmp_.data() + PixelOffset() + std::size_t(height_ - 1 - y) * Stride();
  }

  // The file bytes for patching in place. A patch that touched the headers must be
  // followed by Revalidate().
  std::span<std::uint8_t> MutableBmp() { return bmp_; }
  // Checks the file again after a patch; an image whose headers no longer describe a
  // strip of ours becomes empty. Returns whether the image is still valid.
  bool Revalidate();

  // Colour of a pixel as 0x00RRGGBB (5-6-5 channels widened by repeating their high bits).
  std::uint32_t PixelRgb(int x, int y) const;

 private:
  void TakeValidated(std::vector<std::uint8_t>&& bmp);
  std::vector<std::uint8_t> bmp_;
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::Palette8;
};

// Converts a rectangle of 32-bit pixels (0x00RRGGBB in memory order B, G, R, X, as X11
// delivers them) into `target`, which is resized to width x height when its geometry
// differs. No per-pixel search: 5-6-5 by shifts, 8 bits through a 32768-entry table.
// `srcStride` is in bytes; row 0 is the top row of the rectangle.
void ConvertXrgb32(const std::uint32_t* src, int width, int height, std::size_t srcStride, PixelFormat format,
                   StripImage& target);

}  // namespace qep
