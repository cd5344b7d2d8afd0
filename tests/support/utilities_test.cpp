#include "support/utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/codepage.h"
#include "support/errors.h"

namespace qep {
namespace {

MemoryStream Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(char(v));
  return MemoryStream(s);
}

TEST(LenString, WritesLengthThenBytesAndReadsBack) {
  MemoryStream s;
  WriteLenString("abc", s);
  WriteLenString("", s);
  WriteLenString(std::string("\0\xff", 2), s);
  EXPECT_EQ(s.Size(), 4u + 3 + 4 + 4 + 2);
  EXPECT_EQ(s.View().substr(0, 7), std::string_view("\x03\0\0\0abc", 7));
  s.Rewind();
  EXPECT_EQ(ReadLenString(s), "abc");
  EXPECT_EQ(s.Position(), 7u);
  EXPECT_EQ(ReadLenString(s), "");
  EXPECT_EQ(ReadLenString(s), std::string("\0\xff", 2));
  EXPECT_EQ(s.Remaining(), 0u);
}

TEST(LenString, EmptyStreamGivesEmptyText) {
  MemoryStream empty;
  EXPECT_EQ(ReadLenString(empty), "");
}

TEST(LenString, MalformedInputRaisesWithoutMovingOrAllocating) {
  struct Case {
    const char* what;
    MemoryStream stream;
  };
  std::vector<Case> cases;
  cases.push_back({"three bytes only", Bytes({3, 0, 0})});
  cases.push_back({"negative length", Bytes({0xff, 0xff, 0xff, 0xff, 'a'})});
  cases.push_back({"length past the end", Bytes({4, 0, 0, 0, 'a', 'b', 'c'})});
  // 2 GiB claimed by four bytes: must be refused before anything is allocated.
  cases.push_back({"huge length", Bytes({0xff, 0xff, 0xff, 0x7f})});
  for (auto& c : cases) {
    EXPECT_THROW(ReadLenString(c.stream), FormatError) << c.what;
    EXPECT_EQ(c.stream.Position(), 0u) << c.what;
  }
}

TEST(SplitText, KeepsEmptyPieces) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a;b;", {"a", "b", ""}}, {"", {""}}, {"abc", {"abc"}}, {";", {"", ""}}, {"0|12|x", {"0|12|x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitText(c.text, ';'), c.pieces) << c.text;
}

TEST(TextBeforeOrAfter, BothModes) {
  EXPECT_EQ(TextBeforeOrAfter(1, "abc", 'x'), "abc");
  EXPECT_EQ(TextBeforeOrAfter(0, "abc", 'x'), "");
  EXPECT_EQ(TextBeforeOrAfter(0, "name@code@x", '@'), "name");
  EXPECT_EQ(TextBeforeOrAfter(1, "name@code@x", '@'), "code@x");
  EXPECT_EQ(TextBeforeOrAfter(1, "name@", '@'), "");
}

TEST(PointInRect, EdgesAreInside) {
  const Rect r{10, 20, 30, 40};
  EXPECT_TRUE(PointInRect(30, 40, r));
  EXPECT_TRUE(PointInRect(10, 20, r));
  EXPECT_TRUE(PointInRect(30, 25, r));
  EXPECT_FALSE(PointInRect(31, 25, r));
  EXPECT_FALSE(PointInRect(15, 41, r));
  EXPECT_FALSE(PointInRect(9, 20, r));
}

TEST(ReversedLastDigits, LastSixReversed) {
  EXPECT_EQ(ReversedLastDigits(1234567), "765432");
  EXPECT_EQ(ReversedLastDigits(42), "24");
  EXPECT_EQ(ReversedLastDigits(100000), "000001");
  EXPECT_EQ(ReversedLastDigits(0), "0");
}

TEST(Generation, FirstExportInProbeOrderWins) {
  EXPECT_EQ(GenerationFromExports([](const char*) { return false; }), 0);
  EXPECT_EQ(GenerationFromExports([](const char* n) { return std::string(n) == "Beep"; }), 2);
  // OpenThread is probed before GetThreadPriorityBoost although its code is smaller.
  EXPECT_EQ(GenerationFromExports([](const char* n) {
              return std::string(n) == "OpenThread" || std::string(n) == "GetThreadPriorityBoost";
            }),
            6);
  EXPECT_EQ(WindowsGeneration(), 14);
}

// Dates are checked in two fixed time zones so daylight saving and offsets are covered.
class DateConversion : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    saved_ = old ? old : "";
    hadTz_ = old != nullptr;
    setenv("TZ", GetParam(), 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool hadTz_ = false;
};

// 2024-07-01 12:00:00 UTC as a file time.
constexpr std::uint64_t kSummerNoonUtc = 133'643'088'000'000'000ULL;

TEST_P(DateConversion, RoundTripsToTheMillisecond) {
  const std::uint64_t instants[] = {kSummerNoonUtc, kSummerNoonUtc + 1234'5670'000ULL, 116'444'736'000'000'000ULL,
                                    94'352'472'000'000'000ULL /* 1899-12-29 06:00 */};
  for (std::uint64_t ft : instants) {
    EXPECT_EQ(LocalDateToFileTime(FileTimeToLocalDate(ft)), ft) << ft;
  }
}

// A received file's date: every date of the OLE range is converted without overflow, and
// only instants that file times on disk carry (1677 to 2262) give a time at all.
TEST_P(DateConversion, FileDatesBecomeUnixTimesOnlyWithinWhatDisksCarry) {
  struct Case {
    double date;
    bool carried;
  };
  const Case cases[] = {
      {-657434.0, false},      // 0100-01-01, the first OLE date
      {-109419.0, false},      // 1600-06-01
      {-81446.0, false},       // 1677-01-01
      {-81081.0, true},        // 1678-01-01
      {-1.25, true},           // 1899-12-29 06:00
      {25569.5, true},         // 1970-01-01 12:00
      {45474.0 + 0.75, true},  // 2024-07-01 18:00
      {132220.0, true},        // 2262-01-01
      {132585.0, false},       // 2263-01-01
      {2958465.99, false},     // 9999-12-31, the last OLE date
      {2958466.5, false},      // beyond it
      {-657435.0, false},
      {std::nan(""), false},
      {std::numeric_limits<double>::infinity(), false},
      {-std::numeric_limits<double>::infinity(), false},
  };
  for (const Case& c : cases) {
    const auto when = LocalDateToUnixTime(c.date);
    ASSERT_EQ(when.has_value(), c.carried) << c.date;
    if (!when) continue;
    EXPECT_GE(when->nanos, 0) << c.date;
    EXPECT_LT(when->nanos, 1'000'000'000) << c.date;
    // The same instant as the file-time conversion gives, where that one is valid.
    if (c.date >= -109205.0) {
      const auto fileTime = static_cast<std::int64_t>(LocalDateToFileTime(c.date));
      EXPECT_EQ(when->seconds * 10'000'000 + when->nanos / 100, fileTime - 116'444'736'000'000'000LL) << c.date;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, DateConversion, ::testing::Values("UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"));

TEST(DateConversionValues, LocalTimeOfKnownInstant) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // 2024-07-01 12:00 UTC is 14:00 summer time: OLE 45474 + 14/24.
  EXPECT_DOUBLE_EQ(FileTimeToLocalDate(kSummerNoonUtc), 45474.0 + 14.0 / 24.0);
  // 1899-12-29 06:00 local is OLE -1.25 (the fraction counts forward from midnight).
  const std::uint64_t ft = LocalDateToFileTime(-1.25);
  EXPECT_DOUBLE_EQ(FileTimeToLocalDate(ft), -1.25);
  EXPECT_DOUBLE_EQ(FileTimeToLocalDate(LocalDateToFileTime(0.0)), 0.0);
  unsetenv("TZ");
  tzset();
}

// A file's stat time becomes a file time in seconds: times a file system holds beyond
// what nanoseconds since 1970 carry (before 1677, after 2262) must not overflow, and the
// ends of the file-time range hold what lies beyond them.
TEST(DateConversionValues, UnixTimesBecomeFileTimesOverTheWholeRange) {
  constexpr std::uint64_t kUnixEpoch = 116'444'736'000'000'000ULL;
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::int64_t seconds;
    std::int64_t nanos;
    std::uint64_t fileTime;
  };
  const Case cases[] = {
      {0, 0, kUnixEpoch},
      {1700000000, 250000099, kUnixEpoch + 17'000'000'002'500'000ULL},
      {-11'644'473'600, 0, 0},                                          // 1601-01-01, the first file time
      {-11'644'473'601, 0, 0},                                          // before it
      {-(std::int64_t(1) << 40), 0, 0},                                 // far before
      {13'569'465'600, 0, kUnixEpoch + 135'694'656'000'000'000ULL},     // 2400, beyond nanoseconds
      {253'402'300'799, 0, kUnixEpoch + 2'534'023'007'990'000'000ULL},  // 9999-12-31 23:59:59
      {std::numeric_limits<std::int64_t>::max(), 999999999, kLargest},
      {std::numeric_limits<std::int64_t>::min(), 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(UnixTimeToFileTime(c.seconds, c.nanos), c.fileTime) << c.seconds;
  // Within the nanosecond range both conversions agree.
  EXPECT_EQ(UnixTimeToFileTime(1650000000, 500000000), UnixNanosToFileTime(1'650'000'000'500'000'000));
}

TEST(CodePage, RoundTripsEveryByteAndMapsCharacters) {
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[std::size_t(i)] = char(i);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Cp1252ToUtf8("Gr\xfc\xdf \x80"), "Grüß €");
  EXPECT_EQ(Utf8ToCp1252("Grüß €"), "Gr\xfc\xdf \x80");
  EXPECT_EQ(Utf8ToCp1252("a\xe2\x86\x92z"), "a?z");  // an arrow has no 1252 byte
  EXPECT_EQ(Utf8ToCp1252("a\xff"), "a?");            // broken UTF-8
}

}  // namespace
}  // namespace qep
