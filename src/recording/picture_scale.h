// Pictures of 32 bits per pixel as the recorder takes them in, and their resampling to the
// recording's 800 by 600 with a linear (tent) kernel whose width follows the scale, so a
// large screen is averaged rather than sampled and thin lines do not vanish. The aspect
// ratio is not kept.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/strip_image.h"

namespace qep {

// Rows top-down, 0x00RRGGBB per pixel (memory order B, G, R, X).
struct XrgbPicture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;
  bool Empty() const { return Width <= 0 || Height <= 0; }
};

XrgbPicture ScaleTent(const XrgbPicture& source, int width, int height);

// The colours of an 8- or 16-bit picture as 32-bit pixels.
XrgbPicture XrgbFromStrip(const StripImage& image);

// The recording's picture: `source` scaled to width x height and reduced to 8 bits per
// pixel with the fixed palette. Recorder, tests and export use this one conversion.
StripImage ReduceTo8Bit(const XrgbPicture& source, int width, int height);

}  // namespace qep
