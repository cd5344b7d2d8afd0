/*
 * Tests how StripImage stores a strip as a BMP file. The tests check the header fields, the
 * palette or RGB565 bit masks, bottom-up rows padded to four bytes, and the conversion of XRGB
 * pixels to RGB565 and to the 6×6×6 colour cube with extra greys. They also cover reading back
 * with FromBmp and refusing, with FormatError, any file that differs from what StripImage writes.
 * Le32 and Le16 read header fields at fixed offsets into Bmp() or Pixels().
 */
#include "screen/strip_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/errors.h"
#include "test_strips.h"

namespace qep {
namespace {

// Copies four bytes at `at` with no alignment requirement. The value comes out in host byte order,
// which these checks compare with the file's little-endian fields.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// The expected colour table size, row stride and compression field for one format and size.
struct LayoutCase {
  PixelFormat format;
  int width, height;
  std::size_t colourBytes, stride;
  std::uint32_t compression;
};

TEST(StripBmp, FileLayout) {
  // Palette8 width 3 has 3 bytes per row, padded to 4, and a 1024-byte table of 256 entries of 4
  // bytes each. Rgb565 width 3 has 6 bytes, padded to 8, and three 32-bit masks (12 bytes) with
  // compression 3, the BMP bit-field mode. At width 1920 the stride is 3840 with no padding.
  const LayoutCase cases[] = {
      {PixelFormat::Palette8, 3, 2, 1024, 4, 0},
      {PixelFormat::Palette8, 8, 1, 1024, 8, 0},
      {PixelFormat::Rgb565, 3, 2, 12, 8, 3},
      {PixelFormat::Rgb565, 1920, 180, 12, 3840, 3},
  };
  for (const auto& c : cases) {
    const StripImage image(c.width, c.height, c.format);
    const auto bmp = image.Bmp();
    // The 14-byte file header and the 40-byte info header come before the colour table, and the
    // pixels follow it.
    const std::size_t offset = 14 + 40 + c.colourBytes;
    ASSERT_EQ(bmp.size(), offset + c.stride * std::size_t(c.height));
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Le32(bmp, 2), bmp.size());
    EXPECT_EQ(Le32(bmp, 6), 0u);
    EXPECT_EQ(Le32(bmp, 10), offset);
    EXPECT_EQ(Le32(bmp, 14), 40u);
    EXPECT_EQ(Le32(bmp, 18), std::uint32_t(c.width));
    EXPECT_EQ(Le32(bmp, 22), std::uint32_t(c.height));  // positive: rows bottom-up
    EXPECT_EQ(Le16(bmp, 26), 1);
    // The bits-per-pixel field equals the format's enum value (8 or 16).
    EXPECT_EQ(Le16(bmp, 28), int(c.format));
    EXPECT_EQ(Le32(bmp, 30), c.compression);
    EXPECT_EQ(Le32(bmp, 34), c.stride * std::size_t(c.height));
    EXPECT_EQ(image.Stride(), c.stride);
    // The red, green and blue masks sit right after the info header, at offset 54.
    if (c.format == PixelFormat::Rgb565) {
      EXPECT_EQ(Le32(bmp, 54), 0xF800u);
      EXPECT_EQ(Le32(bmp, 58), 0x07E0u);
      EXPECT_EQ(Le32(bmp, 62), 0x001Fu);
    } else {
      // Entry 180 is pure red (cube index 36 * 5): blue, green, red, 0.
      EXPECT_EQ(Le32(bmp, 54 + 4 * 180), 0x00FF0000u);
    }
  }
}

TEST(StripBmp, RowsBottomUpWithZeroPadding) {
  // Top row red, bottom row blue, width 3 so each 16-bit row has 2 padding bytes.
  const std::vector<std::uint32_t> frame = {0xFF0000, 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0x0000FF};
  const StripImage image = test::StripOf(frame, 3, 2, PixelFormat::Rgb565);
  const auto pixels = image.Pixels();
  // The stride is 8, so offset 0 starts the bottom (blue) row and offset 8 starts the top (red)
  // row. Offsets 6 and 14 are each row's two padding bytes.
  EXPECT_EQ(Le16(pixels, 0), 0x001F);  // first stored row is the bottom one
  EXPECT_EQ(Le16(pixels, 8), 0xF800);
  EXPECT_EQ(Le16(pixels, 6), 0);
  EXPECT_EQ(Le16(pixels, 14), 0);
  // PixelRgb counts y from the top row and converts back to XRGB.
  EXPECT_EQ(image.PixelRgb(0, 0), 0xFF0000u);
  EXPECT_EQ(image.PixelRgb(2, 1), 0x0000FFu);
}

TEST(PixelConversion, KnownColours) {
  struct Case {
    std::uint32_t xrgb;
    std::uint16_t rgb565;
    std::uint8_t index;
  };
  // Palette indices are r·36 + g·6 + b over six levels 0, 51, …, 255. Worked example for 0x336699:
  // levels 1, 2 and 3 give index 51, and 5, 6 and 5 bits give 6<<11 | 25<<5 | 19 = 0x3333.
  const Case cases[] = {
      {0x000000, 0x0000, 0},  {0xFFFFFF, 0xFFFF, 215}, {0xFF0000, 0xF800, 180},
      {0x00FF00, 0x07E0, 30}, {0x0000FF, 0x001F, 5},   {0x336699, 0x3333, 1 * 36 + 2 * 6 + 3},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint32_t> frame = {c.xrgb | 0xFF000000u};  // the X byte is ignored
    EXPECT_EQ(Le16(test::StripOf(frame, 1, 1, PixelFormat::Rgb565).Pixels(), 0), c.rgb565) << std::hex << c.xrgb;
    EXPECT_EQ(test::StripOf(frame, 1, 1, PixelFormat::Palette8).Pixels()[0], c.index) << std::hex << c.xrgb;
  }
  // A mid grey between the cube levels goes to one of the extra greys, close to it.
  const std::vector<std::uint32_t> grey = {0x808080};
  const std::uint8_t index = test::StripOf(grey, 1, 1, PixelFormat::Palette8).Pixels()[0];
  // Indices from 216 on lie beyond the 216-entry cube. The grey's red component lands within 4 of
  // 0x80.
  EXPECT_GE(index, 216);
  EXPECT_NEAR(StripPalette()[index].red, 0x80, 4);
}

TEST(PixelConversion, ReusesTargetAndFollowsSourceStride) {
  std::vector<std::uint32_t> wide = test::PatternFrame(10, 4, 7);
  StripImage target(10, 4, PixelFormat::Palette8);
  // The left 6 columns of the 10-wide frame, read with the frame's stride.
  ConvertXrgb32(wide.data(), 6, 4, 40, PixelFormat::Rgb565, target);
  ASSERT_EQ(target.Width(), 6);
  EXPECT_EQ(target.Format(), PixelFormat::Rgb565);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const std::uint32_t p = wide[std::size_t(y * 10 + x)];
      // The mask keeps only the top 5, 6 and 5 bits of red, green and blue, which are all that
      // RGB565 stores.
      EXPECT_EQ(target.PixelRgb(x, y) & 0xF8FCF8, p & 0xF8FCF8);
    }
  }
}

TEST(StripBmp, ReadsBackWhatItWrites) {
  for (PixelFormat format : {PixelFormat::Palette8, PixelFormat::Rgb565}) {
    const StripImage image = test::StripOf(test::PatternFrame(33, 7, 3), 33, 7, format);
    // What Bmp writes must read back with the same geometry and identical bytes.
    const StripImage back = StripImage::FromBmp(image.Bmp());
    EXPECT_TRUE(back.SameGeometry(image));
    EXPECT_TRUE(std::equal(back.Bmp().begin(), back.Bmp().end(), image.Bmp().begin(), image.Bmp().end()));
  }
}

TEST(StripBmp, RejectsFilesThatAreNotOurStrips) {
  const StripImage good(5, 3, PixelFormat::Rgb565);
  const std::vector<std::uint8_t> base(good.Bmp().begin(), good.Bmp().end());
  const auto put32 = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> truncated(base.begin(), base.end() - 1);
  std::vector<std::uint8_t> longer = base;
  longer.push_back(0);
  std::vector<std::uint8_t> signature = base;
  signature[0] = 'X';
  const StripImage palette8(5, 3, PixelFormat::Palette8);
  std::vector<std::uint8_t> otherPalette(palette8.Bmp().begin(), palette8.Bmp().end());
  // Flips one bit of palette entry 7, so the table no longer matches the strip palette.
  otherPalette[54 + 4 * 7] ^= 1;
  // Each case changes one thing in an otherwise valid file. That includes the length, a single
  // header field or mask, or the palette.
  const Case cases[] = {
      {"empty", {}},
      {"headers only in part", std::vector<std::uint8_t>(base.begin(), base.begin() + 30)},
      {"truncated pixel data", truncated},
      {"trailing bytes", longer},
      {"signature", signature},
      {"file size field", put32(base, 2, std::uint32_t(base.size() + 1))},
      {"width zero", put32(base, 18, 0)},
      {"negative height", put32(base, 22, std::uint32_t(-3))},
      {"absurd width", put32(base, 18, 1u << 30)},
      {"absurd height with matching file size field", put32(put32(base, 22, 100000), 2, 0)},
      {"bits per pixel 24", put32(base, 28, 24)},
      {"compression of 16 bits", put32(base, 30, 0)},
      {"image size field", put32(base, 34, 999)},
      {"pixel offset", put32(base, 10, 54)},
      {"green mask", put32(base, 58, 0x03E0)},
      {"foreign palette", otherPalette},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(StripImage::FromBmp(std::span<const std::uint8_t>(c.bytes)), FormatError) << c.name;
  }
}

TEST(StripImage, SizeLimits) {
  // Width 0 and widths over kMaxStripWidth throw, while 7680×720 in RGB565 is accepted.
  EXPECT_THROW(StripImage(0, 10, PixelFormat::Palette8), FormatError);
  EXPECT_THROW(StripImage(kMaxStripWidth + 1, 10, PixelFormat::Palette8), FormatError);
  EXPECT_NO_THROW(StripImage(7680, 720, PixelFormat::Rgb565));
}

}  // namespace
}  // namespace qep
