/*
 * Tests the screen-part codec. EncodeScreenPart builds a zlib-compressed stored form: a
 * little-endian type, then a strip number, then either a whole strip bitmap or a difference
 * against the previous strip. The tests encipher that form as the sender does, decode it with
 * DecodeScreenPart and apply it to a receiving StripImage with ApplyScreenPart. Helpers inflate
 * the stored form to see which kind the encoder chose, or build stored forms by hand so decode and
 * apply meet input the encoder never produces.
 */
#include "screen/screen_part.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/crypt_rijndael.h"
#include "screen/diff.h"
#include "support/zlib_codec.h"
#include "test_strips.h"

namespace qep {
namespace {

// Small strip used by the parameterised tests: 120 pixels wide and 20 rows high.
constexpr int kW = 120, kH = 20;

// What the sender puts on the wire: the stored form, enciphered whole.
MemoryStream OnTheWire(const MemoryStream& stored) { return MemoryStream(EncryptStreamCopy(stored)->Bytes()); }

std::vector<std::uint8_t> Plain(const MemoryStream& stored) { return ZlibInflate(stored.Bytes(), 1u << 26); }

// Reads the part type from the first four bytes of the inflated stored form.
std::int32_t TypeOf(const MemoryStream& stored) {
  const auto plain = Plain(stored);
  std::int32_t type;
  // memcpy has no alignment requirement, but it needs at least four bytes; every part here has an
  // eight-byte head.
  std::memcpy(&type, plain.data(), 4);
  return type;
}

// Builds a stored form by hand, with any type, strip number or body, compressed at level 1. The
// decode tests use it for parts the encoder would never write.
MemoryStream StoredPart(std::int32_t type, std::int32_t strip, std::span<const std::uint8_t> body) {
  MemoryStream plain;
  plain.WriteInt32LE(type);
  plain.WriteInt32LE(strip);
  plain.Write(body.data(), body.size());
  return MemoryStream(ZlibCompress(plain.Bytes(), 1));
}

// Runs each round trip once per pixel format, for Palette8 and Rgb565.
class ScreenPartRoundTrip : public ::testing::TestWithParam<PixelFormat> {
 protected:
  PixelFormat format() const { return GetParam(); }
  StripImage Strip(std::uint32_t seed) {
    return test::StripOf(test::PatternFrame(kW, kH, seed), kW, kH, format());
  }
};

TEST_P(ScreenPartRoundTrip, WholeStripAndDifferenceRebuildTheSendersStrip) {
  const StripImage first = Strip(1);
  auto frame = test::PatternFrame(kW, kH, 1);
  // Row 7 gets 85 white pixels, in columns 5 to 89. Every other pixel matches the first strip, so
  // the difference is far smaller than a whole strip.
  for (int x = 5; x < 90; ++x) frame[std::size_t(7 * kW + x)] = 0x00FFFFFF;  // a line of text
  const StripImage second = test::StripOf(frame, kW, kH, format());

  StripImage receiver;
  // With an empty previous strip, only a whole strip can be sent.
  const auto whole = EncodeScreenPart(3, first, StripImage(), true);
  ASSERT_TRUE(whole);
  // The encoder hands back its stream rewound to position 0, ready to be read or sent.
  EXPECT_EQ(whole->Position(), 0u);
  EXPECT_EQ(TypeOf(*whole), kPartWholeStrip);
  auto decoded = DecodeScreenPart(OnTheWire(*whole));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->strip, 3);
  // The receiver starts empty, and a whole strip replaces it outright.
  ASSERT_TRUE(ApplyScreenPart(*decoded, receiver));
  EXPECT_TRUE(std::ranges::equal(receiver.Bmp(), first.Bmp()));

  // The first strip is now the previous one, so a difference is possible.
  const auto diff = EncodeScreenPart(3, second, first, true);
  ASSERT_TRUE(diff);
  EXPECT_EQ(TypeOf(*diff), kPartDifference);
  EXPECT_LT(diff->Size(), whole->Size());
  decoded = DecodeScreenPart(OnTheWire(*diff));
  ASSERT_TRUE(decoded);
  // The difference applies to the receiver, which holds the first strip after the whole part.
  ASSERT_TRUE(ApplyScreenPart(*decoded, receiver));
  EXPECT_TRUE(std::ranges::equal(receiver.Bmp(), second.Bmp()));
}

// Forces a whole strip in each case: a difference is not wanted, there is no previous strip, or
// the geometries differ (21 rows against 20). An empty current strip gives no part at all.
TEST_P(ScreenPartRoundTrip, WholeStripWhenNoDifferenceIsWantedOrPossible) {
  const StripImage a = Strip(1), b = Strip(2);
  EXPECT_EQ(TypeOf(*EncodeScreenPart(0, b, a, false)), kPartWholeStrip);
  EXPECT_EQ(TypeOf(*EncodeScreenPart(0, b, StripImage(), true)), kPartWholeStrip);
  const StripImage taller = test::StripOf(test::PatternFrame(kW, kH + 1, 2), kW, kH + 1, format());
  EXPECT_EQ(TypeOf(*EncodeScreenPart(0, taller, a, true)), kPartWholeStrip);
  EXPECT_EQ(EncodeScreenPart(0, StripImage(), a, true), nullptr);
}

TEST_P(ScreenPartRoundTrip, LargeDifferenceGoesAsWholeStrip) {
  // Everything changed in a noisy strip: the compressed difference exceeds 8000 bytes.
  const int w = 1920, h = 30;
  const StripImage a = test::StripOf(test::PatternFrame(w, h, 11), w, h, format());
  const StripImage b = test::StripOf(test::PatternFrame(w, h, 12345), w, h, format());
  MemoryStream plain;
  plain.WriteInt32LE(2);
  plain.WriteInt32LE(0);
  plain.Write(DiffStrips(a, b)->View());
  // Checks the precondition first, so that the test really exercises the size limit rather than
  // passing by chance.
  ASSERT_GT(ZlibCompress(plain.Bytes(), 1).size(), kMaxDifferencePartSize);
  EXPECT_EQ(TypeOf(*EncodeScreenPart(0, b, a, true)), kPartWholeStrip);
}

// A difference of exactly 8000 compressed bytes still goes as a difference, one of 8001
// goes as the whole strip. The strips differ in a growing run of noisy pixels until the
// compressed difference hits each size.
TEST(ScreenPartThreshold, DifferenceOfAtMost8000CompressedBytes) {
  const int w = 1920, h = 30;
  const auto base = test::PatternFrame(w, h, 7);
  const StripImage a = test::StripOf(base, w, h, PixelFormat::Palette8);
  // Measures exactly what the encoder would compress for a difference: the head, then the
  // DiffStrips records, at kScreenPartCompression.
  auto compressedDifference = [&](const StripImage& b) {
    MemoryStream plain;
    plain.WriteInt32LE(kPartDifference);
    plain.WriteInt32LE(0);
    plain.Write(DiffStrips(a, b)->View());
    return ZlibCompress(plain.Bytes(), kScreenPartCompression).size();
  };
  // seen[false] records a size equal to the limit, and seen[true] records a size one byte over it.
  bool seen[2] = {false, false};
  std::uint32_t state = 99;
  auto frame = base;
  // Noise overwrites the base frame one pixel at a time, from the start. The loop stops once both
  // sizes have been met, or when the frame runs out.
  for (std::size_t n = 0; n < frame.size() && !(seen[0] && seen[1]); ++n) {
    // A linear congruential step, so the noise and the sizes it yields are the same on every run.
    state = state * 1103515245u + 12345u;
    frame[n] = state & 0x00FFFFFFu;
    // The size is first measured once 7000 pixels have been replaced. Before that, no conversion
    // or compression is done for each pixel.
    if (n < 7000) continue;
    const StripImage b = test::StripOf(frame, w, h, PixelFormat::Palette8);
    const std::size_t size = compressedDifference(b);
    if (size != kMaxDifferencePartSize && size != kMaxDifferencePartSize + 1) continue;
    const bool over = size > kMaxDifferencePartSize;
    // Each of the two sizes is checked against the encoder only once.
    if (seen[over]) continue;
    seen[over] = true;
    const auto part = EncodeScreenPart(0, b, a, true);
    ASSERT_TRUE(part);
    EXPECT_EQ(TypeOf(*part), over ? kPartWholeStrip : kPartDifference) << size << " compressed bytes";
  }
  EXPECT_TRUE(seen[0] && seen[1]) << "no difference of 8000 and 8001 compressed bytes was found";
}

TEST_P(ScreenPartRoundTrip, IdenticalStripsGiveAHeadOnlyDifferenceThatIsIgnored) {
  const StripImage a = Strip(4);
  const auto part = EncodeScreenPart(5, a, a, true);
  ASSERT_TRUE(part);
  // Eight bytes are only the type and the strip number. Identical strips leave no records.
  EXPECT_EQ(Plain(*part).size(), 8u);
  EXPECT_EQ(TypeOf(*part), kPartDifference);
  // A head-only difference does not decode. The receiving path reports it as Dropped, not as a
  // failure.
  EXPECT_FALSE(DecodeScreenPart(OnTheWire(*part)));
  EXPECT_EQ(ReadReceivedPart(OnTheWire(*part)).outcome, PartOutcome::Dropped);
}

INSTANTIATE_TEST_SUITE_P(Formats, ScreenPartRoundTrip,
                         ::testing::Values(PixelFormat::Palette8, PixelFormat::Rgb565));

// Every payload must be refused: nothing deciphers and inflates to a usable part. Strip numbers 6
// and -1 are refused here, while strips 0, 2 and 3 pass elsewhere.
TEST(ScreenPartDecode, DropsWhatCannotBeAPart) {
  const StripImage a(8, 2, PixelFormat::Palette8);
  struct Case {
    const char* name;
    MemoryStream payload;
  };
  std::vector<Case> cases;
  cases.push_back({"empty payload", MemoryStream()});
  cases.push_back({"not zlib after deciphering", MemoryStream(std::string(64, 'x'))});
  cases.push_back({"strip 6", OnTheWire(StoredPart(1, 6, a.Bmp()))});
  cases.push_back({"strip -1", OnTheWire(StoredPart(1, -1, a.Bmp()))});
  cases.push_back({"head only", OnTheWire(StoredPart(1, 0, {}))});
  // Cutting five bytes off the compressed stream makes the inflate end early.
  MemoryStream cut = StoredPart(1, 0, a.Bmp());
  cut.SetSize(cut.Size() - 5);
  cases.push_back({"zlib stream cut short", OnTheWire(cut)});
  for (const auto& c : cases) EXPECT_FALSE(DecodeScreenPart(c.payload)) << c.name;
}

TEST(ScreenPartDecode, OnlyTheLowByteOfTheTypeCounts) {
  const StripImage a(8, 2, PixelFormat::Palette8);
  // A type of 0x7701 decodes as type 1, because only its low byte is kept.
  const auto part = DecodeScreenPart(OnTheWire(StoredPart(0x7701, 2, a.Bmp())));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->type, 1);
}

// One difference record: a little-endian offset into the bitmap, a little-endian length, then that
// many bytes.
std::vector<std::uint8_t> Record(std::int32_t offset, std::vector<std::uint8_t> bytes) {
  MemoryStream s;
  s.WriteInt32LE(offset);
  s.WriteInt32LE(std::int32_t(bytes.size()));
  s.Write(bytes.data(), bytes.size());
  return s.Release();
}

TEST(ScreenPartApply, UntrustedDifferencesNeverCorruptTheStrip) {
  const StripImage original = test::StripOf(test::PatternFrame(16, 4, 9), 16, 4, PixelFormat::Palette8);
  const std::size_t size = original.Bmp().size();
  struct Case {
    const char* name;
    StripImage start;
    std::vector<std::uint8_t> body;
    bool applied;
    bool emptyAfter;
  };
  // Offset size-1 with two bytes runs one byte past the end. Offset 18 overwrites the bitmap's
  // width field, so the strip fails its checks and is emptied. PixelOffset lands in the pixel
  // data.
  const Case cases[] = {
      {"record past the end: part dropped", original, Record(std::int32_t(size) - 1, {1, 2}), false, false},
      {"negative offset: part dropped", original, Record(-4, {1}), false, false},
      {"difference against an empty strip", StripImage(), Record(0, {1}), false, true},
      {"record breaks the header: strip emptied", original, Record(18, {0xFF, 0xFF, 0xFF, 0x7F}), false, true},
      {"record inside the pixels", original, Record(std::int32_t(original.PixelOffset()), {42}), true, false},
  };
  for (const auto& c : cases) {
    StripImage strip = c.start;
    ScreenPart part{kPartDifference, 0, c.body};
    EXPECT_EQ(ApplyScreenPart(part, strip), c.applied) << c.name;
    EXPECT_EQ(strip.Empty(), c.emptyAfter) << c.name;
    // A part that is refused without emptying the strip must leave every byte as it was.
    if (!c.applied && !c.emptyAfter) {
      EXPECT_TRUE(std::ranges::equal(strip.Bmp(), c.start.Bmp())) << c.name;
    }
  }
}

TEST(ScreenPartApply, BadWholeStripLeavesTheStripEmptyAndUnknownTypesChangeNothing) {
  StripImage strip(16, 4, PixelFormat::Rgb565);
  // Type 3 is not a known kind, so nothing changes. A four-byte whole strip cannot be a bitmap,
  // and it leaves the strip empty.
  EXPECT_FALSE(ApplyScreenPart(ScreenPart{3, 0, {1, 2, 3}}, strip));
  EXPECT_FALSE(strip.Empty());
  EXPECT_FALSE(ApplyScreenPart(ScreenPart{kPartWholeStrip, 0, {'B', 'M', 0, 0}}, strip));
  EXPECT_TRUE(strip.Empty());
}

}  // namespace
}  // namespace qep
