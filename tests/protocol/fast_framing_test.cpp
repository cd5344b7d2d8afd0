// The fast port's framing without sockets: header lines, lengths, short reads, the typed
// errors that close a connection, and the answers of the fetch records.
#include "protocol/fast_framing.h"

#include "string_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qep::protocol {
namespace {

using Status = FastRecordParser::Status;

// Feeds `input` in pieces of `step` bytes and collects the records.
struct Fed {
  // Records in the order the parser completed them.
  std::vector<FastRecord> records;
  // The error of the first Error result, set together with failed; it stays None when feeding ends
  // without an error.
  FastFrameError error = FastFrameError::None;
  bool failed = false;
};

// Cuts the input into pieces of at most step bytes and feeds each until it is used up. Feed stops
// after a finished record and reports how much of the piece it took, so the remainder of that
// piece is fed again. Returns at the first error.
Fed FeedInPieces(FastRecordParser& parser, const std::string& input, std::size_t step) {
  Fed fed;
  std::string_view rest = input;
  std::string_view piece;
  // Continues while there is unread input or an unconsumed remainder of the current piece.
  while (!rest.empty() || !piece.empty()) {
    if (piece.empty()) {
      piece = rest.substr(0, step);
      rest.remove_prefix(piece.size());
    }
    const auto result = parser.Feed(piece);
    piece.remove_prefix(result.consumed);
    if (result.status == Status::Error) {
      fed.failed = true;
      fed.error = result.error;
      return fed;
    }
    // Take is called right after each Record status, collecting the record before more is fed.
    if (result.status == Status::Record) fed.records.push_back(parser.Take());
  }
  return fed;
}

TEST(FastFramingTest, HeaderLinesJoinCodeAndNumberWithoutSeparator) {
  // The code and session number are simply concatenated: 25 and 7 give 257, and a session number
  // of 0 still contributes its digit.
  EXPECT_EQ(BuildFastHeader(25, 7), "257");
  EXPECT_EQ(BuildFastHeader(20, 123456), "20123456");
  EXPECT_EQ(BuildFastHeader(24, 0), "240");
  EXPECT_EQ(BuildFastHeader(24, 1234), "241234");
}

TEST(FastFramingTest, IntegersAreBigEndian) {
  EXPECT_EQ(Be32(1), std::string("\0\0\0\1", 4));
  // -1 is written as its two's complement, with all bits set.
  EXPECT_EQ(Be32(-1), std::string("\xff\xff\xff\xff", 4));
  test::StringReader reader(std::string("\x01\x02\x03\x04", 4) + Be32(-5));
  // ReadBe32 pulls four bytes through the reader's function, so successive calls read successive
  // integers.
  EXPECT_EQ(ReadBe32(reader.Fn()), 0x01020304);
  EXPECT_EQ(ReadBe32(reader.Fn()), -5);
}

TEST(FastFramingTest, EveryCodeOfTheTableIsKnownWithItsChannelAndDirection) {
  struct Row {
    int code;
    Channel channel;
    bool post;
  };
  // Each channel has a pair of codes: the even one posts and the odd one fetches.
  const Row rows[] = {{20, Channel::Pointer, true},     {21, Channel::Pointer, false},
                      {22, Channel::Clicks, true},      {23, Channel::Clicks, false},
                      {24, Channel::ScreenParts, true}, {25, Channel::ScreenParts, false},
                      {26, Channel::Keys, true},        {27, Channel::Keys, false},
                      {32, Channel::Cursor, true},      {33, Channel::Cursor, false}};
  for (const Row& row : rows) {
    const auto info = FastCodeOf(row.code);
    ASSERT_TRUE(info) << row.code;
    EXPECT_EQ(info->channel, row.channel) << row.code;
    EXPECT_EQ(info->post, row.post) << row.code;
  }
  // Codes next to and between the pairs are unknown.
  for (int code : {0, 19, 28, 31, 34, 42, 99}) EXPECT_FALSE(FastCodeOf(code)) << code;
}

TEST(FastFramingTest, PostRecordCarriesLengthAndPayloadAndFetchEndsWithTheLine) {
  // A post line is followed by a four-byte length and the payload; a fetch is the header line
  // alone, with no length.
  const std::string input = "201234567\r\n" + Be32(8) + "ABCDEFGH" + "257\r\n";
  FastRecordParser parser(1024);
  // Even when fed in one piece, both records come out, one per Feed result.
  const Fed fed = FeedInPieces(parser, input, input.size());
  ASSERT_FALSE(fed.failed);
  ASSERT_EQ(fed.records.size(), 2u);
  EXPECT_EQ(fed.records[0].code, 20);
  EXPECT_TRUE(fed.records[0].post);
  EXPECT_EQ(fed.records[0].sessionNumber, 1234567);
  EXPECT_EQ(fed.records[0].payload, "ABCDEFGH");
  EXPECT_EQ(fed.records[1].code, 25);
  EXPECT_FALSE(fed.records[1].post);
  EXPECT_EQ(fed.records[1].sessionNumber, 7);
  EXPECT_TRUE(fed.records[1].payload.empty());
}

TEST(FastFramingTest, ShortReadsOfEverySizeGiveTheSameRecords) {
  const std::string payload(300, 'x');
  // Mixes CR LF and a bare LF as line endings and ends with a post of length 0, whose payload is
  // empty.
  const std::string input =
      "24987654321\r\n" + Be32(300) + payload + "27987654321\n" + "22987654321\r\n" + Be32(0);
  for (std::size_t step : {1u, 2u, 3u, 5u, 7u, 13u, 64u}) {
    FastRecordParser parser(1024);
    const Fed fed = FeedInPieces(parser, input, step);
    ASSERT_FALSE(fed.failed) << step;
    ASSERT_EQ(fed.records.size(), 3u) << step;
    EXPECT_EQ(fed.records[0].payload, payload) << step;
    EXPECT_EQ(fed.records[0].sessionNumber, 987654321) << step;
    EXPECT_EQ(fed.records[1].code, 27) << step;
    EXPECT_EQ(fed.records[2].code, 22) << step;
    EXPECT_TRUE(fed.records[2].payload.empty()) << step;
  }
}

TEST(FastFramingTest, AnIncompleteRecordAsksForMoreAndKeepsWhatCame) {
  FastRecordParser parser(64);
  EXPECT_FALSE(parser.InRecord());
  // Header bytes without a line end are taken, and the parser now counts as inside a record.
  auto result = parser.Feed("2612");
  EXPECT_EQ(result.status, Status::NeedMore);
  EXPECT_EQ(result.consumed, 4u);
  EXPECT_TRUE(parser.InRecord());
  // The line end arrives along with two of the four length bytes.
  result = parser.Feed(std::string_view("3\r\n\0\0", 5));
  EXPECT_EQ(result.status, Status::NeedMore);
  result = parser.Feed(std::string("\0", 1) + "\x04" + "ab");
  EXPECT_EQ(result.status, Status::NeedMore);
  // Once all four length bytes are in, the announced length is known before the payload arrives.
  EXPECT_EQ(parser.AnnouncedLength(), 4u);
  result = parser.Feed("cdEXTRA");
  EXPECT_EQ(result.status, Status::Record);
  // Only the two bytes that finish the payload are taken; EXTRA stays with the caller for the next
  // record.
  EXPECT_EQ(result.consumed, 2u);
  const FastRecord record = parser.Take();
  EXPECT_EQ(record.sessionNumber, 123);
  EXPECT_EQ(record.payload, "abcd");
  EXPECT_FALSE(parser.InRecord());
}

TEST(FastFramingTest, MalformedInputGivesATypedErrorAndTheParserStaysFailed) {
  struct Case {
    std::string input;
    FastFrameError error;
  };
  // Bad headers: not digits, too short for code plus number, a sign or space in the number, an
  // 11-digit number, codes outside the table, and 40 bytes without a line end. Bad lengths:
  // negative, above the parser limit of 1024, and an attach length above its own limit.
  const std::vector<Case> cases = {
      {"GET / HTTP/1.1\r\n", FastFrameError::MalformedHeader},
      {"2\r\n", FastFrameError::MalformedHeader},
      {"20\r\n", FastFrameError::MalformedHeader},
      {"20-5\r\n", FastFrameError::MalformedHeader},
      {"20 5\r\n", FastFrameError::MalformedHeader},
      {"2012345678901\r\n", FastFrameError::MalformedHeader},
      {"99123\r\n", FastFrameError::UnknownCode},
      {"42123\r\n", FastFrameError::UnknownCode},
      {std::string(40, '1'), FastFrameError::HeaderTooLong},
      {std::string(40, '\0'), FastFrameError::HeaderTooLong},
      {"20123\r\n" + Be32(-1), FastFrameError::NegativeLength},
      {"24123\r\n" + Be32(0x7fffffff), FastFrameError::LengthTooLarge},
      {"24123\r\n" + Be32(1025), FastFrameError::LengthTooLarge},
      // An attach carries an identifier, never a channel's payload.
      {"10123\r\n" + Be32(65) + std::string(65, 'a'), FastFrameError::LengthTooLarge},
      {"10123\r\n" + Be32(-2), FastFrameError::NegativeLength},
  };
  for (const Case& c : cases) {
    FastRecordParser parser(1024);
    const Fed fed = FeedInPieces(parser, c.input, 3);
    EXPECT_TRUE(fed.failed) << c.input;
    EXPECT_EQ(fed.error, c.error) << c.input;
    // After an error, the parser refuses even a valid fetch line.
    EXPECT_EQ(parser.Feed("257\r\n").status, Status::Error);
  }
}

TEST(FastFramingTest, TheAttachRecordCarriesTheIdentifierOfTheNamedSide) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  const std::string bytes = BuildFastAttach(4711, id);
  // The attach is code 10 followed by the session number, then a length and the identifier, framed
  // like a post.
  EXPECT_EQ(bytes, "104711\r\n" + Be32(32) + id);
  EXPECT_FALSE(FastCodeOf(fast::kAttach)) << "the attach code is no channel's";
  // Followed by a channel record, fed in every piece size: the attach comes out first,
  // whole, and the channel record after it is untouched.
  const std::string input = bytes + BuildFastPost(Channel::Keys, 4711, "k");
  // Every cut size from one byte to the whole input is tried.
  for (std::size_t step = 1; step <= input.size(); ++step) {
    FastRecordParser parser(1024);
    const Fed fed = FeedInPieces(parser, input, step);
    ASSERT_FALSE(fed.failed) << step;
    ASSERT_EQ(fed.records.size(), 2u) << step;
    EXPECT_TRUE(fed.records[0].attach) << step;
    EXPECT_TRUE(fed.records[0].post) << step;
    EXPECT_EQ(fed.records[0].sessionNumber, 4711) << step;
    EXPECT_EQ(fed.records[0].payload, id) << step;
    EXPECT_FALSE(fed.records[1].attach) << step;
    EXPECT_EQ(fed.records[1].channel, Channel::Keys) << step;
  }
  // The longest identifier an attach may carry is taken, even by a parser whose channel
  // limit is higher.
  FastRecordParser parser(1 << 20);
  const std::string longest(fast::kMaxAttachPayload, 'f');
  // Fed five bytes at a time, the longest identifier still arrives whole.
  const Fed fed = FeedInPieces(parser, BuildFastAttach(1, longest), 5);
  ASSERT_FALSE(fed.failed);
  ASSERT_EQ(fed.records.size(), 1u);
  EXPECT_EQ(fed.records[0].payload, longest);
}

TEST(FastFramingTest, ALengthAtTheLimitIsTaken) {
  FastRecordParser parser(16);
  // The limit is inclusive: 16 bytes pass a parser built with 16.
  const Fed fed = FeedInPieces(parser, "24123\r\n" + Be32(16) + std::string(16, 'p'), 4);
  ASSERT_FALSE(fed.failed);
  ASSERT_EQ(fed.records.size(), 1u);
  EXPECT_EQ(fed.records[0].payload.size(), 16u);
}

TEST(FastFramingTest, AnswersCarryLengthAndPayloadAndZeroWhenNothingWaits) {
  // A fetch answer is a length and the payload, or a length of 0 when nothing waits; the second
  // field of FetchedItem is left out for these channels.
  EXPECT_EQ(BuildFastAnswer(Channel::ScreenParts, std::nullopt), Be32(0));
  EXPECT_EQ(BuildFastAnswer(Channel::Pointer, std::nullopt), Be32(0));
  EXPECT_EQ(BuildFastAnswer(Channel::Cursor, FetchedItem{"12345678", 0}), Be32(8) + "12345678");
  EXPECT_EQ(BuildFastAnswer(Channel::ScreenParts, FetchedItem{"part", 3}), Be32(4) + "part");
}

TEST(FastFramingTest, TheKeyAnswerLeadsWithTheNumberStillWaiting) {
  EXPECT_EQ(BuildFastAnswer(Channel::Keys, std::nullopt), Be32(0) + Be32(0));
  // For keys, the second field (2 here) comes first, followed by length 5 and the batch; with
  // nothing waiting, both numbers are 0.
  EXPECT_EQ(BuildFastAnswer(Channel::Keys, FetchedItem{"batch", 2}), Be32(2) + Be32(5) + "batch");
}

TEST(FastFramingTest, RandomBytesInRandomPiecesEndInRecordsOrATypedErrorNeverMore) {
  // A fixed seed makes every round reproducible.
  std::mt19937 random(20261212);
  const std::string valid = "20123\r\n" + Be32(3) + "abc" + "25123\r\n";
  for (int round = 0; round < 2000; ++round) {
    // Half the rounds start with valid records, then garbage of every kind follows.
    std::string input = round % 2 == 0 ? valid : std::string();
    const std::size_t length = random() % 64;
    for (std::size_t i = 0; i < length; ++i) {
      // Of the four picks, one gives any byte, one a newline and two a digit, so much of the
      // garbage looks like header lines.
      const unsigned pick = random() % 4;
      input += pick == 0   ? static_cast<char>(random() % 256)
               : pick == 1 ? '\n'
                           : static_cast<char>('0' + random() % 10);
    }
    // A payload limit of 32 bounds every record the input can form.
    FastRecordParser parser(32);
    std::string_view rest = input;
    std::size_t received = 0;
    bool failed = false;
    while (!rest.empty() && !failed) {
      const std::size_t step = 1 + random() % 9;
      std::string_view piece = rest.substr(0, step);
      rest.remove_prefix(piece.size());
      while (!piece.empty()) {
        const auto result = parser.Feed(piece);
        // Feed never claims more bytes than it was given.
        ASSERT_LE(result.consumed, piece.size());
        piece.remove_prefix(result.consumed);
        if (result.status == Status::Error) {
          EXPECT_NE(result.error, FastFrameError::None);
          failed = true;
          break;
        }
        if (result.status == Status::Record) {
          const FastRecord record = parser.Take();
          EXPECT_TRUE(FastCodeOf(record.code));
          EXPECT_LE(record.payload.size(), 32u);
          received += record.payload.size();
        } else if (result.consumed == 0) {
          break;
        }
      }
    }
    // The payload bytes of all records can never exceed the bytes fed.
    EXPECT_LE(received, input.size());
  }
}

}  // namespace
}  // namespace qep::protocol
