// The relay protocol without sockets: RelayService::Handle on requests as they arrive.
#include "relay/relay_service.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>

#include "crypto/crypt_rijndael.h"
#include "protocol/answers.h"
#include "support/memory_stream.h"
#include "support/utilities.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

using test::Le32;

class RelayServiceTest : public ::testing::Test {
 protected:
  RelayServiceTest()
      : db_((dir_.Path() / "relay.db").string()),
        operators_(db_),
        rooms_(limits_, times_),
        service_(rooms_, &operators_) {
    operators_.Add("Anna", std::string_view("A1"), std::nullopt);
  }

  RelayResponse Call(std::string target, std::string body = {}, std::string method = "GET") {
    return service_.Handle({std::move(method), std::move(target), std::move(body), "127.0.0.1"});
  }
  std::string Text(std::string target) {
    const auto r = Call(std::move(target));
    EXPECT_EQ(r.status, 200);
    return DecryptFromHex(r.body);
  }

  test::TempFolder dir_;
  Database db_;
  OperatorStore operators_;
  RelayLimits limits_;
  RelayTimes times_;
  RoomRegistry rooms_;
  RelayService service_;
};

TEST(StatusFormatTest, PositionsCarryTheRoomState) {
  StatusView view;
  view.sessionId = "abcdef0123";
  view.snapshotWaiting = true;
  view.partsWaitingForOther = 14;
  view.otherJoined = true;
  view.otherViewing = true;
  view.presents = true;
  view.remoteControl = '0';
  const std::string s = FormatStatus(view);
  ASSERT_EQ(s.size(), 19u);
  EXPECT_EQ(s.substr(0, 5), "abcde");
  EXPECT_EQ(s[5], '1');   // 6: no file
  EXPECT_EQ(s[7], '0');   // 8: snapshot waiting
  EXPECT_EQ(s[9], '9');   // 10: backlog, at most 9
  EXPECT_EQ(s[11], '0');  // 12: partner joined and views
  EXPECT_EQ(s[12], '1');  // 13: alive
  EXPECT_EQ(s[14], '1');  // 15: presents
  EXPECT_EQ(s[16], '1');  // 17: no complete screen requested
  EXPECT_EQ(s[18], '0');  // 19: remote control on
  EXPECT_EQ(ForeignStatus().substr(0, 5), "-----");
  EXPECT_EQ(ForeignStatus()[12], '0');
}

TEST_F(RelayServiceTest, CommandsOutsideASession) {
  EXPECT_EQ(Text("/0/19/1"), "Ok");
  EXPECT_EQ(Text("/0/31/47000016/1"), "47000016");
  EXPECT_EQ(Text("/0/31/47000015/1"), "47000016");
  EXPECT_EQ(Text("/0/99/1"), "Unbekannter Befehl");
  EXPECT_EQ(Text("/0/37/1"), "Unbekannter Befehl");
}

TEST_F(RelayServiceTest, OperatorListIsALengthPrefixedEncipheredText) {
  operators_.Add("Bob", std::nullopt, std::nullopt);
  const auto r = Call("/0/63/1");
  ASSERT_EQ(r.status, 200);
  MemoryStream stream(r.body);
  EXPECT_EQ(DecryptFromHex(ReadLenString(stream)), "Anna\r\nBob\r\n");  // names only
  EXPECT_EQ(stream.Remaining(), 0u);
}

TEST_F(RelayServiceTest, RoomRequestNamesAKnownOperatorByCodeNameOrListLine) {
  for (const char* text : {"A1", "Anna", "Anna@A1"}) {
    const std::string answer = Text("/" + ToHex(text) + "/1/4711/0/0/-1/1");
    const auto fields = SplitText(answer, '|');
    ASSERT_EQ(fields.size(), 3u) << text << ": " << answer;
    EXPECT_EQ(fields[0], "0");
    EXPECT_EQ(fields[1].size(), 32u);
  }
  EXPECT_EQ(Text("/" + ToHex("Nobody") + "/1/4711/0/0/-1/1"), "Unbekannter Operator");
  EXPECT_EQ(Text("/" + ToHex("Anna@B2") + "/1/4711/0/0/-1/1"), "Unbekannter Operator");
}

struct BadRequest {
  std::string target;
  int status;
};

TEST_F(RelayServiceTest, MalformedRequestsGetAClearHttpError) {
  const std::string anna = "/" + ToHex("Anna");
  const BadRequest cases[] = {
      {"/garbage", 400},
      {"/0/abc/1", 400},
      {anna + "/1/4711/0/5/-1/1", 400},   // direction flag
      {anna + "/1/4711/x/0/-1/1", 400},   // colour flag
      {anna + "/1/4711/00/0/-1/1", 400},  // a number, but no flag
      {anna + "/1/4711/-0/0/-1/1", 400},
      {anna + "/1/4711/1/0/-1/1", 400},
      {anna + "/1/4711/0/00/-1/1", 400},                          // direction flag
      {anna + "/1/4711", 400},                                    // segments missing
      {"/zz/1/4711/0/0/-1/1", 400},                               // operator not hex
      {"/0/70/abc/00", 400},                                      // join code not digits
      {"/0/70/1234567/00", 400},                                  // join code too long
      {"/0/70/123456/zz", 400},                                   // partner name not hex
      {"/0123456789abcdef0123456789abcdef/33/800/600/0/1", 404},  // unknown session
      {"/0123456789abcdef0123456789abcdef/33/0/600/0/1", 400},    // width 0
      {"/nobody/44/1", 404},
      {"/nobody/41/1", 404},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.target).status, c.status) << c.target;
  }
  EXPECT_EQ(Call("/0/19/1", {}, "DELETE").status, 405);
}

TEST_F(RelayServiceTest, UnknownSessionGetsAStatusWithAForeignTag) {
  const std::string status = Text("/0123456789abcdef0123456789abcdef/32/CO//1");
  EXPECT_EQ(status.substr(0, 5), "-----");
}

}  // namespace
}  // namespace qep::relay

namespace qep::relay {
namespace {

TEST_F(RelayServiceTest, WrongJoinCodesFromOneAddressAreThrottled) {
  RelayLimits limits;
  limits.maxFailedJoinsPerMinute = 3;
  RelayService guarded(rooms_, &operators_, limits);
  const auto room = SplitText(
      DecryptFromHex(guarded.Handle({"GET", "/" + ToHex("A1") + "/1/1/0/0/-1/1", {}, "10.0.0.1"}).body), '|');
  ASSERT_EQ(room.size(), 3u);
  const std::string code = ReversedLastDigits(std::stoll(room[2]));
  const std::string wrong = code == "000000" ? "000001" : "000000";
  auto join = [&](const std::string& joinCode, const char* remote) {
    return DecryptFromHex(guarded.Handle({"GET", "/0/70/" + joinCode + "/00/1", {}, remote}).body);
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(join(wrong, "10.0.0.66"), "Unbekannter Sitzungscode");
  // The guessing address is refused even with the right code; others are not.
  EXPECT_EQ(join(code, "10.0.0.66"), "Zu viele Fehlversuche");
  EXPECT_EQ(join(code, "10.0.0.2").substr(0, 2), "0|");
}

TEST(JoinGuardTest, OnlyAPrefixesOwnFailuresLockItAndAFullTableLocksOutNobody) {
  using namespace std::chrono_literals;
  JoinGuard guard(3, 100);
  const auto t0 = JoinGuard::Clock::time_point{} + 1h;
  struct Case {
    const char* failing;  // three failures from here ...
    const char* asking;   // ... and then this address asks
    bool allowed;
  };
  const Case cases[] = {
      {"192.0.2.1", "192.0.2.1", false},
      {"192.0.2.1", "192.0.2.2", true},
      {"2001:db8:0:1::1", "2001:db8:0:1::ffff", false},  // one /64 is one host
      {"2001:db8:0:1::1", "2001:db8:0:2::1", true},
      {"::ffff:192.0.2.9", "192.0.2.9", false},
  };
  for (const Case& c : cases) {
    JoinGuard fresh(3, 100);
    for (int i = 0; i < 3; ++i) fresh.Failed(c.failing, t0);
    EXPECT_EQ(fresh.Allowed(c.asking, t0 + 1s), c.allowed) << c.failing << " then " << c.asking;
    // The lock lasts the prefix's window, not for ever.
    EXPECT_TRUE(fresh.Allowed(c.asking, t0 + 61s)) << c.failing;
  }
  // Ten thousand guessing addresses fill the table; it stays bounded and a newcomer with
  // the right code is let through.
  for (int i = 0; i < 10000; ++i) {
    guard.Failed(
        "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256),
        t0);
  }
  EXPECT_LE(guard.Entries(), 100u);
  EXPECT_TRUE(guard.Allowed("198.51.100.7", t0 + 1s));
}

}  // namespace
}  // namespace qep::relay

namespace qep::relay {
namespace {

// Random requests of every code, with random segments and bodies, against a room with
// both sides: nothing may escape Handle, every answer is one of the statuses the server
// uses, and what the server stores stays within its bounds.
TEST_F(RelayServiceTest, RandomRequestsNeverBreakTheService) {
  const auto room = SplitText(Text("/" + ToHex("A1") + "/1/1/0/0/-1/1"), '|');
  ASSERT_EQ(room.size(), 3u);
  const auto joined = SplitText(Text("/0/70/" + ReversedLastDigits(std::stoll(room[2])) + "/00/1"), '|');
  ASSERT_EQ(joined.size(), 4u);
  const std::string firsts[] = {room[1], joined[1], "0", "", ToHex("A1"), "zz", "%%"};
  const std::string pieces[] = {"",         "0",           "-1",      "1", "65535",
                                "65536",    "CO",          "abc",     "-", "99999999999999999999",
                                "47000016", ToHex("Anna"), "\x01\xff"};
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  const std::set<int> allowed = {200, 400, 404, 405, 409, 503};
  for (int i = 0; i < 20000; ++i) {
    std::string target = "/" + firsts[next(std::size(firsts))] + "/" + std::to_string(next(80));
    const auto segments = next(6);
    for (std::uint32_t k = 0; k < segments; ++k) target += "/" + pieces[next(std::size(pieces))];
    std::string body(next(3) == 0 ? next(40) : 0, '\0');
    for (char& c : body) c = static_cast<char>(next(256));
    const char* method = next(10) == 0 ? "PUT" : (body.empty() ? "GET" : "POST");
    RelayResponse answer;
    ASSERT_NO_THROW(answer = service_.Handle({method, target, body, "10.1.1.1"})) << target;
    EXPECT_TRUE(allowed.contains(answer.status)) << target << " -> " << answer.status;
  }
  EXPECT_LE(rooms_.StoredBytes(), limits_.maxStoredBytes);
}

// --- web conference: 56, 60, 71 -------------------------------------------------------------

class ConferenceTest : public RelayServiceTest {
 protected:
  // A presenting console's room; `conference` names the conference ("-1": none).
  std::vector<std::string> PresentingRoom(const std::string& conference = "-1") {
    auto room = SplitText(Text("/" + ToHex("A1") + "/1/1/0/-1/" + conference + "/1"), '|');
    EXPECT_EQ(room.size(), 3u);
    return room;
  }
  static std::string SetUpRecord(const std::string& name, std::int32_t participants, const std::string& code) {
    const std::vector<std::uint8_t> record = protocol::BuildConferenceSetupRecord({name, participants, code});
    return EncryptStreamCopy(MemoryStream(std::span<const std::uint8_t>(record)))->ToString();
  }
  RelayResponse SetUp(const std::string& id, const std::string& body) {
    return Call("/" + id + "/56/1", body, "POST");
  }
  std::string JoinConference(const std::string& code, const std::string& name) {
    return Text("/0/73/" + ToHex(code) + "/" + ToHex(name) + "/1");
  }
  std::string Status(const std::string& id) { return Text("/" + id + "/32/CO//1"); }
};

TEST_F(ConferenceTest, ParticipantsAreGivenTheConferencesWaitingRoomsOneEach) {
  const auto host = PresentingRoom();
  const auto second = PresentingRoom(host[1]);
  // A process that read the identifier a participant room wrote names that room instead.
  const auto third = PresentingRoom(second[1]);
  const auto stranger = PresentingRoom();
  ASSERT_EQ(DecryptFromHex(SetUp(host[1], SetUpRecord("Schulung", 3, "Kurs 7")).body), "0");
  EXPECT_EQ(rooms_.ConferenceOf(third[1])->name, "Schulung");
  EXPECT_FALSE(rooms_.ConferenceOf(stranger[1]));

  EXPECT_EQ(Text("/" + host[1] + "/60/1"), "");  // nobody joined yet
  // The operator's room first, then the participant rooms in the order they were made.
  const std::vector<std::string> expected = {host[1], second[1], third[1]};
  const std::vector<std::string> names = {"Anna", "Bernd", "J\xfcrgen"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto joined = SplitText(JoinConference("Kurs 7", names[i]), '|');
    ASSERT_EQ(joined.size(), 4u) << names[i];
    EXPECT_EQ(joined[3], "0") << "a participant views";
    EXPECT_EQ(Text("/" + expected[i] + "/60/1"), names[i]);  // code page 1252 again
    // The presenting side is asked once for a complete screen.
    EXPECT_EQ(Status(expected[i])[16], '0');
    EXPECT_EQ(Status(expected[i])[16], '1');
    EXPECT_EQ(Status(expected[i])[11], '0') << "the participant has joined and views";
  }
  EXPECT_EQ(JoinConference("Kurs 7", "Dora"), "Keine freie Teilnehmersitzung");
  EXPECT_EQ(Text("/" + stranger[1] + "/60/1"), "");
}

TEST_F(ConferenceTest, AccessCodesAreExactAndGoWithTheOperatorsRoom) {
  const auto host = PresentingRoom();
  const auto second = PresentingRoom(host[1]);
  ASSERT_EQ(DecryptFromHex(SetUp(host[1], SetUpRecord("K", 2, "Code")).body), "0");
  EXPECT_EQ(JoinConference("code", "x"), "Unbekannte Zugangskennung");
  EXPECT_EQ(JoinConference("Cod", "x"), "Unbekannte Zugangskennung");
  // Another operator cannot take over the participants of a running conference.
  const auto other = PresentingRoom();
  EXPECT_EQ(DecryptFromHex(SetUp(other[1], SetUpRecord("K2", 2, "Code")).body), "1");
  EXPECT_FALSE(rooms_.ConferenceOf(other[1])) << "a refused set-up stores nothing";

  EXPECT_EQ(Text("/" + host[1] + "/41/1"), "0");
  EXPECT_EQ(JoinConference("Code", "x"), "Unbekannte Zugangskennung");
  // Once the first conference is over its code is free again.
  EXPECT_EQ(DecryptFromHex(SetUp(other[1], SetUpRecord("K2", 2, "Code")).body), "0");
  EXPECT_EQ(SplitText(JoinConference("Code", "x"), '|').size(), 4u);
}

TEST_F(ConferenceTest, SetUpRecordsAreCheckedBeforeAnythingIsStored) {
  const auto host = PresentingRoom();
  const auto viewing = SplitText(Text("/" + ToHex("A1") + "/1/1/0/0/-1/1"), '|');
  std::string longName = SetUpRecord("K", 2, "C");
  {
    std::string plain = DecryptStreamCopy(MemoryStream(longName))->ToString();
    plain[0] = 51;  // a name longer than its field
    longName = EncryptStreamCopy(MemoryStream(plain))->ToString();
  }
  const struct {
    std::string id;
    std::string body;
    int status;
  } cases[] = {
      {host[1], "", 400},
      {host[1], SetUpRecord("K", 2, "C").substr(1), 400},
      {host[1], SetUpRecord("K", 2, "C") + "x", 400},
      {host[1], longName, 400},
      {host[1], SetUpRecord("K", -1, "C"), 400},
      {host[1], SetUpRecord("K", 100, "C"), 400},
      {viewing[1], SetUpRecord("K", 2, "C"), 409},  // a viewing console shows nobody anything
      {"0123456789abcdef0123456789abcdef", SetUpRecord("K", 2, "C"), 404},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SetUp(c.id, c.body).status, c.status) << c.body.size() << " bytes";
  }
  EXPECT_FALSE(rooms_.ConferenceOf(host[1]));
  for (const std::string& code : {std::string(), std::string(20, 'z') + "z", std::string("a\x01")}) {
    EXPECT_EQ(Call("/0/73/" + ToHex(code) + "/00/1").status, 400) << code.size();
  }
  EXPECT_EQ(Call("/0/73/zz/00/1").status, 400);
  // A conference without an access code runs, but nobody joins it by an empty code.
  EXPECT_EQ(DecryptFromHex(SetUp(host[1], SetUpRecord("K", 10, "")).body), "0");
  EXPECT_EQ(rooms_.ConferenceOf(host[1])->participants, 10);
}

TEST_F(ConferenceTest, WrongAccessCodesCountAgainstTheAddressLikeJoinCodes) {
  for (std::size_t i = 0; i < limits_.maxFailedJoinsPerMinute; ++i) {
    EXPECT_EQ(JoinConference("guess" + std::to_string(i), "x"), "Unbekannte Zugangskennung");
  }
  EXPECT_EQ(JoinConference("guess", "x"), "Zu viele Fehlversuche");
}

}  // namespace
}  // namespace qep::relay
