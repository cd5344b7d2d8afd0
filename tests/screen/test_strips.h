// Strips with known content for the codec tests.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/strip_image.h"

namespace qep::test {

// A width x height frame of 32-bit pixels with a colour pattern that depends on `seed`.
inline std::vector<std::uint32_t> PatternFrame(int width, int height, std::uint32_t seed) {
  std::vector<std::uint32_t> frame(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      frame[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
          ((std::uint32_t(x) * 2654435761u) ^ (std::uint32_t(y) * 40503u) ^ seed) & 0x00FFFFFFu;
    }
  }
  return frame;
}

inline StripImage StripOf(const std::vector<std::uint32_t>& frame, int width, int height, PixelFormat format) {
  StripImage image;
  ConvertXrgb32(frame.data(), width, height, std::size_t(width) * 4, format, image);
  return image;
}

}  // namespace qep::test
