/*
 * Tests TDiff, which records where a newer buffer differs from an older one of the same length and
 * rebuilds the newer one from the base and those records. Each record is a little-endian 32-bit
 * offset and length followed by that many new bytes. Encode fills DiffData and rewinds it; Apply
 * reads DiffData and writes NewData. Further tests cover StripChangedTest, which reports a strip
 * as changed by byte count and geometry, and DiffStrips, whose output must equal a TDiff of the
 * whole bitmaps.
 */
#include "screen/diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/errors.h"
#include "test_strips.h"

namespace qep {
namespace {

struct Record {
  std::int32_t offset;
  std::int32_t length;
  bool operator==(const Record&) const = default;
};

// Works on a copy of the bytes, so the position of diff is not moved; after each header it skips
// the record's length of data bytes.
std::vector<Record> Records(const MemoryStream& diff) {
  std::vector<Record> out;
  MemoryStream s(diff.Bytes());
  while (s.Remaining() > 0) {
    Record r{s.ReadInt32LE(), s.ReadInt32LE()};
    s.Seek(s.Position() + std::size_t(r.length));
    out.push_back(r);
  }
  return out;
}

std::string WithDifferencesAt(std::size_t n, std::initializer_list<std::size_t> positions) {
  std::string s(n, '\0');
  for (std::size_t p : positions) s[p] = '\x11';
  return s;
}

struct RunCase {
  const char* name;
  std::size_t length;
  std::initializer_list<std::size_t> differing;
  std::vector<Record> records;
};

// Up to 7 equal bytes between differences join one run, and 8 split it: differences at 2 and 10
// give {2,9}, and differences at 2 and 11 give two records. A run that is closed ends at its last
// differing byte, as in {2,4} for 2 and 5. A run still open at the end of the buffer keeps its
// trailing equal bytes, as in {1,4} for length 5.
TEST(DiffEncode, RunsAbsorbEqualBytesOnlyWhileShort) {
  const RunCase cases[] = {
      {"open run at the end stays untrimmed", 5, {1}, {{1, 4}}},
      {"gap absorbed, closed at position 10", 30, {2, 5}, {{2, 4}}},
      {"difference at 10 keeps the run going", 30, {2, 10}, {{2, 9}}},
      {"difference at 11 opens a second run", 30, {2, 11}, {{2, 1}, {11, 1}}},
      {"far apart", 30, {2, 20}, {{2, 1}, {20, 1}}},
      {"open at the end with equal bytes", 10, {6, 7}, {{6, 4}}},
      {"first and last byte", 30, {0, 29}, {{0, 1}, {29, 1}}},
      {"long differing run then equal", 30, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {{3, 11}}},
      {"identical", 30, {}, {}},
      {"empty", 0, {}, {}},
  };
  for (const auto& c : cases) {
    TDiff diff;
    diff.OldData.Assign(std::string(c.length, '\0'));
    diff.NewData.Assign(WithDifferencesAt(c.length, c.differing));
    diff.Encode();
    EXPECT_EQ(Records(diff.DiffData), c.records) << c.name;
    // Encode leaves DiffData rewound to 0, so Apply can read it from the start.
    EXPECT_EQ(diff.DiffData.Position(), 0u) << c.name;
    // Applying the records to the base gives the newer sequence back.
    diff.Apply();
    EXPECT_EQ(diff.NewData.ToString(), WithDifferencesAt(c.length, c.differing)) << c.name;
  }
}

TEST(DiffEncode, RecordCarriesTheNewBytes) {
  TDiff diff;
  diff.OldData.Assign(std::string("\0\0\0\0\0", 5));
  diff.NewData.Assign(std::string("\0\x11\0\0\0", 5));
  diff.Encode();
  // Offset 1 and length 4, then the four new bytes; the run reaches the end of the buffer, so the
  // three equal bytes are part of it.
  EXPECT_EQ(diff.DiffData.ToString(), std::string("\x01\0\0\0\x04\0\0\0\x11\0\0\0", 12));
}

TEST(DiffEncode, UnequalLengthsAreRefused) {
  TDiff diff;
  diff.OldData.Assign(std::string("abc"));
  diff.NewData.Assign(std::string("abcd"));
  EXPECT_THROW(diff.Encode(), std::invalid_argument);
}

TEST(DiffApply, EmptyDifferenceGivesTheBase) {
  TDiff diff;
  diff.OldData.Assign(std::string("base bytes"));
  diff.Apply();
  EXPECT_EQ(diff.NewData.ToString(), "base bytes");
}

std::string RecordBytes(std::int32_t offset, std::int32_t length, const std::string& bytes) {
  MemoryStream s;
  s.WriteInt32LE(offset);
  s.WriteInt32LE(length);
  s.Write(bytes);
  return s.ToString();
}

// Every record is checked before any byte is written, so NewData stays unchanged even when a good
// record comes before a bad one. Offset 0x7fffffff plus length 0x7fffffff does not fit in 32 bits.
TEST(DiffApply, UntrustedRecordsAreRejectedWhole) {
  struct Case {
    const char* name;
    std::string diff;
  };
  const Case cases[] = {
      {"negative offset", RecordBytes(-1, 1, "x")},
      {"negative length", RecordBytes(0, -5, "")},
      {"zero length", RecordBytes(0, 0, "")},
      {"grows past the base", RecordBytes(8, 3, "xyz")},
      {"offset beyond the base", RecordBytes(1000, 1, "x")},
      {"length overflows 32 bits with offset", RecordBytes(0x7fffffff, 0x7fffffff, "x")},
      {"bytes cut short", RecordBytes(0, 4, "ab")},
      {"header cut short", RecordBytes(0, 1, "x") + std::string("\x01\0\0", 3)},
      {"good record then bad", RecordBytes(0, 1, "x") + RecordBytes(9, 2, "yz")},
  };
  for (const auto& c : cases) {
    TDiff diff;
    diff.OldData.Assign(std::string("0123456789"));
    diff.NewData.Assign(std::string("untouched"));
    diff.DiffData.Assign(c.diff);
    EXPECT_THROW(diff.Apply(), FormatError) << c.name;
    EXPECT_EQ(diff.NewData.ToString(), "untouched") << c.name;
  }
}

// 8 + 2 = 10 is exactly the base length, so the record is accepted.
TEST(DiffApply, RecordEndingExactlyAtTheBaseEndIsAccepted) {
  TDiff diff;
  diff.OldData.Assign(std::string("0123456789"));
  diff.DiffData.Assign(RecordBytes(8, 2, "xy"));
  diff.Apply();
  EXPECT_EQ(diff.NewData.ToString(), "01234567xy");
}

struct ChangeCase {
  PixelFormat format;
  int differingBytes;
  bool changed;
};

// Palette8 uses one byte per pixel and needs 2 differing bytes; Rgb565 uses two and needs 3.
// Offsets of 3, 203 and 403 all fall inside the 576 or 1152 bytes of the strip.
TEST(StripChangedTest, MoreThanOnePixelWorthOfBytes) {
  const ChangeCase cases[] = {
      {PixelFormat::Palette8, 0, false}, {PixelFormat::Palette8, 1, false}, {PixelFormat::Palette8, 2, true},
      {PixelFormat::Rgb565, 1, false},   {PixelFormat::Rgb565, 2, false},   {PixelFormat::Rgb565, 3, true},
  };
  for (const auto& c : cases) {
    StripImage older(64, 9, c.format);
    StripImage newer = older;
    auto pixels = newer.MutablePixels();
    // Spread the differences far apart so each lands in another comparison block.
    for (int k = 0; k < c.differingBytes; ++k) pixels[std::size_t(k) * 200 + 3] ^= 0x5A;
    EXPECT_EQ(StripChangedTest(older, newer), c.changed) << int(c.format) << " bits, " << c.differingBytes;
  }
}

TEST(StripChangedTest, OtherGeometryCountsAsChanged) {
  EXPECT_TRUE(
      StripChangedTest(StripImage(64, 9, PixelFormat::Palette8), StripImage(64, 10, PixelFormat::Palette8)));
  EXPECT_TRUE(StripChangedTest(StripImage(64, 9, PixelFormat::Palette8), StripImage(64, 9, PixelFormat::Rgb565)));
  EXPECT_TRUE(StripChangedTest(StripImage(), StripImage(64, 9, PixelFormat::Palette8)));
}

TEST(DiffStrips, SameAsDifferenceOfTheWholeFiles) {
  for (PixelFormat format : {PixelFormat::Palette8, PixelFormat::Rgb565}) {
    auto frameA = test::PatternFrame(101, 17, 1);
    auto frameB = frameA;
    // Changes 50 pixels of row 5 and the very last pixel (index 1716 of 1717), with an odd width
    // of 101.
    for (int x = 10; x < 60; ++x) frameB[std::size_t(5 * 101 + x)] ^= 0x00FF00FF;
    frameB[16 * 101 + 100] = 0x00123456;
    const StripImage a = test::StripOf(frameA, 101, 17, format);
    const StripImage b = test::StripOf(frameB, 101, 17, format);
    TDiff whole;
    whole.OldData.Assign(a.Bmp());
    whole.NewData.Assign(b.Bmp());
    whole.Encode();
    const auto strips = DiffStrips(a, b);
    EXPECT_EQ(strips->ToString(), whole.DiffData.ToString()) << int(format);
    EXPECT_FALSE(Records(*strips).empty());
  }
}

}  // namespace
}  // namespace qep
