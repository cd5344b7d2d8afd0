// The relay protocol without sockets: RelayService::Handle on requests as they arrive.
#include "relay/relay_service.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>

#include "crypto/crypt_rijndael.h"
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

}  // namespace
}  // namespace qep::relay
