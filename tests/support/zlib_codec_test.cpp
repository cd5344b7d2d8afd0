#include "support/zlib_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/errors.h"

namespace qep {
namespace {

std::vector<std::uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Zlib, PiecesCompressAsOneStream) {
  const auto a = Text("head"), b = Text(std::string(5000, 'x')), empty = Text("");
  for (int level : {1, -1, 9}) {
    const auto z = ZlibCompress({a, empty, b}, level);
    EXPECT_EQ(z[0], 0x78) << "RFC 1950 header";
    EXPECT_EQ(ZlibInflate(z, 10000), Text("head" + std::string(5000, 'x'))) << level;
  }
  EXPECT_TRUE(ZlibInflate(ZlibCompress(empty, 1), 10).empty());
}

TEST(Zlib, InflatingStopsAtTheCallersCeiling) {
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  const auto bomb = ZlibCompress(zeros, 9);
  EXPECT_LT(bomb.size(), 2000u);
  EXPECT_THROW(ZlibInflate(bomb, 100000), FormatError);
  EXPECT_EQ(ZlibInflate(bomb, 1 << 20).size(), zeros.size());
}

TEST(Zlib, DamagedStreamsRaise) {
  const auto good = ZlibCompress(Text(std::string(3000, 'q') + "tail"), 1);
  auto cut = good;
  cut.resize(cut.size() - 3);
  auto trailing = good;
  trailing.push_back(0);
  auto flipped = good;
  flipped[good.size() / 2] ^= 0xFF;
  const std::vector<std::uint8_t> cases[] = {{}, {0x78}, cut, trailing, flipped, Text("not zlib at all")};
  for (const auto& c : cases) EXPECT_THROW(ZlibInflate(c, 1 << 20), FormatError) << c.size();
}

// The limit is inclusive: a result of exactly maxSize bytes is given, one byte more is
// not, whatever the input (the output buffer holds one byte beyond the limit).
TEST(Zlib, CompressAtMostHoldsItsLimitToTheByte) {
  std::vector<std::uint8_t> noise(9000);
  std::uint32_t state = 12345;
  for (auto& b : noise) {
    state = state * 1103515245u + 12345u;
    b = std::uint8_t(state >> 24);
  }
  for (std::size_t length : {std::size_t(0), std::size_t(100), std::size_t(7990), noise.size()}) {
    const std::span<const std::uint8_t> input(noise.data(), length);
    const auto whole = ZlibCompress(input, 1);
    const auto exact = ZlibCompressAtMost({input}, 1, whole.size());
    ASSERT_TRUE(exact) << length;
    EXPECT_EQ(*exact, whole) << length;
    EXPECT_FALSE(ZlibCompressAtMost({input}, 1, whole.size() - 1)) << length;
  }
}

}  // namespace
}  // namespace qep
