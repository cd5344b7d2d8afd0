// The pure pieces of session control: status fields, join code, backlog image,
// participant argument, stored mode; and the console's command line.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "crypto/crypt_rijndael.h"
#include "session/partner_join.h"
#include "session/session_status.h"
#include "support/errors.h"

namespace qep {
namespace {

TEST(StatusFields, ReadsEveryPositionOfTheStatus) {
  const StatusFields fields = ParseStatus("3fa9c1|0|7|10|1|1|0");
  EXPECT_EQ(fields.RoomTag, "3fa9c");
  EXPECT_EQ(fields.FileFlag, "1");
  EXPECT_EQ(fields.SnapshotFlag, "0");
  EXPECT_EQ(fields.Backlog, "7");
  EXPECT_EQ(fields.JoinFlag, "1");
  EXPECT_EQ(fields.AliveFlag, "0");
  EXPECT_EQ(fields.OwnDirection, "1");
  EXPECT_EQ(fields.FullScreenFlag, "1");
}

TEST(StatusFields, ShortAnswersAndTheUnknownCommandLeaveFieldsEmpty) {
  const StatusFields unknown = ParseStatus("Unbekannter Befehl");
  EXPECT_TRUE(unknown.RoomTag.empty());
  EXPECT_TRUE(unknown.AliveFlag.empty());
  const StatusFields shortAnswer = ParseStatus("abc");
  EXPECT_TRUE(shortAnswer.RoomTag.empty());
  EXPECT_TRUE(ParseStatus("").FileFlag.empty());
  const StatusFields cut = ParseStatus("3fa9c1|1|0|");
  EXPECT_EQ(cut.Backlog, "0");
  EXPECT_TRUE(cut.JoinFlag.empty());
}

TEST(JoinCode, LastSixDigitsReversed) {
  EXPECT_EQ(JoinCodeOf(1234567), "765432");
  EXPECT_EQ(JoinCodeOf(42), "24");
  EXPECT_EQ(JoinCodeOf(987654321), "123456");
}

TEST(Backlog, DigitPlusQueuePlusSixAtMostEleven) {
  EXPECT_EQ(BacklogImageIndex("9", 0), 11);
  EXPECT_EQ(BacklogImageIndex("3", 1), 10);
  EXPECT_EQ(BacklogImageIndex("0", 0), 6);
  EXPECT_EQ(BacklogImageIndex("x", 0), -1);
  EXPECT_EQ(BacklogImageIndex("", 0), -1);
}

TEST(ParticipantArgument, NumberOfTheDecipheredText) {
  EXPECT_EQ(ParticipantNumberFromArgument(nullptr), 1);
  const std::string three = EncryptToHex("3");
  EXPECT_EQ(ParticipantNumberFromArgument(&three), 3);
  const std::string one = EncryptToHex("1");
  EXPECT_EQ(ParticipantNumberFromArgument(&one), 1);
  const std::string word = EncryptToHex("drei");
  EXPECT_EQ(ParticipantNumberFromArgument(&word), 1);
  const std::string notHex = "xyz";
  EXPECT_THROW(ParticipantNumberFromArgument(&notHex), ConversionError);
}

TEST(StoredMode, OnlyOneToFourAreModes) {
  const std::pair<const char*, int> cases[] = {{"0", 1}, {"5", 1}, {"x", 1}, {"", 1},  {"1", 1},
                                               {"2", 2}, {"3", 3}, {"4", 4}, {"-2", 1}};
  for (const auto& [text, mode] : cases) EXPECT_EQ(SessionModeFromText(text), mode) << text;
}

TEST(JoinCodeForm, OneToSixDigits) {
  EXPECT_TRUE(IsJoinCode("765432"));
  EXPECT_TRUE(IsJoinCode("24"));
  EXPECT_FALSE(IsJoinCode(""));
  EXPECT_FALSE(IsJoinCode("1234567"));
  EXPECT_FALSE(IsJoinCode("12a4"));
  EXPECT_FALSE(IsJoinCode("../12"));
}

TEST(CommandLine, PartnerJoinAndOverrides) {
  const CommandLine line = ParseCommandLine({"--join", "765432", "--name", "Kunde", "--server", "127.0.0.1",
                                             "--port", "8080", "--fast-port", "8443", "--settings-dir", "/tmp/x",
                                             "--quick-waits", "--download-dir", "/tmp/received"});
  EXPECT_EQ(line.JoinCode, "765432");
  EXPECT_EQ(line.PartnerName, "Kunde");
  EXPECT_EQ(line.Server, "127.0.0.1");
  EXPECT_EQ(line.Port, "8080");
  EXPECT_EQ(line.FastPort, "8443");
  EXPECT_EQ(line.SettingsDir, "/tmp/x");
  EXPECT_EQ(line.DownloadDir, "/tmp/received");
  EXPECT_TRUE(line.QuickWaits);
  EXPECT_FALSE(line.Version);
  EXPECT_FALSE(line.ParticipantArgument);
}

TEST(CommandLine, HostAgentNamesItsHostAndServer) {
  const CommandLine line = ParseCommandLine(
      {"--host-agent", "Büro\\pc1", "--server", "relay", "--port", "8080", "--password-file", "/etc/pw"});
  EXPECT_EQ(line.HostAgent, "Büro\\pc1");
  EXPECT_EQ(line.PasswordFile, "/etc/pw");
  EXPECT_FALSE(line.JoinCode);
}

TEST(CommandLine, ConferenceParticipantJoinsWithTheAccessCode) {
  const CommandLine line = ParseCommandLine({"--join-conference", "Kurs 7", "--name", "Anna"});
  EXPECT_EQ(line.JoinCode, "Kurs 7");
  EXPECT_TRUE(line.JoinConference);
  EXPECT_EQ(line.PartnerName, "Anna");
  EXPECT_FALSE(ParseCommandLine({"--join", "765432"}).JoinConference);
  // Twenty characters of code page 1252 are twenty bytes on the wire, umlauts included.
  EXPECT_EQ(ParseCommandLine({"--join-conference", std::string(19, 'x') + "\xc3\xa4"}).JoinCode->size(), 21u);
}

TEST(CommandLine, ParticipantArgumentComesFirst) {
  const CommandLine line = ParseCommandLine({"a1b2c3", "--server", "relay.example.org"});
  EXPECT_EQ(line.ParticipantArgument, "a1b2c3");
  EXPECT_THROW(ParseCommandLine({"--server", "relay.example.org", "a1b2c3"}), CommandLineError);
}

TEST(CommandLine, RefusesWhatCannotBeUsed) {
  const std::vector<std::vector<std::string>> refused = {{"--join"},
                                                         {"--join", "1234567"},
                                                         {"--join", "12ab"},
                                                         {"--port", "0"},
                                                         {"--port", "70000"},
                                                         {"--port", "80x"},
                                                         {"--server", "a b"},
                                                         {"--server", "x/../y"},
                                                         {"--bogus"},
                                                         {"--name", "Kunde"},
                                                         {"--fast-port", "-1"},
                                                         {"--download-dir"},
                                                         {"--download-dir", ""},
                                                         {"--host-agent", "ohne-segment", "--server", "r"},
                                                         {"--host-agent", "SEG\\", "--server", "r"},
                                                         {"--host-agent", "SEG\\a@b", "--server", "r"},
                                                         {"--host-agent", "SEG\\pc"},
                                                         {"--host-agent", "SEG\\pc", "--server", "r", "--join", "1"},
                                                         {"--password-file", "/p"},
                                                         {"--host-agent", "SEG\\pc", "--server", "r", "--join-conference", "K"},
                                                         {"--join-conference"},
                                                         {"--join-conference", ""},
                                                         {"--join-conference", std::string(21, 'x')},
                                                         {"--join-conference", "a\tb"},
                                                         {"--join", "123456", "--join-conference", "K"},
                                                         {"--join-conference", "K", "--join", "123456"}};
  for (const auto& arguments : refused)
    EXPECT_THROW(ParseCommandLine(arguments), CommandLineError) << arguments[0];
}

TEST(CommandLine, HelpListsEveryOptionTheParserTakesAndVersionNamesTheProtocol) {
  // Each option with a value the parser accepts; the help must name every one.
  const std::vector<std::vector<std::string>> options = {{"--join", "123456"},
                                                         {"--join-conference", "Kurs"},
                                                         {"--server", "relay"},
                                                         {"--port", "80"},
                                                         {"--fast-port", "443"},
                                                         {"--settings-dir", "/s"},
                                                         {"--download-dir", "/d"},
                                                         {"--quick-waits"},
                                                         {"--version"},
                                                         {"--help"}};
  const std::string help = CommandLineHelp();
  for (const auto& option : options) {
    EXPECT_NO_THROW(ParseCommandLine(option)) << option[0];
    EXPECT_NE(help.find(" " + option[0] + " "), std::string::npos) << option[0] << "\n" << help;
  }
  EXPECT_NE(help.find("--name NAME"), std::string::npos);
  EXPECT_NE(help.find("--host-agent SEGMENT"), std::string::npos);
  EXPECT_NE(help.find("--password-file FILE"), std::string::npos);
  EXPECT_TRUE(ParseCommandLine({"--version"}).Version);
  EXPECT_NE(CommandLineVersion().find("47000016"), std::string::npos) << CommandLineVersion();
}

}  // namespace
}  // namespace qep
