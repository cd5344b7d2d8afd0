/*
 * Tests DrawCursorPicture and ReadCursorPicture. DrawCursorPicture renders an ARGB cursor into a
 * 32x32 BMP with a 16-entry palette and moves the hot spot along with it. ReadCursorPicture
 * decodes such a BMP back to ARGB and throws FormatError on anything else. The round trips show
 * placement, shrinking, the coverage threshold and how colours come back.
 */
#include "screen/cursor_picture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/services/cursor_source.h"
#include "support/errors.h"

namespace qep {
namespace {

// A w x h cursor: transparent, with an opaque black block of bw x bh at the top left.
ArgbPicture BlockCursor(int w, int h, int bw, int bh) {
  // All pixels start transparent (zero), stored one ARGB value per pixel in row order; the block
  // is opaque black.
  ArgbPicture c{w, h, std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h), 0)};
  for (int y = 0; y < bh; ++y) {
    for (int x = 0; x < bw; ++x) c.argb[std::size_t(y * w + x)] = 0xFF000000u;
  }
  return c;
}

TEST(CursorPicture, DrawnAt32x32OnMagenta) {
  const auto result = DrawCursorPicture(BlockCursor(24, 24, 4, 6), 8, 15);
  // 14-byte file header, 40-byte info header, 16 palette entries of 4 bytes each, and 32 rows of
  // 16 bytes at 4 bits per pixel.
  EXPECT_EQ(result.bmp.size(), 14u + 40 + 64 + 16 * 32);
  EXPECT_EQ(result.hotX, 8);
  EXPECT_EQ(result.hotY, 15);
  const ArgbPicture back = ReadCursorPicture(result.bmp);
  ASSERT_EQ(back.width, 32);
  ASSERT_EQ(back.height, 32);
  EXPECT_EQ(back.argb[0], 0xFF000000u);  // black, opaque
  // Pixel (3,5) is the last pixel of the 4x6 block, and (3,6) is the one just below it.
  EXPECT_EQ(back.argb[5 * 32 + 3], 0xFF000000u);
  EXPECT_EQ(back.argb[6 * 32 + 3], 0u);    // transparent below the block
  EXPECT_EQ(back.argb[31 * 32 + 31], 0u);  // outside the 24 x 24 cursor
}

TEST(CursorPicture, LargeCursorShrinksWithItsHotSpot) {
  const auto result = DrawCursorPicture(BlockCursor(64, 64, 64, 2), 32, 60);
  // The 64x64 cursor is halved to fit 32x32, so the hot spot 32,60 becomes 16,30, and the
  // full-width top row is still black at x 31.
  EXPECT_EQ(result.hotX, 16);
  EXPECT_EQ(result.hotY, 30);
  const ArgbPicture back = ReadCursorPicture(result.bmp);
  EXPECT_EQ(back.argb[31], 0xFF000000u);
  EXPECT_EQ(back.argb[2 * 32], 0u);
}

TEST(CursorPicture, ColoursAndCoverage) {
  ArgbPicture c{4,
                1,
                {0x80FFFFFFu /* half-covered white, premultiplied: 0x80 of each */, 0x7FFF0000u /* under half */,
                 0xFFFF00FFu /* opaque magenta */, 0xFF0000F0u}};
  c.argb[0] = 0x80808080u;
  const ArgbPicture back = ReadCursorPicture(DrawCursorPicture(c, 0, 0).bmp);
  // Coverage of 0x80 counts as opaque, and the premultiplied grey comes back as full white, while
  // coverage of 0x7F is dropped. Blue 0xF0 comes back as 0xFF, so colours are not kept exactly.
  EXPECT_EQ(back.argb[0], 0xFFFFFFFFu);
  EXPECT_EQ(back.argb[1], 0u);
  EXPECT_NE(back.argb[2], 0u) << "an opaque magenta pixel must not vanish";
  EXPECT_EQ(back.argb[3], 0xFF0000FFu);
}

TEST(CursorPicture, RejectsWhatIsNotACursorPicture) {
  const auto good = DrawCursorPicture(BlockCursor(8, 8, 2, 2), 0, 0).bmp;
  const auto with = [&](std::size_t at, std::uint32_t v) {
    auto b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 1);
  // One case each: empty, one byte short, the signature overwritten, width 0 and width 100000,
  // height 0x80000000, 8 bits per pixel, a pixel offset past the end, and 256 palette colours. The
  // offsets are those of the BMP headers.
  const std::vector<std::uint8_t> cases[] = {
      {},
      cut,
      with(0, 0x4d42ffff),
      with(18, 0),
      with(18, 100000),
      with(22, 0x80000000u),
      with(26, 0x00080001) /* 8 bits */,
      with(10, 0xFFFFFFF0u),
      with(46, 256),
  };
  for (const auto& c : cases) EXPECT_THROW(ReadCursorPicture(c), FormatError);
}

TEST(CursorImage, HiddenWhenFullyTransparent) {
  CursorImage image;
  image.argb = {0, 0x00FFFFFF, 0};
  // Visible looks only at the alpha byte: white with zero alpha is hidden, and alpha 1 is enough
  // to show.
  EXPECT_FALSE(image.Visible());
  image.argb[1] = 0x01000000;
  EXPECT_TRUE(image.Visible());
}

}  // namespace
}  // namespace qep
