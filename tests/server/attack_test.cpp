// The relay under attack: each test runs the real qepserver on loopback, plays a hostile
// client against it the way one was seen to behave, and shows that a legitimate session
// on the same server goes on unharmed.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crypto/crypt_rijndael.h"
#include "fast_socket.h"
#include "protocol/commands.h"
#include "protocol/fast_framing.h"
#include "relay_server.h"
#include "support/byte_order.h"
#include "support/utilities.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

using namespace std::chrono_literals;
using namespace qep::protocol;
namespace fast = qep::protocol::fast;
using Socket = test::FastSocket;
using Clock = std::chrono::steady_clock;

class RelayAttackTest : public ::testing::Test {
 protected:
  // Arguments of the server beyond the kit's; each attack test adds its own.
  virtual std::vector<std::string> Arguments() const { return {}; }

  void SetUp() override {
    qep::test::RelayOptions options;
    options.logLevel = "warning";
    options.arguments = Arguments();
    server_ = std::make_unique<qep::test::RelayServer>(std::vector<std::string>{"Anna@A1", "Mallory@M1"}, options);
    ASSERT_NE(server_->FastPort(), 0);
  }

  unsigned short Http() const { return server_->HttpPort(); }
  unsigned short FastPort() const { return server_->FastPort(); }
  static std::string Suffix() { return "/" + std::to_string(++counter_); }

  std::string Text(const std::string& target) {
    const auto answer = test::Get(Http(), target + Suffix());
    return answer.status == 200 ? DecryptFromHex(answer.body) : std::string();
  }

  struct Room {
    std::string consoleId, partnerId, joinCode;
    std::int64_t consoleNumber = 0, partnerNumber = 0;
  };

  // The operator's console views, the partner joined by the code and presents.
  Room OpenRoom(const std::string& operatorCode = "A1") {
    Room room;
    const auto fields = SplitText(Text("/" + ToHex(operatorCode) + "/1/4711/-1/0/-1"), '|');
    EXPECT_EQ(fields.size(), 3u);
    if (fields.size() != 3) return room;
    room.consoleId = fields[1];
    room.consoleNumber = std::stoll(fields[2]);
    room.joinCode = ReversedLastDigits(room.consoleNumber);
    const auto joined = SplitText(Text("/0/70/" + room.joinCode + "/" + ToHex("Pat")), '|');
    EXPECT_EQ(joined.size(), 4u);
    if (joined.size() != 4) return room;
    room.partnerId = joined[1];
    room.partnerNumber = std::stoll(joined[2]);
    return room;
  }

  Socket Attached(std::int64_t number, const std::string& id) const {
    Socket s = Socket::Connect(FastPort());
    EXPECT_TRUE(s.Send(BuildFastAttach(number, id)));
    return s;
  }

  static std::string PostRecord(int code, std::int64_t number, const std::string& payload) {
    return BuildFastHeader(code, number) + "\r\n" + Be32(static_cast<std::int32_t>(payload.size())) + payload;
  }
  static std::optional<std::string> FetchRecord(Socket& s, int code, std::int64_t number) {
    if (!s.Send(BuildFastHeader(code, number) + "\r\n")) return std::nullopt;
    const auto length = s.ReadInt();
    if (!length || *length < 0) return std::nullopt;
    return s.Read(static_cast<std::size_t>(*length));
  }

  // One status round trip of the console, as it polls every second.
  Clock::duration StatusRoundTrip(const Room& room) {
    const auto start = Clock::now();
    const std::string status = Text("/" + room.consoleId + "/32/CO");
    const auto took = Clock::now() - start;
    EXPECT_FALSE(status.empty());
    return took;
  }

  static inline std::atomic<int> counter_{0};
  std::unique_ptr<qep::test::RelayServer> server_;
};

// --- a session taken over on the fast port ------------------------------------------------

class FastTakeoverTest : public RelayAttackTest {
 protected:
  std::vector<std::string> Arguments() const override {
    return {"--penalty-first-ms", "300", "--penalty-max-ms", "3000"};
  }
};

TEST_F(FastTakeoverTest, AJoinCodeAndSessionNumbersAreNotEnoughToSpeakForASide) {
  const Room room = OpenRoom();
  const auto idle = StatusRoundTrip(room);
  // The real sides on their fast connections; the partner has a screen part waiting.
  Socket viewer = Attached(room.consoleNumber, room.consoleId);
  Socket presenter = Attached(room.partnerNumber, room.partnerId);
  ASSERT_TRUE(presenter.Send(PostRecord(fast::kPostParts, room.partnerNumber, "the real part")));

  // The attacker knows the join code; the code is spent, so it gives no room.
  EXPECT_EQ(Text("/0/70/" + room.joinCode + "/" + ToHex("Eve")), std::string(kUnknownJoinCodeText));

  // Even knowing both numbers exactly (more than the code gives away), no record goes
  // through: without an attach, with a forged one, or from its own room's connection.
  const Room own = OpenRoom("M1");
  const std::string clicks = test::Le32(3) + "1\r\n";
  const std::vector<std::string> attacks = {
      PostRecord(fast::kPostKeys, room.consoleNumber, "typed") +
          PostRecord(fast::kPostClicks, room.consoleNumber, clicks),
      BuildFastHeader(fast::kFetchParts, room.consoleNumber) + "\r\n",
      BuildFastAttach(room.consoleNumber, std::string(32, 'a')) +
          PostRecord(fast::kPostKeys, room.consoleNumber, "typed"),
      BuildFastAttach(own.consoleNumber, own.consoleId) +
          PostRecord(fast::kPostKeys, room.consoleNumber, "typed") +
          BuildFastHeader(fast::kFetchParts, room.consoleNumber) + "\r\n",
  };
  for (const auto& bytes : attacks) {
    Socket attacker = Socket::Connect(FastPort());
    ASSERT_TRUE(attacker.Send(bytes));
    EXPECT_EQ(attacker.Read(1, 5000), std::nullopt) << "an answer reached the attacker";
    EXPECT_TRUE(attacker.PeerClosed(5000));
  }

  // The legitimate session is unharmed: no key or click reached the partner, the part
  // waits for the real console, and the console's status answers as quickly as before.
  ASSERT_TRUE(presenter.Send(BuildFastHeader(fast::kFetchKeys, room.partnerNumber) + "\r\n"));
  EXPECT_EQ(presenter.ReadInt(), 0);
  EXPECT_EQ(presenter.ReadInt(), 0);
  EXPECT_EQ(FetchRecord(presenter, fast::kFetchClicks, room.partnerNumber), std::string());
  EXPECT_EQ(FetchRecord(viewer, fast::kFetchParts, room.consoleNumber), "the real part");
  EXPECT_LE(StatusRoundTrip(room), std::max<Clock::duration>(2 * idle, 50ms));
  EXPECT_NE(server_->Log().find("fast connection closed"), std::string::npos) << server_->Log();
}

TEST_F(FastTakeoverTest, AScanOfSessionNumbersIsSlowedDown) {
  const Room room = OpenRoom();
  Socket viewer = Attached(room.consoleNumber, room.consoleId);
  // A part waits for the console, so its fetch below is answered at once (a fetch on an
  // empty mailbox would be held for a post).
  Socket presenter = Attached(room.partnerNumber, room.partnerId);
  ASSERT_TRUE(presenter.Send(PostRecord(fast::kPostParts, room.partnerNumber, "part")));
  // One connection per candidate number, as a blind scan goes; each is closed, and every
  // one makes the next wait longer (300, 600, 1200 ms...).
  const auto start = Clock::now();
  for (int i = 1; i <= 4; ++i) {
    Socket scan = Socket::Connect(FastPort());
    ASSERT_TRUE(scan.Send(PostRecord(fast::kPostKeys, room.consoleNumber + i, "typed")));
    ASSERT_TRUE(scan.PeerClosed(5000));
  }
  EXPECT_GE(Clock::now() - start, 300ms + 600ms + 1200ms);
  // The console's connection, open before, is not held.
  const auto before = Clock::now();
  EXPECT_EQ(FetchRecord(viewer, fast::kFetchParts, room.consoleNumber), "part");
  EXPECT_LT(Clock::now() - before, 250ms);
}

// --- the receive budget filled by announcements and trickles --------------------------

class BudgetAttackTest : public RelayAttackTest {
 protected:
  std::vector<std::string> Arguments() const override {
    return {"--max-in-flight-mb", "16",   "--request-timeout-ms",     "1500",
            "--read-timeout-ms",  "1000", "--fast-record-timeout-ms", "1500"};
  }
  static std::string Header(const std::string& target, std::size_t length) {
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  }
};

TEST_F(BudgetAttackTest, AnnouncedBodiesThatNeverComeDoNotStopTheRealPosts) {
  const Room room = OpenRoom();
  const Room own = OpenRoom("M1");
  const auto idle = StatusRoundTrip(room);
  // Sixteen connections announce 16 MiB each and send nothing more: half for a session
  // that does not exist, half for the attacker's own room.
  std::vector<std::unique_ptr<test::HttpConnection>> holders;
  for (int i = 0; i < 16; ++i) {
    const std::string id = i % 2 == 0 ? std::string(32, 'f') : own.consoleId;
    holders.push_back(std::make_unique<test::HttpConnection>(Http()));
    ASSERT_TRUE(holders.back()->SendRaw(Header("/" + id + "/42/" + std::to_string(i), 16u << 20)));
  }
  // The real console's pointer goes through and its status answers as quickly as before.
  const std::string pointer = test::Le32(10) + test::Le32(20);
  EXPECT_EQ(test::Post(Http(), "/" + room.consoleId + "/42" + Suffix(), pointer).status, 200);
  EXPECT_EQ(test::Get(Http(), "/" + room.partnerId + "/46" + Suffix()).body, pointer);
  EXPECT_LE(StatusRoundTrip(room), std::max<Clock::duration>(2 * idle, 50ms));
  // The unknown session was refused at once; the attacker's own uploads end at the request
  // deadline, whatever they announced.
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(holders[i]->PeerClosed(4000)) << i;
}

TEST_F(BudgetAttackTest, TricklingRecordsAndBodiesEndAtTheirDeadline) {
  const Room own = OpenRoom("M1");
  test::HttpConnection body(Http());
  ASSERT_TRUE(body.SendRaw(Header("/" + own.consoleId + "/42/1", 1000)));
  Socket record = Attached(own.consoleNumber, own.consoleId);
  ASSERT_TRUE(record.Send(BuildFastHeader(fast::kPostKeys, own.consoleNumber) + "\r\n" + Be32(1000)));
  // A byte every 300 ms keeps every single read within its timeout (1 s) ...
  const auto start = Clock::now();
  bool bodyOpen = true, recordOpen = true;
  while ((bodyOpen || recordOpen) && Clock::now() - start < 5s) {
    if (bodyOpen) bodyOpen = body.SendRaw("x") && !body.PeerClosed(300);
    if (recordOpen) recordOpen = record.Send("x") && !record.PeerClosed(bodyOpen ? 0 : 300);
  }
  // ... but not the whole request or record beyond their 1.5 s.
  EXPECT_FALSE(bodyOpen);
  EXPECT_FALSE(recordOpen);
  EXPECT_LT(Clock::now() - start, 4s);
}

// --- what the documents promise -------------------------------------------------------------

class PromiseTest : public RelayAttackTest {
 protected:
  std::vector<std::string> Arguments() const override { return {"--max-in-flight-mb", "1"}; }
};

TEST_F(PromiseTest, AnAnnouncedFastPayloadCostsNothingBeforeItsBytesCome) {
  const Room own = OpenRoom("M1");
  const Room room = OpenRoom();
  // Most of the server's receive budget announced on the fast port, and never sent.
  Socket announcer = Attached(own.partnerNumber, own.partnerId);
  ASSERT_TRUE(
      announcer.Send(BuildFastHeader(fast::kPostParts, own.partnerNumber) + "\r\n" + Be32(900 * 1024) + "x"));
  // The real partner's screen part of half that budget goes through all the same.
  Socket presenter = Attached(room.partnerNumber, room.partnerId);
  Socket viewer = Attached(room.consoleNumber, room.consoleId);
  const std::string part(512 * 1024, 'p');
  ASSERT_TRUE(presenter.Send(PostRecord(fast::kPostParts, room.partnerNumber, part)));
  std::optional<std::string> fetched;
  ASSERT_TRUE(test::WaitUntil([&] {
    fetched = FetchRecord(viewer, fast::kFetchParts, room.consoleNumber);
    return fetched && !fetched->empty();
  }));
  EXPECT_EQ(fetched->size(), part.size());
  EXPECT_FALSE(announcer.PeerClosed(0));
}

TEST_F(PromiseTest, TheRoomRequestTakesOnlyTheFlagsAConsoleWrites) {
  for (const char* colour : {"00", "-0", "1", "+0"}) {
    const auto answer = test::Get(Http(), "/" + ToHex("A1") + "/1/4711/" + colour + "/0/-1" + Suffix());
    EXPECT_EQ(answer.status, 400) << colour;
  }
  for (const char* colour : {"0", "-1"}) {
    EXPECT_EQ(SplitText(Text("/" + ToHex("A1") + "/1/4711/" + std::string(colour) + "/0/-1"), '|').size(), 3u)
        << colour;
  }
}

// --- the join guard filled from many addresses --------------------------------------------

// One GET from a chosen loopback source address (all of 127/8 reaches the server), read
// to the end of the connection; the deciphered answer text, empty when none came.
std::string TextFrom(const std::string& source, unsigned short port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Socket s(fd);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    return {};
  }
  if (!s.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")) return {};
  std::string answer;
  while (auto piece = s.Read(1, 3000)) answer += *piece;
  const auto bodyStart = answer.find("\r\n\r\n");
  return bodyStart == std::string::npos ? std::string() : DecryptFromHex(answer.substr(bodyStart + 4));
}

class JoinGuardAttackTest : public RelayAttackTest {
 protected:
  std::vector<std::string> Arguments() const override {
    return {"--max-failed-joins", "3", "--max-join-guard-addresses", "500"};
  }
};

TEST_F(JoinGuardAttackTest, WrongCodesFromManyAddressesDoNotLockOutTheRightOne) {
  // The console's room; its partner has not joined yet.
  const auto fields = SplitText(Text("/" + ToHex("A1") + "/1/4711/-1/0/-1"), '|');
  ASSERT_EQ(fields.size(), 3u);
  const std::string code = ReversedLastDigits(std::stoll(fields[2]));
  const auto idle = Clock::now();
  ASSERT_FALSE(Text("/" + fields[1] + "/32/CO").empty());
  const auto idleTook = Clock::now() - idle;
  // Two thousand addresses guess one wrong code each: four times what the guard counts.
  int guessed = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string source = "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    const std::string wrong = code == "000000" ? "000001" : "000000";
    if (TextFrom(source, Http(), "/0/70/" + wrong + "/00" + Suffix()) == kUnknownJoinCodeText) ++guessed;
  }
  EXPECT_EQ(guessed, 2000);
  // One address that guessed its tries away is refused, also with the right code ...
  const std::string wrong = code == "999999" ? "999998" : "999999";
  for (int i = 0; i < 3; ++i) TextFrom("127.2.0.1", Http(), "/0/70/" + wrong + "/00" + Suffix());
  EXPECT_EQ(TextFrom("127.2.0.1", Http(), "/0/70/" + code + "/00" + Suffix()), kTooManyJoinsText);
  // ... while the partner, from an address of its own, joins at once.
  const auto start = Clock::now();
  const auto joined =
      SplitText(TextFrom("127.0.0.1", Http(), "/0/70/" + code + "/" + ToHex("Pat") + Suffix()), '|');
  EXPECT_EQ(joined.size(), 4u);
  EXPECT_LE(Clock::now() - start, std::max<Clock::duration>(2 * idleTook, 50ms));
}

// --- rooms and storage taken first come, first served ------------------------------------

class HoardingAttackTest : public RelayAttackTest {
 protected:
  std::vector<std::string> Arguments() const override {
    return {"--max-rooms",     "60", "--max-rooms-per-address", "10", "--max-rooms-per-operator", "20",
            "--max-stored-mb", "4",  "--max-room-stored-mb",    "1"};
  }
};

TEST_F(HoardingAttackTest, OneClientTakesNeitherAllRoomsNorAllStorage) {
  // Rooms as fast as they come: from one address, then from many, for one operator.
  int granted = 0;
  std::vector<std::string> hoarding;  // console identifiers of granted rooms
  for (int i = 0; i < 60; ++i) {
    const std::string source = i < 30 ? "127.3.0.1" : "127.3.1." + std::to_string(i);
    const auto fields =
        SplitText(TextFrom(source, Http(), "/" + ToHex("M1") + "/1/4711/-1/-1/-1" + Suffix()), '|');
    if (fields.size() == 3) {
      ++granted;
      hoarding.push_back(fields[1]);
    }
  }
  EXPECT_EQ(granted, 20);  // ten for the one address, the operator's twenty in all
  // The real operator still gets a room, and the partner joins it.
  const Room room = OpenRoom();
  ASSERT_FALSE(room.partnerId.empty());
  const auto idle = StatusRoundTrip(room);

  // The hoarding rooms fill the storage with screen parts nobody fetches: each stops at its
  // share, together they fill the server.
  const std::string part(256 * 1024, 'h');
  for (const auto& id : hoarding) {
    while (test::Post(Http(), "/" + id + "/48" + Suffix(), part).status == 200) {
    }
  }
  // The partner presents its screen to the real console: its parts are stored (what the
  // hoarders left waiting longest makes room) and reach the console.
  const std::string real(200 * 1024, 'r');
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(test::Post(Http(), "/" + room.partnerId + "/48" + Suffix(), real).status, 200) << i;
    const auto fetched = test::Get(Http(), "/" + room.consoleId + "/44" + Suffix());
    ASSERT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body.size(), 4 + real.size());
  }
  EXPECT_LE(StatusRoundTrip(room), std::max<Clock::duration>(2 * idle, 50ms));
  EXPECT_NE(server_->Log().find("storage full"), std::string::npos);
  EXPECT_NE(server_->Log().find("holds its limit of rooms"), std::string::npos);
}

// --- idle fast connections ----------------------------------------------------------------

// The server's resident memory in KiB, from /proc.
std::size_t ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

// Fetches are answered at once here, so that each answer shows that everything before it
// has been read (a held fetch would wait for a post that never comes).
class IdleConnectionTest : public RelayAttackTest {
 protected:
  std::vector<std::string> Arguments() const override { return {"--fetch-hold-ms", "0"}; }
};

TEST_F(IdleConnectionTest, IdleFastConnectionsCostLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory and quarantine say nothing about the server's own";
#endif
  const Room room = OpenRoom();
  // The real console fetches a large screen part, then rests like every other connection.
  Socket viewer = Attached(room.consoleNumber, room.consoleId);
  Socket presenter = Attached(room.partnerNumber, room.partnerId);
  const std::string part(1u << 20, 'p');
  ASSERT_TRUE(presenter.Send(PostRecord(fast::kPostParts, room.partnerNumber, part)));
  ASSERT_TRUE(test::WaitUntil([&] {
    const auto fetched = FetchRecord(viewer, fast::kFetchParts, room.consoleNumber);
    return fetched && fetched->size() == part.size();
  }));
  const std::size_t before = ResidentKiB(server_->Pid());
  ASSERT_GT(before, 0u);
  // A crowd of connections that attach, send a record of a few kilobytes each, fetch
  // (its answer shows that everything before it has been read) and then stay silent.
  constexpr int kIdle = 1000;
  std::vector<Socket> idle;
  idle.reserve(kIdle);
  const std::string keys(8 * 1024, 'k');
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(Attached(room.consoleNumber, room.consoleId));
    ASSERT_EQ(FetchRecord(idle.back(), fast::kFetchParts, room.consoleNumber), std::string());
    ASSERT_TRUE(idle.back().Send(PostRecord(fast::kPostKeys, room.consoleNumber, keys)));
    ASSERT_EQ(FetchRecord(idle.back(), fast::kFetchParts, room.consoleNumber), std::string());
  }
  const std::size_t after = ResidentKiB(server_->Pid());
  const double perConnection = (double(after) - double(before)) / kIdle;
  EXPECT_LT(perConnection, 16.0) << before << " KiB before, " << after << " KiB after";
  // The console's connection still answers.
  EXPECT_EQ(FetchRecord(viewer, fast::kFetchParts, room.consoleNumber), std::string());
}

}  // namespace
}  // namespace qep::relay
