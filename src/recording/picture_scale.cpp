/*
 * Resamples 32-bit pictures with a separable tent filter whose radius grows with the shrink
 * factor, and converts between such pictures and strip images. TentTaps works out once per output
 * column and once per output row the first source index and fixed-point weights that add up to
 * 65536. ScaleTent runs the column taps over every source row into a three-channel buffer, then
 * the row taps down that buffer. ReduceTo8Bit chains ScaleTent with the palette conversion, so
 * each 8-bit picture comes from one scaling path.
 */
#include "recording/picture_scale.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qep {

namespace {

// The taps of one output position along one axis: the first source index and the weights
// (in 1/65536) of the source pixels from there on.
struct Taps {
  int first = 0;
  std::vector<std::uint32_t> weights;
};

// Example with 1600 source pixels and 800 targets: scale 2 and radius 2, so t=0 has its centre at
// 0.5 and covers source 0..2 with raw weights 0.75, 0.75 and 0.25 (sum 1.75). These become 28086,
// 28086 and 9362, which add up to 65534, and the remaining 2 go to the first 28086.
std::vector<Taps> TentTaps(int sourceSize, int targetSize) {
  const double scale = double(sourceSize) / double(targetSize);
  // A radius of at least 1 makes enlarging interpolate between the two nearest source pixels.
  // Shrinking widens the kernel so that every source pixel the output spans adds to it.
  const double radius = std::max(1.0, scale);
  std::vector<Taps> all(static_cast<std::size_t>(targetSize));
  for (int t = 0; t < targetSize; ++t) {
    // Maps the centre of output pixel t into source coordinates, with pixel centres at whole
    // numbers.
    const double centre = (t + 0.5) * scale - 0.5;
    // The floor+1 and ceil-1 leave out pixels exactly one radius away, which would weigh zero.
    // Taps cut off at the edges are made up for by dividing by the sum below.
    const int first = std::max(0, int(std::floor(centre - radius)) + 1);
    const int last = std::min(sourceSize - 1, int(std::ceil(centre + radius)) - 1);
    std::vector<double> raw;
    double sum = 0;
    for (int s = first; s <= last; ++s) {
      const double w = std::max(0.0, 1.0 - std::abs(s - centre) / radius);
      raw.push_back(w);
      sum += w;
    }
    Taps& taps = all[static_cast<std::size_t>(t)];
    if (sum <= 0) {  // a position exactly on a source pixel with nothing around it
      const int nearest = std::clamp(int(std::lround(centre)), 0, sourceSize - 1);
      taps.first = nearest;
      taps.weights = {65536};
      continue;
    }
    taps.first = first;
    std::uint32_t given = 0;
    for (double w : raw) {
      // Truncation keeps the shares at or below 65536 in total, so the correction after the loop
      // only ever adds.
      const auto share = static_cast<std::uint32_t>(w / sum * 65536.0);
      taps.weights.push_back(share);
      given += share;
    }
    // The rounding remainder goes to the heaviest tap, so a flat colour stays exact.
    const auto heaviest = std::max_element(taps.weights.begin(), taps.weights.end());
    *heaviest += 65536u - given;
  }
  return all;
}

}  // namespace

// Throws invalid_argument for an empty source, a non-positive target size, or fewer pixels than
// Width times Height. The X byte of each source pixel is ignored, and the result's X byte is zero.
XrgbPicture ScaleTent(const XrgbPicture& source, int width, int height) {
  if (source.Empty() || width <= 0 || height <= 0 ||
      source.Pixels.size() < std::size_t(source.Width) * std::size_t(source.Height)) {
    throw std::invalid_argument("noint picture to scale is empty or smaller than its size");
  }
  const std::vector<Taps> across = TentTaps(source.Width, width);
  const std::vector<Taps> down = TentTaps(source.Height, height);
  // Horizontal pass into three channels of 16.16 fixed point, then the vertical pass.
  std::vector<std::uint32_t> rows(std::size_t(width) * std::size_t(source.Height) * 3);
  // Horizontal pass over every source row, so the buffer has the target width but still the source
  // height.
  for (int y = 0; y < source.Height; ++y) {
    const std::uint32_t* in = source.Pixels.data() + std::size_t(y) * std::size_t(source.Width);
    std::uint32_t* out = rows.data() + std::size_t(y) * std::size_t(width) * 3;
    for (int x = 0; x < width; ++x) {
      const Taps& taps = across[std::size_t(x)];
      std::uint64_t r = 0, g = 0, b = 0;
      for (std::size_t i = 0; i < taps.weights.size(); ++i) {
        const std::uint32_t p = in[std::size_t(taps.first) + i];
        const std::uint64_t w = taps.weights[i];
        r += w * ((p >> 16) & 0xFF);
        g += w * ((p >> 8) & 0xFF);
        b += w * (p & 0xFF);
      }
      out[3 * x] = std::uint32_t(r >> 8);  // 8.8 fixed point keeps the sums in 32 bits
      out[3 * x + 1] = std::uint32_t(g >> 8);
      out[3 * x + 2] = std::uint32_t(b >> 8);
    }
  }
  XrgbPicture result;
  result.Width = width;
  result.Height = height;
  result.Pixels.resize(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    const Taps& taps = down[std::size_t(y)];
    for (int x = 0; x < width; ++x) {
      std::uint64_t c[3] = {0, 0, 0};
      for (std::size_t i = 0; i < taps.weights.size(); ++i) {
        // The vertical pass multiplies 16-bit weights by the 8.8 values, which gives 24 fractional
        // bits.
        const std::uint32_t* p = rows.data() + (std::size_t(taps.first) + i) * std::size_t(width) * 3 + 3 * x;
        for (int k = 0; k < 3; ++k) c[k] += std::uint64_t(taps.weights[i]) * p[k];
      }
      std::uint32_t channel[3];
      // Adding 1<<23 before the shift rounds to nearest, and min clamps to 255. A flat 200 becomes
      // 51200 after the first pass and exactly 200<<24 here, so it comes back as 200.
      for (int k = 0; k < 3; ++k) channel[k] = std::min<std::uint32_t>(255, std::uint32_t((c[k] + (1u << 23)) >> 24));
      result.Pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
          (channel[0] << 16) | (channel[1] << 8) | channel[2];
    }
  }
  return result;
}

// An empty strip gives a picture with zero size and no pixels. Otherwise each pixel is copied
// through PixelRgb.
XrgbPicture XrgbFromStrip(const StripImage& image) {
  XrgbPicture picture;
  if (image.Empty()) return picture;
  picture.Width = image.Width();
  picture.Height = image.Height();
  picture.Pixels.resize(std::size_t(picture.Width) * std::size_t(picture.Height));
  for (int y = 0; y < picture.Height; ++y) {
    for (int x = 0; x < picture.Width; ++x) {
      picture.Pixels[std::size_t(y) * std::size_t(picture.Width) + std::size_t(x)] = image.PixelRgb(x, y);
    }
  }
  return picture;
}

// The stride is width*4 because the scaled pixels are packed rows of 32 bits. Throws where
// ScaleTent throws.
StripImage ReduceTo8Bit(const XrgbPicture& source, int width, int height) {
  const XrgbPicture scaled = ScaleTent(source, width, height);
  StripImage image;
  ConvertXrgb32(scaled.Pixels.data(), width, height, std::size_t(width) * 4, PixelFormat::Palette8, image);
  return image;
}

}  // namespace qep
