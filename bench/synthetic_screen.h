// Desktop-like 32-bit frames for the benchmarks: a window background with lines of
// "text" (glyph-sized blocks of dark pixels), so compression and differences behave as
// on a real screen rather than on noise.
#pragma once

#include <cstdint>
#include <vector>

namespace qep::bench {

inline std::vector<std::uint32_t> DocumentFrame(int width, int height, int scroll = 0) {
  std::vector<std::uint32_t> frame(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    const int docY = y + scroll;
    const int line = docY / 18, inLine = docY % 18;
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = 0x00F4F4F4;                         // page
      if (x < 220) p = 0x002B3A55 + std::uint32_t(y / 40);  // side bar
      const int glyph = x / 9, inGlyph = x % 9;
      const std::uint32_t h = std::uint32_t(line * 7919 + glyph * 104729);
      const bool ink = x >= 240 && inLine >= 3 && inLine < 15 && inGlyph < 7 && (h % 11) != 0 &&
                       ((h >> (inLine % 8 + inGlyph)) & 1);
      if (ink) p = 0x00202020;
      frame[std::size_t(y) * std::size_t(width) + std::size_t(x)] = p;
    }
  }
  return frame;
}

// The same frame with one line of text (rows top..top+15) rewritten.
inline std::vector<std::uint32_t> WithTextLineChanged(std::vector<std::uint32_t> frame, int width, int top) {
  for (int y = top; y < top + 16; ++y) {
    for (int x = 240; x < 1500; ++x) {
      const bool ink = ((x / 9) * 31 + y * 7) % 5 == 0 && x % 9 < 7;
      frame[std::size_t(y) * std::size_t(width) + std::size_t(x)] = ink ? 0x00103080 : 0x00F4F4F4;
    }
  }
  return frame;
}

}  // namespace qep::bench
