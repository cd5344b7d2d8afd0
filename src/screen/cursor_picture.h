// The cursor picture that travels with a shape change: a BMP file of 4 bits per pixel in
// the standard cursor size (32 x 32) with the 16 standard colours, magenta (red 255,
// green 0, blue 255) wherever the cursor is transparent. About 600 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qep {

inline constexpr int kCursorPictureSize = 32;
inline constexpr std::uint32_t kCursorTransparent = 0x00FF00FF;  // magenta

struct ArgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // rows top-down; alpha 0 or 255 when read from a file
};

// Hot spot of a cursor picture after ScaleCursorToPicture.
struct CursorPictureResult {
  std::vector<std::uint8_t> bmp;
  int hotX = 0;
  int hotY = 0;
};

// Draws a cursor (premultiplied ARGB, as the X server gives it) into the cursor picture.
// A cursor that fits is drawn unscaled at (0, 0); a larger one is scaled down to fit,
// and its hot spot with it, so the picture still points where the cursor points.
// Pixels with less than half coverage become transparent; the others take the nearest of
// the 15 opaque standard colours.
CursorPictureResult DrawCursorPicture(const ArgbPicture& cursor, int hotX, int hotY);

// Reads a cursor picture (4 bits per pixel, any 16-colour table) into ARGB: magenta is
// fully transparent, everything else opaque. Raises FormatError for a file that is not
// such a picture or is larger than 256 x 256.
ArgbPicture ReadCursorPicture(std::span<const std::uint8_t> bmp);

}  // namespace qep
