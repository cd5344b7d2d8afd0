// The texts of the windowed file transfer: the window answer, the part index and the size
// of each part, which both sides check against what arrives.
#include <gtest/gtest.h>

#include "protocol/commands.h"
#include "protocol/file_transfer.h"
#include "protocol/file_window.h"
#include "protocol/relay_url.h"

namespace qep::protocol {
namespace {

// Each state is formatted and parsed back to itself. The last case pairs the largest window with
// the part count of the largest package, so both fields are accepted at their upper bound.
TEST(FileWindowTest, WindowAnswersRoundTrip) {
  for (const FileWindowState& state : {FileWindowState{1, 0}, FileWindowState{16, 7},
                                       FileWindowState{kMaxFileWindowParts, FilePartCount(kMaxFilePackageBytes)}}) {
    EXPECT_EQ(ParseFileWindow(FormatFileWindow(state)), state) << FormatFileWindow(state);
  }
  // The two numbers are written in decimal with a single backslash between them, with no blanks or
  // padding.
  EXPECT_EQ(FormatFileWindow({16, 7}), "16\\7");
}

// Refused here: a single field, an empty field on either side, three fields, a leading blank,
// trailing letters, a zero or 257 window, a negative second number, 21476 (one past the largest
// package's part count) and a number too long for the integer type.
TEST(FileWindowTest, AnythingButAWindowAnswerMeansThePlainForm) {
  // An older server answers an unknown code with its text; a failed request leaves "-1".
  for (const char* text : {"Unbekannter Befehl", "-1", "", "0", "16", "16\\", "\\3", "0\\0", "257\\0", "16\\-1",
                           "16\\21476", "16\\3\\1", " 16\\3", "16\\3x", "99999999999\\1"}) {
    EXPECT_FALSE(ParseFileWindow(text)) << text;
  }
}

// Indexes run from 0 to 21474, one below the 21475 parts of the largest package. A sign, trailing
// letters or eleven digits are refused rather than clamped.
TEST(FileWindowTest, PartIndexesStayWithinAPackage) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"0", 0}, {"7", 7}, {"21474", 21474}, {"21475", std::nullopt}, {"-1", std::nullopt},
      {"", std::nullopt}, {"1x", std::nullopt}, {"+1", std::nullopt}, {"12345678901", std::nullopt},
  };
  for (const auto& [text, index] : cases) EXPECT_EQ(ParseFilePartIndex(text), index) << text;
}

// Every part is 100000 bytes except the last. A 250000-byte file gives 100000, 100000 and 50000
// for indexes 0 to 2, and index 3 gives 0, as does any index of an empty file.
TEST(FileWindowTest, EachPartHasTheSizeOfItsPlace) {
  struct Case {
    std::int64_t size, index, bytes;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{100000, 0, 100000}, Case{100000, 1, 0},
                        Case{250000, 1, 100000}, Case{250000, 2, 50000}, Case{250000, 3, 0}}) {
    EXPECT_EQ(FilePartBytes(c.size, c.index), c.bytes) << c.size << " " << c.index;
  }
}

// FilePartsIn counts how many whole parts, starting at first, exactly fill bytes. From index 1 of
// a 250000-byte file, 150000 bytes are part 1 (100000) plus the 50000-byte last part, so the count
// is 2. No count is given for an empty body, a negative start, or a start at or past the end.
TEST(FileWindowTest, ABodyHoldsWholeConsecutivePartsOnly) {
  struct Case {
    std::int64_t size, first;
    std::size_t bytes;
    std::optional<std::int64_t> parts;
  };
  const Case cases[] = {
      {250000, 0, 100000, 1},
      {250000, 0, 200000, 2},
      {250000, 0, 250000, 3},
      {250000, 1, 150000, 2},
      {250000, 2, 50000, 1},
      {250000, 0, 150000, std::nullopt},  // a part cut short
      {250000, 2, 50001, std::nullopt},   // beyond the package
      {250000, 3, 1, std::nullopt},
      {250000, 0, 0, std::nullopt},
      {250000, -1, 100000, std::nullopt},
      {2000000, 0, 800000, 8},
      {2000000, 0, 900000, std::nullopt},  // more parts than one request may carry
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilePartsIn(c.size, c.first, c.bytes), c.parts) << c.size << " " << c.first << " " << c.bytes;
  }
}

// The post command's path carries the part index as its second segment. The target
// "/4f5045/91/0/12/123" reads back as the post code with segments 0, 12 and 123, so the index is
// 12.
TEST(FileWindowTest, TheCommandsAreInTheTableAndReadBackWithTheirIndex) {
  const CommandInfo* post = FindCommand(cmd::kPostFilePartAt);
  const CommandInfo* fetch = FindCommand(cmd::kFetchFilePartAt);
  ASSERT_TRUE(post && fetch && FindCommand(cmd::kFileWindow));
  EXPECT_EQ(post->method, Method::Post);
  EXPECT_EQ(fetch->answer, AnswerKind::Binary);
  const auto path = ParseRelayPath("/4f5045/91/0/12/" + std::to_string(123));
  ASSERT_TRUE(path);
  EXPECT_EQ(path->code, cmd::kPostFilePartAt);
  ASSERT_GE(path->segments.size(), 2u);
  EXPECT_EQ(ParseFilePartIndex(path->segments[1]), 12);
}

}  // namespace
}  // namespace qep::protocol
