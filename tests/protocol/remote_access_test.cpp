// The remote-access wire forms: host list lines, host keys, the login proof and the host
// agent's answers, each written by one side and read by the other, and the malformed
// forms refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/remote_access.h"

namespace qep::protocol {
namespace {

// Each host becomes one line of six fields joined by @. The first line of the text is
// "0@Büro@pc1@0@@0", where the empty time leaves an empty field. Splitting the text and parsing
// each line gives back the three hosts in order.
TEST(HostList, LinesRoundTripThroughTheListText) {
  const std::vector<RemoteHostLine> lines{{"Büro", "pc1", "", "0"},
                                          {"Büro", "pc2", "13.12.2026 10:00:00", "1"},
                                          {"Lager", "srv", "13.12.2026 11:30:05", "2"}};
  const std::string text = FormatHostList(lines);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "0@Büro@pc1@0@@0");
  std::vector<RemoteHostLine> read;
  for (const std::string& line : SplitHostListLines(text)) {
    const auto parsed = ParseHostLine(line);
    ASSERT_TRUE(parsed) << line;
    read.push_back(*parsed);
  }
  EXPECT_EQ(read, lines);
}

// Five fields are too few. Seven are read, with the sixth taken as the state, and the first and
// fourth fields may be any text. HostLineFields keeps empty fields, so "@@" gives three.
TEST(HostList, LinesWithFewerThanSixFieldsAreRefusedAndMoreAreRead) {
  EXPECT_FALSE(ParseHostLine(""));
  EXPECT_FALSE(ParseHostLine("0@seg@host@0@time"));
  const auto longer = ParseHostLine("x@seg@host@y@time@2@extra");
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->State, "2");
  EXPECT_EQ(HostLineFields("@@").size(), 3u);
}

// CR LF and a bare LF both end a line, and empty lines between them are dropped rather than
// returned.
TEST(HostList, SplitLeavesOutEmptyLinesAndTakesBareLineFeeds) {
  EXPECT_EQ(SplitHostListLines("a\r\n\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(SplitHostListLines("").empty());
}

// A key is usable only with exactly one backslash and a nonempty part on each side. An @ or a line
// break in a part refuses it, while blanks, hyphens, underscores and dots are allowed. HostKey
// joins the two parts back, and each part may hold at most kMaxHostPartLength characters.
TEST(HostKeys, PartsAreCheckedAndSplitAtTheFirstBackslash) {
  struct Case {
    const char* key;
    bool usable;
  };
  const Case cases[] = {{"SEG\\NAME", true},     {"SEG\\", false},          {"\\NAME", false},
                        {"SEGNAME", false},      {"SEG\\NA\\ME", false},     {"SE@G\\NAME", false},
                        {"SEG\\NA\nME", false},  {"S E G\\N-A_M.E", true}};
  for (const Case& c : cases) EXPECT_EQ(SplitHostKey(c.key).has_value(), c.usable) << c.key;
  const auto split = SplitHostKey("SEG\\NAME");
  ASSERT_TRUE(split);
  EXPECT_EQ(HostKey(split->first, split->second), "SEG\\NAME");
  EXPECT_FALSE(IsUsableHostPart(std::string(kMaxHostPartLength + 1, 'a')));
  EXPECT_TRUE(IsUsableHostPart(std::string(kMaxHostPartLength, 'a')));
}

// The proof reverses the key's bytes and writes each one as two lowercase hex digits. "ab"
// reversed is "ba", which gives 62 then 61; an empty key gives an empty proof.
TEST(LoginProof, IsTheHexOfTheKeyWrittenBackwards) {
  EXPECT_EQ(LoginProof("ab"), "6261");
  EXPECT_EQ(LoginProof("S\\h"), "685c53");
  EXPECT_EQ(LoginProof(""), "");
}

// A token is given only for "0|" followed by a token without blanks. Negative codes, an empty
// text, an empty or blank-holding token and a leading 1 give none.
TEST(AgentAnswers, RegistrationRoundTripsAndRefusalsGiveNoToken) {
  EXPECT_EQ(ParseAgentRegistered(FormatAgentRegistered("abc123")), "abc123");
  for (const char* answer : {"-1", "-2", "", "0|", "0|a b", "1|abc"}) {
    EXPECT_FALSE(ParseAgentRegistered(answer)) << answer;
  }
}

// Every answer falls into one of four kinds, and anything unreadable is Malformed rather than an
// error. A ticket with too few fields, a zero number or a flag of 1 counts as malformed.
TEST(AgentAnswers, CallAnswersAreToldApart) {
  const RoomTicket ticket{"f00d", 4711, true};
  const auto room = ParseAgentCall(FormatAgentRoom(ticket));
  EXPECT_EQ(room.Kind, AgentCallKind::Room);
  EXPECT_EQ(room.Room, ticket);
  EXPECT_EQ(ParseAgentCall(kAgentNothing).Kind, AgentCallKind::Nothing);
  EXPECT_EQ(ParseAgentCall(kAgentUnknownToken).Kind, AgentCallKind::UnknownToken);
  for (const char* answer : {"", "0|x", "0|id|0|-1", "0|id|5|1", "Unbekannter Befehl"}) {
    EXPECT_EQ(ParseAgentCall(answer).Kind, AgentCallKind::Malformed) << answer;
  }
}

// The password is the first line without its CR LF or LF, with blanks kept. An empty first line
// gives none, even when later lines hold text.
TEST(PasswordFile, TheFirstLineWithoutItsEndIsThePassword) {
  struct Case {
    const char* text;
    const char* password;  // null: none
  };
  const Case cases[] = {{"geheim\n", "geheim"}, {"geheim\r\nzweite", "geheim"}, {"geheim", "geheim"},
                        {" mit Leer ", " mit Leer "}, {"\ngeheim", nullptr}, {"", nullptr}, {"\r\n", nullptr}};
  for (const Case& c : cases) {
    const auto password = PasswordFromFileText(c.text);
    if (c.password) {
      EXPECT_EQ(password, c.password) << c.text;
    } else {
      EXPECT_FALSE(password) << c.text;
    }
  }
}

}  // namespace
}  // namespace qep::protocol
