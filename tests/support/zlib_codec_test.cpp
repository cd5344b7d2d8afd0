/*
 * Checks the zlib wrapper as callers use it. It covers compressing several byte pieces as one
 * stream and inflating under a size ceiling the caller chooses. It covers compressing under a byte
 * limit that must give the same bytes as unlimited compression or nothing at all. It also checks
 * that damaged or foreign input raises FormatError instead of returning data.
 */
#include "support/zlib_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/errors.h"

namespace qep {
namespace {

// Copies the text's characters into bytes, so tests can write inputs and expected outputs as
// strings.
std::vector<std::uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// The empty piece between the others must add nothing: the 5004 inflated bytes are "head" followed
// directly by the 5000 x's, at fast, default (-1) and best levels.
TEST(Zlib, PiecesCompressAsOneStream) {
  const auto a = Text("head"), b = Text(std::string(5000, 'x')), empty = Text("");
  for (int level : {1, -1, 9}) {
    const auto z = ZlibCompress({a, empty, b}, level);
    EXPECT_EQ(z[0], 0x78) << "RFC 1950 header";
    EXPECT_EQ(ZlibInflate(z, 10000), Text("head" + std::string(5000, 'x'))) << level;
  }
  EXPECT_TRUE(ZlibInflate(ZlibCompress(empty, 1), 10).empty());
}

// 1 MiB of zeros shrinks below 2000 bytes. A ceiling of 100000 must refuse it, while a ceiling
// equal to the full 1048576 bytes is enough.
TEST(Zlib, InflatingStopsAtTheCallersCeiling) {
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  const auto bomb = ZlibCompress(zeros, 9);
  EXPECT_LT(bomb.size(), 2000u);
  EXPECT_THROW(ZlibInflate(bomb, 100000), FormatError);
  EXPECT_EQ(ZlibInflate(bomb, 1 << 20).size(), zeros.size());
}

TEST(Zlib, CompressingAtMostNeverGivesMoreThanTheLimit) {
  // Inputs of every kind; for each, the limits around its real compressed size.
  std::vector<std::uint8_t> noise(20000);
  // A fixed seed makes the noise the same on every run, and taking the top byte of each step gives
  // input that hardly compresses.
  std::uint32_t state = 12345;
  for (auto& byte : noise) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  const std::vector<std::vector<std::uint8_t>> inputs = {
      Text(""), Text("a"), Text(std::string(8000, 'x')), noise,
      std::vector<std::uint8_t>(noise.begin(), noise.begin() + 7990)};
  for (int level : {1, 6, 9}) {
    for (const auto& input : inputs) {
      const std::size_t exact = ZlibCompress(input, level).size();
      // The limit is inclusive: at exact bytes the result must exist, and one byte below it must
      // be refused.
      for (const std::size_t limit : {exact - 1, exact, exact + 1, exact + 100}) {
        const auto small = ZlibCompressAtMost({input}, level, limit);
        if (limit < exact) {
          EXPECT_FALSE(small) << "level " << level << ", " << input.size() << " bytes, limit " << limit;
        } else {
          ASSERT_TRUE(small) << "level " << level << ", " << input.size() << " bytes, limit " << limit;
          EXPECT_EQ(small->size(), exact);
          // The ceiling of one byte more than the input shows that inflating gives back exactly
          // the input, no more.
          EXPECT_EQ(ZlibInflate(*small, input.size() + 1), input);
        }
      }
    }
  }
}

TEST(Zlib, DamagedStreamsRaise) {
  const auto good = ZlibCompress(Text(std::string(3000, 'q') + "tail"), 1);
  auto cut = good;
  cut.resize(cut.size() - 3);
  auto trailing = good;
  trailing.push_back(0);
  auto flipped = good;
  flipped[good.size() / 2] ^= 0xFF;
  // Empty input, a lone header byte, a stream cut short, one with a byte after its end, a
  // corrupted middle byte and plain text. The 1 MiB ceiling is far above the real size, so only
  // the damage can raise.
  const std::vector<std::uint8_t> cases[] = {{}, {0x78}, cut, trailing, flipped, Text("not zlib at all")};
  for (const auto& c : cases) EXPECT_THROW(ZlibInflate(c, 1 << 20), FormatError) << c.size();
}

}  // namespace
}  // namespace qep
