// Helpers of the recording tests: synthetic pictures, a 1 kHz tone, and the strength of
// one frequency in a piece of sound.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "recording/picture_scale.h"

namespace qep::test {

// A picture with a colour gradient, a frame and a moving block at `step`.
inline XrgbPicture TestPicture(int width, int height, int step) {
  XrgbPicture picture;
  picture.Width = width;
  picture.Height = height;
  picture.Pixels.resize(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t colour = (std::uint32_t(x * 255 / width) << 16) | (std::uint32_t(y * 255 / height) << 8) | 0x40;
      const int bx = (step * 37) % (width - width / 5), by = (step * 23) % (height - height / 5);
      if (x >= bx && x < bx + width / 5 && y >= by && y < by + height / 5) colour = 0xFFFFFF;
      if (x < 4 || y < 4 || x >= width - 4 || y >= height - 4) colour = 0x000000;
      picture.Pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = colour;
    }
  }
  return picture;
}

inline std::vector<std::int16_t> Tone(double frequency, int samples, double amplitude = 12000, int rate = 8000) {
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    pcm[std::size_t(i)] =
        static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / double(rate)));
  }
  return pcm;
}

// Power of one frequency (Goertzel), normalised by the number of samples.
inline double PowerAt(std::span<const std::int16_t> pcm, double frequency, int rate = 8000) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double s1 = 0, s2 = 0;
  for (const std::int16_t sample : pcm) {
    const double s0 = sample + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return pcm.empty() ? 0 : power / double(pcm.size() * pcm.size());
}

inline int PeakLevelOf(std::span<const std::int16_t> pcm) {
  int peak = 0;
  for (const std::int16_t sample : pcm) peak = std::max(peak, std::abs(int(sample)));
  return peak;
}

}  // namespace qep::test
