// Every record of the relay protocol built by one side and read by the other, and every
// malformed form refused with a clear result: the command table, URLs, the status
// string, the answers of the session commands, the live channels' records and their
// fetch answers (HTTP and fast port), direct pushes and the file-transfer handshake.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "protocol/answers.h"
#include "protocol/commands.h"
#include "protocol/direct_push.h"
#include "protocol/fast_framing.h"
#include "protocol/file_transfer.h"
#include "protocol/records.h"
#include "protocol/relay_url.h"
#include "protocol/session_endpoint.h"
#include "protocol/status.h"
#include "string_reader.h"
#include "support/errors.h"

namespace qep::protocol {
namespace {

// All five live channels. The channel and fast-answer tests loop over this list so that every
// channel's codes and records are checked.
constexpr Channel kAllChannels[] = {Channel::Pointer, Channel::Clicks, Channel::Keys, Channel::ScreenParts,
                                    Channel::Cursor};

// Writes v as four bytes, low byte first, going through uint32 so that negative values keep their
// bit pattern. 1 gives 01 00 00 00 and -1 gives FF FF FF FF.
std::string Le32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return std::string{char(u & 0xff), char((u >> 8) & 0xff), char((u >> 16) & 0xff), char((u >> 24) & 0xff)};
}

// --- the command table ---------------------------------------------------------------------

TEST(CommandTable, EveryCodeIsFoundAsItselfAndUnknownCodesAreNot) {
  // A set catches any code listed twice. FindCommand must return the very table entry for each
  // code, so the address is compared, not the contents.
  std::set<int> seen;
  for (const CommandInfo& info : Commands()) {
    EXPECT_TRUE(seen.insert(info.code).second) << "twice: " << info.code;
    ASSERT_EQ(FindCommand(info.code), &info) << info.code;
    EXPECT_FALSE(info.name.empty()) << info.code;
  }
  // Codes between listed ones and a far larger one must not be found.
  for (int code : {0, 2, 37, 40, 50, 64, 69, 74, 999999})
    EXPECT_EQ(FindCommand(code), nullptr) << code;
}

// Each channel owns an HTTP post/fetch pair and a fast-port pair. Each HTTP code must map back to
// its channel in one direction only.
TEST(CommandTable, EachChannelPostsAndFetchesThroughItsOwnCodes) {
  std::set<int> fastCodes;
  for (Channel channel : kAllChannels) {
    const ChannelCodes& codes = CodesOf(channel);
    EXPECT_EQ(codes.channel, channel);
    EXPECT_EQ(ChannelPostedBy(codes.httpPost), channel);
    EXPECT_EQ(ChannelFetchedBy(codes.httpFetch), channel);
    EXPECT_FALSE(ChannelFetchedBy(codes.httpPost));
    EXPECT_FALSE(ChannelPostedBy(codes.httpFetch));
    const CommandInfo* post = FindCommand(codes.httpPost);
    const CommandInfo* fetch = FindCommand(codes.httpFetch);
    ASSERT_TRUE(post && fetch) << ChannelName(channel);
    EXPECT_EQ(post->method, Method::Post);
    EXPECT_EQ(post->first, First::SessionId);
    EXPECT_EQ(fetch->method, Method::Get);
    EXPECT_EQ(fetch->answer, AnswerKind::Binary);
    // Fast codes: even posts, the next odd one fetches, each used once.
    EXPECT_EQ(codes.fastPost % 2, 0);
    EXPECT_EQ(codes.fastFetch, codes.fastPost + 1);
    EXPECT_TRUE(fastCodes.insert(codes.fastPost).second);
    // FastCodeOf on the post code names the channel, and on the next odd code it marks a fetch.
    EXPECT_EQ(FastCodeOf(codes.fastPost)->channel, channel);
    EXPECT_FALSE(FastCodeOf(codes.fastFetch)->post);
  }
  // Session commands belong to no channel in either direction.
  for (int code : {cmd::kStatus, cmd::kRoomRequest, cmd::kPartnerJoin, cmd::kConferenceJoin}) {
    EXPECT_FALSE(ChannelPostedBy(code));
    EXPECT_FALSE(ChannelFetchedBy(code));
  }
}

// --- URLs -------------------------------------------------------------------------------------

TEST(RelayUrlTest, EveryCommandsUrlReadsBackAsItsCodeAndSegments) {
  // Builds a URL for every command with as many placeholder segments as the table gives, and
  // checks that its path parses back to the same first field, code and segments. The switch is
  // there because the segments go in as a braced list of fixed length, with up to four handled.
  for (const CommandInfo& info : Commands()) {
    std::vector<std::string> segments;
    for (int i = 0; i < info.segments; ++i) segments.push_back("s" + std::to_string(i));
    // A command led by Zero gets "0"; every other form gets the same id text.
    const std::string first = info.first == First::Zero ? "0" : "4f5045";
    std::string url;
    switch (segments.size()) {
      case 0:
        url = RelayUrl("srv", "80", first, info.code);
        break;
      case 1:
        url = RelayUrl("srv", "80", first, info.code, {segments[0]});
        break;
      case 2:
        url = RelayUrl("srv", "80", first, info.code, {segments[0], segments[1]});
        break;
      case 3:
        url = RelayUrl("srv", "80", first, info.code, {segments[0], segments[1], segments[2]});
        break;
      default:
        url = RelayUrl("srv", "80", first, info.code, {segments[0], segments[1], segments[2], segments[3]});
    }
    const std::string prefix = "http://srv:80";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    // The cache-defeating suffix is appended as one more segment, so it must come back after the
    // command's own segments.
    const auto path = ParseRelayPath(url.substr(prefix.size()) + CacheDefeatingSuffix());
    ASSERT_TRUE(path) << url;
    EXPECT_EQ(path->first, first);
    EXPECT_EQ(path->code, info.code);
    ASSERT_EQ(path->segments.size(), segments.size() + 1) << url;  // the suffix comes last
    for (std::size_t i = 0; i < segments.size(); ++i) EXPECT_EQ(path->segments[i], segments[i]);
  }
}

TEST(RelayUrlTest, SegmentsStayInOrderAndEmptyOnesAreKept) {
  // Segments are joined by slashes in the given order, so an empty last segment leaves a trailing
  // slash.
  EXPECT_EQ(RelayUrl("srv", "8080", "abc", 32, {"CO", ""}), "http://srv:8080/abc/32/CO/");
  const std::string suffix = CacheDefeatingSuffix();
  ASSERT_EQ(suffix[0], '/');
  // The suffix is a slash followed by a millisecond count below 86400000, which is 24 hours in
  // milliseconds.
  const std::int64_t millis = std::stoll(suffix.substr(1));
  EXPECT_GE(millis, 0);
  EXPECT_LT(millis, 86400000);
}

// A target must start with a slash and have a first field and a decimal code of at most six
// digits, with no sign or blank. A query or fragment is cut before splitting. Empty segments, and
// an empty first field, are kept: "/abc/32/CO//555" gives CO, an empty segment and 555.
TEST(RelayUrlTest, PathsAreSplitIntoFirstCodeAndSegments) {
  struct Case {
    const char* target;
    bool valid;
    const char* first;
    int code;
    std::size_t segments;
  };
  const Case cases[] = {
      {"/0/19/1234", true, "0", 19, 1},
      {"/abc/32/CO//555", true, "abc", 32, 3},
      {"/0/31/47000016/99?x=1", true, "0", 31, 2},
      {"/0/19#frag", true, "0", 19, 0},
      {"/0/19", true, "0", 19, 0},
      {"//19/", true, "", 19, 1},
      {"", false, "", 0, 0},
      {"0/19", false, "", 0, 0},
      {"/0", false, "", 0, 0},
      {"/0/", false, "", 0, 0},
      {"/0/x9/1", false, "", 0, 0},
      {"/0/-1/1", false, "", 0, 0},
      {"/0/+1/1", false, "", 0, 0},
      {"/0/1234567/1", false, "", 0, 0},
      {"/0/ 19/1", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    const auto path = ParseRelayPath(c.target);
    ASSERT_EQ(path.has_value(), c.valid) << c.target;
    if (!path) continue;
    EXPECT_EQ(path->first, c.first) << c.target;
    EXPECT_EQ(path->code, c.code) << c.target;
    EXPECT_EQ(path->segments.size(), c.segments) << c.target;
  }
}

TEST(RelayUrlTest, SegmentsBeyondTheBoundAreDropped) {
  // Of 1000 segments only kMaxPathSegments are kept, and the path still parses instead of being
  // refused.
  std::string target = "/0/19";
  for (int i = 0; i < 1000; ++i) target += "/s";
  const auto path = ParseRelayPath(target);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->segments.size(), kMaxPathSegments);
}

// --- the status string ------------------------------------------------------------------------

TEST(StatusTest, FieldsWrittenByTheServerAreReadByTheConsole) {
  // Nine text fields, the first being the room tag.
  StatusFields waiting{"abcde", "0", "0", "7", "0", "1", "1", "1", "0"};
  StatusFields gone{"-----", "2", "1", "0", "1", "0", "0", "1", "1"};
  for (const StatusFields& fields : {waiting, gone}) {
    // The line has the fixed length status::kLength, with bars at the 7th, 9th, 11th, 14th, 16th
    // and 18th characters. In "abcde0|0|7|01|1|1|0" the tag and the next field fill the first six
    // characters, and two fields sit unseparated at the 12th and 13th.
    const std::string line = FormatStatus(fields);
    ASSERT_EQ(line.size(), status::kLength);
    // bar counts from 1, hence bar - 1.
    for (std::size_t bar : {7u, 9u, 11u, 14u, 16u, 18u}) EXPECT_EQ(line[bar - 1], '|') << line;
    EXPECT_EQ(ParseStatus(line), fields) << line;
  }
  EXPECT_EQ(FormatStatus(waiting), "abcde0|0|7|01|1|1|0");
}

// The tag is cut or padded with '-' to five characters: "abcdef0123" becomes "abcde" and "ab"
// becomes "ab---". RoomTagOf takes the first five characters of a room id.
TEST(StatusTest, TheRoomTagIsCutOrPaddedToFiveCharacters) {
  StatusFields fields;
  fields.RoomTag = "abcdef0123";
  EXPECT_EQ(ParseStatus(FormatStatus(fields)).RoomTag, "abcde");
  fields.RoomTag = "ab";
  EXPECT_EQ(ParseStatus(FormatStatus(fields)).RoomTag, "ab---");
  EXPECT_EQ(RoomTagOf("abcdef0123"), "abcde");
}

// Parsing never refuses. An empty or unknown-command text leaves every field empty, and a line cut
// short fills only the fields it reaches: "abcde0|0|5" sets the tag and backlog and leaves the
// rest empty.
TEST(StatusTest, ShortOrForeignAnswersLeaveTheMissingFieldsEmpty) {
  EXPECT_EQ(ParseStatus(""), StatusFields{});
  EXPECT_EQ(ParseStatus(kUnknownCommandText), StatusFields{});
  const StatusFields partial = ParseStatus("abcde0|0|5");
  EXPECT_EQ(partial.RoomTag, "abcde");
  EXPECT_EQ(partial.Backlog, "5");
  EXPECT_EQ(partial.JoinFlag, "");
  EXPECT_EQ(partial.RemoteControl, "");
  EXPECT_EQ(ParseStatus("abcde0|0|5|01|1|1|").RemoteControl, "");
}

// --- answers of the session commands --------------------------------------------------------

TEST(AnswerTest, RoomAndJoinTicketsRoundTrip) {
  // A room answer is "0", the id and the number, joined by bars: id "0123abcdef" with 4711 gives
  // "0|0123abcdef|4711".
  const RoomTicket room{"0123abcdef", 4711, false};
  EXPECT_EQ(FormatRoomAnswer(room), "0|0123abcdef|4711");
  EXPECT_EQ(ParseRoomAnswer(FormatRoomAnswer(room)), room);
  // Join answers add a fourth field for presenting, written as -1 when true, as "0|id|5|-1" shows.
  // Both flag values round-trip.
  for (bool presenting : {false, true}) {
    const RoomTicket join{"A-b_9", 1, presenting};
    EXPECT_EQ(ParseJoinAnswer(FormatJoinAnswer(join)), join);
  }
  EXPECT_EQ(FormatJoinAnswer({"id", 5, true}), "0|id|5|-1");
}

// Room answers are refused for plain text, a missing or empty field, a leading 1, a blank or slash
// in the id, a negative or non-numeric number, and a seventy-character id.
TEST(AnswerTest, UnusableRoomAndJoinAnswersAreRefused) {
  const char* rooms[] = {"",
                         "Unbekannter Operator",
                         "QEPServer ausgelastet",
                         "0|",
                         "0|abc",
                         "1|abc|5",
                         "0||5",
                         "0|a b|5",
                         "0|abc|-1",
                         "0|abc|x",
                         "0|a/b|5",
                         "0|0123456789012345678901234567890123456789012345678901234567890123456789|5"};
  for (const char* answer : rooms) EXPECT_FALSE(ParseRoomAnswer(answer)) << answer;
  // Join answers are also refused without the flag field, with a flag of 1, with a zero number,
  // with a fifth field or with a percent sign in the id.
  const char* joins[] = {
      "Unbekannter Sitzungscode", "0|abc|5", "0|abc|5|1", "0|abc|0|0", "0|abc|5|-1|x", "0|a%b|5|0", "1|abc|5|0"};
  for (const char* answer : joins) EXPECT_FALSE(ParseJoinAnswer(answer)) << answer;
}

// A join code is one to six decimal digits, with no sign, blank or letter.
TEST(AnswerTest, JoinCodesAreOneToSixDigits) {
  for (const char* code : {"0", "42", "123456"}) EXPECT_TRUE(IsJoinCode(code)) << code;
  for (const char* code : {"", "1234567", "-1", "+1", "12a", " 12"}) EXPECT_FALSE(IsJoinCode(code)) << code;
}

// Widths and heights from 0 to 65535 round-trip in both forms. The partner form refuses a missing,
// negative, non-numeric or 65536 side and a leading 1, and "-1" stands for no size.
TEST(AnswerTest, PartnerScreenAnswersRoundTripAndRefuseImpossibleSizes) {
  const ScreenSize sizes[] = {{1920, 1080}, {0, 0}, {65535, 65535}};
  for (const ScreenSize& size : sizes) {
    EXPECT_EQ(ParsePartnerScreenAnswer(FormatPartnerScreenAnswer(size)), size);
    EXPECT_EQ(ParseWaitScreenAnswer(FormatWaitScreenAnswer(size)), size);
  }
  EXPECT_EQ(FormatPartnerScreenAnswer(std::nullopt), "-1");
  EXPECT_FALSE(ParsePartnerScreenAnswer("-1"));
  for (const char* answer : {"", "0|1920", "0|-1|1080", "0|65536|10", "0|x|1", "1|10|10"}) {
    EXPECT_FALSE(ParsePartnerScreenAnswer(answer)) << answer;
  }
  // 39 answers "0|0" until the partner reports; a side out of range reads as none.
  EXPECT_EQ(ParseWaitScreenAnswer(FormatWaitScreenAnswer(std::nullopt)), (ScreenSize{0, 0}));
  // Unlike the partner form, a side out of range reads as 0 by 0 instead of being refused, while
  // "1920", a single field, is refused.
  EXPECT_EQ(ParseWaitScreenAnswer("-5|99999"), (ScreenSize{0, 0}));
  EXPECT_FALSE(ParseWaitScreenAnswer("1920"));
}

// The answer is the session number itself, or "-1" for none. Negative numbers and trailing letters
// give nothing.
TEST(AnswerTest, DirectPortAnswerIsTheSessionNumberOrNothing) {
  EXPECT_EQ(ParseDirectPortAnswer(FormatDirectPortAnswer(987654)), 987654);
  EXPECT_EQ(FormatDirectPortAnswer(std::nullopt), "-1");
  for (const char* answer : {"-1", "", "12x", "-7"}) EXPECT_FALSE(ParseDirectPortAnswer(answer)) << answer;
}

// The record always has kConferenceSetupSize bytes. A byte above 127 in the name survives. Longer
// texts are cut, the name to 50 bytes and the code to 20, while the participant count passes
// unchanged even when negative.
TEST(AnswerTest, ConferenceSetupRecordRoundTripsAndCutsLongTexts) {
  const ConferenceSetup setup{"Schulung \xc4", 7, "Zugang"};
  const std::vector<std::uint8_t> record = BuildConferenceSetupRecord(setup);
  ASSERT_EQ(record.size(), kConferenceSetupSize);
  EXPECT_EQ(ParseConferenceSetupRecord(std::string(record.begin(), record.end())), setup);

  const std::vector<std::uint8_t> cut =
      BuildConferenceSetupRecord({std::string(60, 'K'), -3, std::string(30, 'z')});
  const auto read = ParseConferenceSetupRecord(std::string(cut.begin(), cut.end()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Name, std::string(50, 'K'));
  EXPECT_EQ(read->Participants, -3);
  EXPECT_EQ(read->AccessCode, std::string(20, 'z'));
}

// A record of the right size with both lengths zero is read. Byte 0 holds the name length and byte
// 56 the access code length; 51 or 21 there makes the record unreadable, as does a record one byte
// short or long.
TEST(AnswerTest, MalformedConferenceSetupRecordsAreRefused) {
  std::string record(kConferenceSetupSize, '\0');
  EXPECT_TRUE(ParseConferenceSetupRecord(record));
  EXPECT_FALSE(ParseConferenceSetupRecord(record.substr(1)));
  EXPECT_FALSE(ParseConferenceSetupRecord(record + "x"));
  std::string longName = record;
  longName[0] = 51;
  EXPECT_FALSE(ParseConferenceSetupRecord(longName));
  std::string longCode = record;
  longCode[56] = 21;
  EXPECT_FALSE(ParseConferenceSetupRecord(longCode));
}

// An access code is 1 to 20 bytes. Blanks and bytes above 127 are accepted; a line feed or NUL is
// not.
TEST(AnswerTest, AccessCodesAreOneToTwentyPrintableBytes) {
  const struct {
    std::string code;
    bool usable;
  } cases[] = {
      {"A", true},
      {std::string(20, 'z'), true},
      {"Kurs \xe4 7", true},  // code page 1252 letters and blanks are fine
      {"", false},
      {std::string(21, 'z'), false},
      {"ab\ncd", false},
      {std::string("ab\0cd", 5), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAccessCode(c.code), c.usable) << c.code;
  // What the set-up record carries is always joinable when it is not empty.
  const std::vector<std::uint8_t> record = BuildConferenceSetupRecord({"K", 3, std::string(25, 'x')});
  EXPECT_TRUE(IsAccessCode(ParseConferenceSetupRecord(std::string(record.begin(), record.end()))->AccessCode));
}

// --- live-channel records -----------------------------------------------------------------------

TEST(RecordTest, PointerRecordsRoundTripAndOnlyEightBytesAreOne) {
  // A pointer record is two little-endian 32-bit integers, x then y, so even INT32_MIN and
  // INT32_MAX round-trip. Any size but eight bytes is refused.
  for (const PointerPosition p : {PointerPosition{0, 0}, {1919, 1079}, {-1920, 5}, {INT32_MIN, INT32_MAX}}) {
    const std::string record = BuildPointerRecord(p);
    ASSERT_EQ(record.size(), kPointerRecordBytes);
    EXPECT_EQ(ParsePointerRecord(record), p);
  }
  EXPECT_EQ(BuildPointerRecord({1, 2}), Le32(1) + Le32(2));
  for (std::size_t size : {0u, 4u, 7u, 9u, 16u}) EXPECT_FALSE(ParsePointerRecord(std::string(size, 'x'))) << size;
}

// A batch is a 4-byte little-endian byte count followed by lines, each ended by CR LF: {"3", "4"}
// gives count 6 and "3\r\n4\r\n". An empty body means no keys waited, and a last line without CR
// LF is still read.
TEST(RecordTest, LineBatchesRoundTripAndCountsMustAgreeWithTheData) {
  const std::vector<std::vector<std::string>> batches = {{"3"}, {"3", "4", "7"}, {std::string(1000, 'k')}, {""}};
  for (const auto& lines : batches) EXPECT_EQ(ParseLineBatch(BuildLineBatch(lines)), lines);
  EXPECT_EQ(BuildLineBatch({"3", "4"}), std::string("\x06\0\0\0"
                                                    "3\r\n4\r\n",
                                                    10));
  EXPECT_TRUE(ParseLineBatch("").empty());  // nothing waited
  EXPECT_EQ(ParseLineBatch(Le32(1) + "3"), std::vector<std::string>{"3"});

  // The count must equal the bytes that follow. Two length bytes, a count of 4 over three bytes, a
  // count of 2 over three bytes, a negative count and INT32_MAX with no data are all refused.
  // LineBatchText gives nothing for them, and ParseLineBatch throws FormatError instead.
  const std::string malformed[] = {std::string("\x01\x00", 2), Le32(4) + "3\r\n", Le32(2) + "3\r\n",
                                   Le32(-1) + "3\r\n", Le32(INT32_MAX)};
  for (const std::string& batch : malformed) {
    EXPECT_FALSE(LineBatchText(batch));
    EXPECT_THROW(ParseLineBatch(batch), FormatError);
  }
}

// All 256 codes are tried with all eight modifier combinations; bits 0, 1 and 2 of held set the
// three flags in record order.
TEST(RecordTest, KeyRecordsCarryEveryCodeAndModifierCombination) {
  for (int code = 0; code < 256; ++code) {
    for (int held = 0; held < 8; ++held) {
      const KeyRecord key{code, (held & 1) != 0, (held & 2) != 0, (held & 4) != 0};
      const std::string record = BuildKeyRecord(key);
      ASSERT_EQ(record.size(), kKeyRecordLength);
      EXPECT_EQ(ParseKeyRecord(record), key);
    }
  }
  // A key record is byte 0x02, the code as two uppercase hex digits, then one digit per modifier:
  // 0xBE with the first and third held gives "BE101". Lowercase hex is read too.
  EXPECT_EQ(BuildKeyRecord({0xBE, true, false, true}),
            "\x02"
            "BE101");
  EXPECT_EQ(ParseKeyRecord("\x02"
                           "be000")
                .virtualKey,
            0xBE);
  // Refused: empty, too short, a non-hex character in either digit, and a blank where a digit
  // belongs. Each one throws rather than returning a default key.
  for (const char* bad : {"",
                          "\x02"
                          "4",
                          "\x02"
                          "41",
                          "\x02"
                          "4G000",
                          "\x02"
                          "G1000",
                          "\x02"
                          " 1000"}) {
    EXPECT_THROW(ParseKeyRecord(bad), FormatError) << bad;
  }
}

// The options record leads with 0x05 where a key leads with 0x02, so ParseKeyRecord rejects it
// while a line batch carries it like any other line.
TEST(RecordTest, PresentationOptionsTravelAsALineThatNoKeyReaderTakesForAKey) {
  for (const bool trueColour : {false, true}) {
    for (const bool lowBandwidth : {false, true}) {
      const PresentationOptions options{trueColour, lowBandwidth};
      const std::string record = BuildPresentationOptionsRecord(options);
      ASSERT_EQ(record.size(), kPresentationOptionsLength);
      EXPECT_TRUE(IsPresentationOptionsRecord(record));
      EXPECT_EQ(ParsePresentationOptionsRecord(record), options);
      // A console that reads every line as a key refuses this one instead of pressing a key.
      EXPECT_THROW(ParseKeyRecord(record), FormatError);
      // Carried through a key batch unchanged.
      EXPECT_EQ(ParseLineBatch(BuildLineBatch({record})), std::vector<std::string>{record});
    }
  }
  // Byte 0x05, "PO", then one digit per option: true colour on and low bandwidth off gives
  // "\x05PO10".
  EXPECT_EQ(BuildPresentationOptionsRecord({true, false}), "\x05PO10");
  EXPECT_FALSE(IsPresentationOptionsRecord(BuildKeyRecord({0x41, false, false, false})));
  // Refused: too few or too many digits, a blank or letter where a digit belongs, the key lead
  // byte and no lead byte at all.
  for (const char* bad : {"\x05PO", "\x05PO1", "\x05PO101", "\x05PO2 0", "\x05POx1", "\x02PO11", "PO11"}) {
    EXPECT_THROW(ParsePresentationOptionsRecord(bad), FormatError) << bad;
  }
}

TEST(RecordTest, CursorRecordsCarryAPositionAndOptionallyAShape) {
  // A position-only record has kCursorPositionBytes bytes. A shaped record also carries the pair
  // (3, 4) and the shape bytes, NULs included. The sizes 0, 7, 9 and 15 are refused, and any
  // 16-byte record reads as having a shape.
  const CursorRecord position{{100, -20}, false, {}, {}};
  EXPECT_EQ(BuildCursorRecord(position).size(), kCursorPositionBytes);
  EXPECT_EQ(ParseCursorRecord(BuildCursorRecord(position)), position);
  const CursorRecord shape{{5, 6}, true, {3, 4}, std::string("BM\0\1picture", 11)};
  EXPECT_EQ(ParseCursorRecord(BuildCursorRecord(shape)), shape);
  for (std::size_t size : {0u, 7u, 9u, 15u}) EXPECT_FALSE(ParseCursorRecord(std::string(size, 'c'))) << size;
  EXPECT_TRUE(ParseCursorRecord(std::string(16, 'c'))->hasShape);
}

TEST(RecordTest, HttpFetchAnswersAreReadAsTheServerWroteThem) {
  // A screen-part answer parses to its payload with ended false, and no item parses to ended true.
  // An empty answer gives nothing, two bytes are too few, and a length of 3 with one data byte
  // throws FormatError.
  const FetchedItem part{"enciphered part", 4};
  const auto read = ParsePartAnswer(BuildHttpFetchAnswer(Channel::ScreenParts, part));
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->ended);
  EXPECT_EQ(read->part, part.payload);
  const auto none = ParsePartAnswer(BuildHttpFetchAnswer(Channel::ScreenParts, std::nullopt));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->ended);
  EXPECT_FALSE(ParsePartAnswer(""));  // a failed request says nothing
  EXPECT_FALSE(ParsePartAnswer("ab"));
  EXPECT_THROW(ParsePartAnswer(Le32(3) + "x"), FormatError);

  // Key answers keep the waiting count beside the payload; with no item there is no key answer at
  // all.
  const FetchedItem keys{"batch", 2};
  const auto keyAnswer = ParseKeyAnswer(BuildHttpFetchAnswer(Channel::Keys, keys));
  ASSERT_TRUE(keyAnswer);
  EXPECT_EQ(keyAnswer->waitingAfter, 2);
  EXPECT_EQ(keyAnswer->payload, "batch");
  EXPECT_FALSE(ParseKeyAnswer(BuildHttpFetchAnswer(Channel::Keys, std::nullopt)));

  // Pointer, click and cursor answers are the bare payload, or an empty text when nothing waits.
  for (Channel channel : {Channel::Pointer, Channel::Clicks, Channel::Cursor}) {
    EXPECT_EQ(BuildHttpFetchAnswer(channel, FetchedItem{"abc", 0}), "abc");
    EXPECT_EQ(BuildHttpFetchAnswer(channel, std::nullopt), "");
  }
}

// --- fast-port answers --------------------------------------------------------------------------

TEST(FastAnswerTest, EveryChannelsAnswerIsReadBackWholeAndNothingMore) {
  // Each channel's answer is built with and without a 200000-byte payload and followed by four
  // extra bytes. ReadFastAnswer must read exactly its own answer and leave those four. Only the
  // key channel reports a waiting count, and the 1 << 20 limit admits the payload.
  for (Channel channel : kAllChannels) {
    for (const std::optional<FetchedItem>& item :
         {std::optional<FetchedItem>{}, std::optional<FetchedItem>{FetchedItem{std::string(200000, 'p'), 3}}}) {
      test::StringReader reader(BuildFastAnswer(channel, item) + "next");
      const FastAnswer answer = ReadFastAnswer(channel, reader.Fn(), 1 << 20);
      EXPECT_EQ(answer.payload, item ? item->payload : "") << ChannelName(channel);
      EXPECT_EQ(answer.waitingAfter, channel == Channel::Keys && item ? 3 : 0) << ChannelName(channel);
      EXPECT_EQ(reader.Left(), 4u) << ChannelName(channel);
    }
  }
}

// With a limit of 100, a negative length and a length of 101 are refused; the pointer case throws
// even though all 101 bytes are there. For the key channel the second number is the one checked,
// so -5 and INT32_MAX fail.
TEST(FastAnswerTest, LengthsOutOfRangeAreRefusedBeforeAnyPayloadIsRead) {
  struct Case {
    Channel channel;
    std::string bytes;
  };
  const Case cases[] = {{Channel::ScreenParts, Be32(-1)},
                        {Channel::Pointer, Be32(101) + std::string(101, 'x')},
                        {Channel::Keys, Be32(0) + Be32(-5)},
                        {Channel::Keys, Be32(1) + Be32(INT32_MAX)}};
  for (const Case& c : cases) {
    test::StringReader reader(c.bytes);
    EXPECT_THROW(ReadFastAnswer(c.channel, reader.Fn(), 100), FormatError) << ChannelName(c.channel);
  }
  // A connection that ends inside the payload fails in the reader, not with half a part.
  test::StringReader cut(Be32(10) + "short");
  EXPECT_THROW(ReadFastAnswer(Channel::ScreenParts, cut.Fn(), 100), SystemError);
}

TEST(FastAnswerTest, PostsAndFetchesAreTheRecordsTheServerParses) {
  for (Channel channel : kAllChannels) {
    // A post and a fetch for one channel go in as one buffer. Feed reports how many bytes the
    // first record used, and the rest is fed again to get the fetch.
    const std::string bytes = BuildFastPost(channel, 1234567, "payload") + BuildFastFetch(channel, 89);
    FastRecordParser parser(1024);
    auto result = parser.Feed(bytes);
    ASSERT_EQ(result.status, FastRecordParser::Status::Record) << ChannelName(channel);
    const FastRecord post = parser.Take();
    EXPECT_EQ(post.channel, channel);
    EXPECT_TRUE(post.post);
    EXPECT_EQ(post.sessionNumber, 1234567);
    EXPECT_EQ(post.payload, "payload");
    result = parser.Feed(std::string_view(bytes).substr(result.consumed));
    ASSERT_EQ(result.status, FastRecordParser::Status::Record);
    const FastRecord fetch = parser.Take();
    EXPECT_EQ(fetch.channel, channel);
    EXPECT_FALSE(fetch.post);
    EXPECT_EQ(fetch.sessionNumber, 89);
  }
}

// --- direct pushes ------------------------------------------------------------------------------

TEST(DirectPushTest, RecordsTheServerWritesAreReadByTheListener) {
  // One stream carries a port query, a screen height, two payload records, a bare command 99 and
  // an empty payload. ReadDirectRecord must take them in that order and consume every byte.
  const std::string part(150000, 'p');
  test::StringReader reader(BuildDirectPortQuery() + BuildDirectScreenHeight(1080) +
                            BuildDirectPayloadRecord(direct::kScreenPart, part) +
                            BuildDirectPayloadRecord(direct::kCursorRecord, "cursor") + Be32(99) +
                            BuildDirectPayloadRecord(direct::kScreenPart, ""));
  // Each call takes a fresh Fn, but the position lives in the reader, so reading resumes where the
  // last record ended.
  const auto read = [&reader] { return ReadDirectRecord(reader.Fn(), 1 << 20); };
  DirectRecord r = read();
  EXPECT_EQ(r.command, direct::kQueryPort);
  EXPECT_EQ(r.value, 0);
  r = read();
  EXPECT_EQ(r.command, direct::kScreenHeight);
  EXPECT_EQ(r.value, 1080);
  r = read();
  EXPECT_EQ(r.command, direct::kScreenPart);
  EXPECT_EQ(r.payload, part);
  r = read();
  EXPECT_EQ(r.command, direct::kCursorRecord);
  EXPECT_EQ(r.payload, "cursor");
  r = read();  // an unknown command carries nothing: the next record follows at once
  EXPECT_EQ(r.command, 99);
  r = read();
  EXPECT_EQ(r.command, direct::kScreenPart);
  EXPECT_EQ(r.payload, "");
  EXPECT_EQ(reader.Left(), 0u);
}

TEST(DirectPushTest, NegativeOrOversizedLengthsEndTheConnection) {
  // With a limit of 64, the lengths -1, 65 and INT32_MIN all throw FormatError instead of reading
  // a payload.
  for (const std::string& bytes : {Be32(direct::kScreenPart) + Be32(-1), Be32(direct::kCursorRecord) + Be32(65),
                                   Be32(direct::kScreenPart) + Be32(INT32_MIN)}) {
    test::StringReader reader(bytes);
    EXPECT_THROW(ReadDirectRecord(reader.Fn(), 64), FormatError);
  }
}

// --- file transfer ------------------------------------------------------------------------------

TEST(FileTransferTextTest, PartCountsFollowTheSize) {
  // The count is the size divided by 100000, rounded up: 100001 bytes need 2, 250000 need 3 and
  // kMaxFilePackageBytes needs 21475. Zero and negative sizes need none.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {-5, 0}, {0, 0}, {1, 1}, {99999, 1}, {100000, 1}, {100001, 2}, {250000, 3}, {kMaxFilePackageBytes, 21475}};
  for (const auto& [size, parts] : cases) EXPECT_EQ(FilePartCount(size), parts) << size;
}

TEST(FileTransferTextTest, AnnouncementsRoundTripBetweenSenderServerAndReceiver) {
  // The sender's text is size, parts, mark and size again, joined by bars. Its read form is "0",
  // size, parts and mark, joined by backslashes, and is checked against a size bound.
  for (const FileAnnouncement& a : {FileAnnouncement{0, 0, "CO"}, FileAnnouncement{250000, 3, "PA"},
                                    FileAnnouncement{kMaxFilePackageBytes, 21475, "CO"}}) {
    const auto taken = ParseFileAnnouncement(FormatFileAnnouncement(a));
    ASSERT_TRUE(taken) << FormatFileAnnouncement(a);
    EXPECT_EQ(*taken, a);
    EXPECT_EQ(ParseReadAnnouncement(FormatReadAnnouncement(*taken), kMaxFilePackageBytes), a);
  }
  EXPECT_EQ(FormatFileAnnouncement({250000, 3, "CO"}), "250000|3|CO|250000");
  EXPECT_EQ(FormatReadAnnouncement({250000, 3, "CO"}), "0\\250000\\3\\CO");
  // The parser decodes percent-encoded bars in either hex case.
  EXPECT_TRUE(ParseFileAnnouncement("250000%7C3%7cCO%7C250000"));  // bars sent percent-encoded
}

TEST(FileTransferTextTest, OnlyConsistentAnnouncementsAreTaken) {
  // An announcement is taken only when the part count fits the size, both sizes agree and the size
  // is at most 2147483647. The mark must be nonempty, short and free of slashes. The repeated size
  // may be left out, but a fifth field is refused.
  const std::pair<const char*, bool> cases[] = {
      {"0|0|CO|0", true},
      {"1|1|CO|1", true},
      {"100000|1|CO|100000", true},
      {"100001|2|PA|100001", true},
      {"2147483647|21475|CO|2147483647", true},
      {"250000|3|CO", true},
      {"2147483648|21475|CO|2147483648", false},
      {"100001|1|CO|100001", false},
      {"100001|3|CO|100001", false},
      {"-1|0|CO|-1", false},
      {"5|1|CO|6", false},
      {"5|1||5", false},
      {"5|1|C/O|5", false},
      {"5|1|VERYLONGMARK|5", false},
      {"5|1", false},
      {"5|1|CO|5|5", false},
      {"x|1|CO|x", false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(ParseFileAnnouncement(text).has_value(), valid) << text;
}

TEST(FileTransferTextTest, ReadAnnouncementsThatDoNotHoldTogetherAreRefused) {
  // Against a bound of 500, 600 bytes is refused. A missing field, a non-number, a negative size
  // and a part count that does not fit the size are refused too.
  for (const char* text : {"", "0\\5\\1", "0\\x\\1\\CO", "0\\-1\\0\\CO", "0\\100001\\1\\CO", "0\\600\\1\\CO"}) {
    EXPECT_FALSE(ParseReadAnnouncement(text, 500)) << text;
  }
  EXPECT_TRUE(ParseReadAnnouncement("0\\500\\1\\CO", 500));
}

// --- the session endpoint -----------------------------------------------------------------------

TEST(SessionEndpointTest, FastPortIsANumberInRangeOrNone) {
  // FastPortNumber gives 0 for no usable port: empty, zero, negative, non-numeric or above 65535.
  const std::pair<const char*, int> cases[] = {{"443", 443}, {"65535", 65535}, {"", 0},  {"0", 0},
                                               {"65536", 0}, {"x1", 0},        {"-4", 0}};
  for (const auto& [text, port] : cases) {
    // Each case starts from a fresh endpoint, so only FastPort differs between cases.
    SessionEndpoint endpoint = RelayAt("srv", "80");
    endpoint.FastPort = text;
    EXPECT_EQ(endpoint.FastPortNumber(), port) << text;
  }
}

}  // namespace
}  // namespace qep::protocol
