// The operator services: the session protocol's body framing and text, and the answers of
// the PIN and protocol commands, as the console writes and the server reads them and back.
#include <gtest/gtest.h>

#include <string>

#include "protocol/commands.h"
#include "protocol/operator_services.h"

namespace qep::protocol {
namespace {

// Each row fixes what leads the command's URL, how many segments follow, the HTTP method and how
// the answer is read. Only setting a PIN carries a segment, and only loading a protocol is
// answered with a length-prefixed text.
TEST(OperatorServicesTest, CommandsAreInTheTableWithTheirForms) {
  struct Row {
    int code;
    First first;
    int segments;
    Method method;
    AnswerKind answer;
  };
  for (const Row& row :
       {Row{cmd::kReadPin, First::OperatorText, 0, Method::Get, AnswerKind::Enciphered},
        Row{cmd::kSetPin, First::OperatorText, 1, Method::Get, AnswerKind::Enciphered},
        Row{cmd::kSaveSessionProtocol, First::SessionId, 0, Method::Post, AnswerKind::Enciphered},
        Row{cmd::kLoadSessionProtocol, First::SessionId, 0, Method::Get, AnswerKind::LengthPrefixed}}) {
    const CommandInfo* info = FindCommand(row.code);
    ASSERT_NE(info, nullptr) << row.code;
    EXPECT_EQ(info->first, row.first) << row.code;
    EXPECT_EQ(info->segments, row.segments) << row.code;
    EXPECT_EQ(info->method, row.method) << row.code;
    EXPECT_EQ(info->answer, row.answer) << row.code;
  }
}

// A body is a 4-byte little-endian length followed by the text, so its size is the text plus 4.
// "ABCDE" gets the length bytes 05 00 00 00. The largest case shows that a text of exactly
// kMaxSessionProtocolCipher bytes is still read back.
TEST(OperatorServicesTest, ProtocolBodiesRoundTripIncludingEmptyAndLargestTexts) {
  for (const std::string& text :
       {std::string(), std::string("AB12"), std::string(kMaxSessionProtocolCipher, 'F')}) {
    const std::string body = BuildSessionProtocolBody(text);
    ASSERT_EQ(body.size(), text.size() + 4);
    EXPECT_EQ(ParseSessionProtocolBody(body), text);
  }
  EXPECT_EQ(BuildSessionProtocolBody("ABCDE").substr(0, 4), std::string("\x05\x00\x00\x00", 4));
}

// A body is read only when all four length bytes are present and the count equals the bytes that
// follow. FF FF FF FF reads as a negative length. A text one byte over kMaxSessionProtocolCipher
// can be built but is not read back.
TEST(OperatorServicesTest, BodiesWhoseLengthDoesNotHoldAreRefused) {
  const std::string good = BuildSessionProtocolBody("ABCDEF");
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"empty", ""},
      {"length cut", good.substr(0, 3)},
      {"text shorter than said", good.substr(0, good.size() - 1)},
      {"text longer than said", good + "0"},
      {"negative length", std::string("\xFF\xFF\xFF\xFF", 4) + "AB"},
      {"beyond the bound", BuildSessionProtocolBody(std::string(kMaxSessionProtocolCipher + 1, 'A'))},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseSessionProtocolBody(c.body)) << c.what;
}

// Only the first bar splits the text, so later bars stay in the second field and line breaks pass
// through unchanged. A text with no bar, the empty one included, gives no protocol.
TEST(OperatorServicesTest, ProtocolTextsSplitAtTheFirstBar) {
  struct Case {
    std::string text;
    std::optional<SessionProtocol> expected;
  };
  const Case cases[] = {
      {"Kunde|Drucker geht wieder\r\nzweite Zeile",
       SessionProtocol{"Kunde", "Drucker geht wieder\r\nzweite Zeile"}},
      {"Kunde|", SessionProtocol{"Kunde", ""}},
      {"|", SessionProtocol{"", ""}},
      {"Müller|A|B", SessionProtocol{"Müller", "A|B"}},
      {"no bar at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitSessionProtocol(c.text), c.expected) << c.text;
  // Joining then splitting gives back the written pair, line break included.
  const SessionProtocol written{"Anna", "line\r\nline"};
  EXPECT_EQ(SplitSessionProtocol(JoinSessionProtocol(written)), written);
}

// Only the exact texts 0, -1, -2 and -3 map to their own results. Anything else, including "00",
// "1", the empty text and a plain text answer, reads as Other.
TEST(OperatorServicesTest, SaveResultsAreReadAsTheirMeaning) {
  EXPECT_EQ(ParseProtocolSaveResult("0"), ProtocolSaveResult::Saved);
  EXPECT_EQ(ParseProtocolSaveResult("-1"), ProtocolSaveResult::NotSaved);
  EXPECT_EQ(ParseProtocolSaveResult("-2"), ProtocolSaveResult::NotSetUp);
  EXPECT_EQ(ParseProtocolSaveResult("-3"), ProtocolSaveResult::NotEntitled);
  for (const char* other : {"", "1", "00", "Unbekannter Befehl"})
    EXPECT_EQ(ParseProtocolSaveResult(other), ProtocolSaveResult::Other) << other;
}

}  // namespace
}  // namespace qep::protocol
