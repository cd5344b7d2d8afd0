// The relay server at the HTTP level: the real Beast server on loopback with a temporary
// database, spoken to over plain sockets the way consoles and partners do it.
#include "net/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "crypto/crypt_rijndael.h"
#include "protocol/records.h"
#include "relay/relay_service.h"
#include "support/memory_stream.h"
#include "support/utilities.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

using namespace std::chrono_literals;
using test::Get;
using test::HttpConnection;
using test::Le32;
using test::Post;
using test::ReadLe32;

class HttpServerTest : public ::testing::Test {
 protected:
  // Long enough that a loaded test machine never loses a side by accident; the expiry
  // tests shorten them.
  // Short, so that the tests that fetch from an empty mailbox go on quickly; the tests of
  // held fetches set their own.
  virtual std::chrono::milliseconds Hold() const { return 100ms; }
  virtual RelayTimes Times() const {
    RelayTimes times;
    times.goneAfter = 5s;
    times.roomIdle = 10s;
    return times;
  }

  void SetUp() override {
    times_ = Times();
    limits_.maxBodyBytes = 1u << 20;
    db_ = std::make_unique<Database>((dir_.Path() / "relay.db").string());
    operators_ = std::make_unique<OperatorStore>(*db_);
    operators_->Add("Anna", std::string_view("A1"), std::nullopt);
    rooms_ = std::make_unique<RoomRegistry>(limits_, times_);
    service_ = std::make_unique<RelayService>(*rooms_, operators_.get(), limits_);
    HttpServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.threads = 2;
    options.readTimeout = 500ms;
    options.requestTimeout = 3s;
    options.maxBodyBytes = limits_.maxBodyBytes;
    options.sweepInterval = 50ms;
    options.fetchHold = Hold();
    server_ = std::make_unique<HttpServer>(*service_, options);
    port_ = server_->Start();
  }

  void TearDown() override { server_->Stop(); }

  // The cache-defeating suffix every console request ends with.
  static std::string Suffix() { return "/" + std::to_string(++counter_); }

  std::string Text(const std::string& target) {
    const auto answer = Get(port_, target + Suffix());
    EXPECT_EQ(answer.status, 200) << target;
    return answer.status == 200 ? DecryptFromHex(answer.body) : std::string();
  }

  std::string Status(const std::string& id) { return Text("/" + id + "/32/CO/"); }

  test::HttpAnswer Fetch(const std::string& id, int code) {
    return Get(port_, "/" + id + "/" + std::to_string(code) + Suffix());
  }
  int PostTo(const std::string& id, int code, const std::string& body) {
    return Post(port_, "/" + id + "/" + std::to_string(code) + Suffix(), body).status;
  }

  struct Room {
    std::string consoleId;
    std::int64_t consoleNumber = 0;
    std::string partnerId;
  };

  Room OpenRoom(bool consolePresents) {
    Room room;
    const auto fields =
        SplitText(Text("/" + ToHex("A1") + "/1/4711/-1/" + (consolePresents ? "-1" : "0") + "/-1"), '|');
    EXPECT_EQ(fields.size(), 3u);
    if (fields.size() != 3) return room;
    room.consoleId = fields[1];
    room.consoleNumber = std::stoll(fields[2]);
    const auto joined =
        SplitText(Text("/0/70/" + ReversedLastDigits(room.consoleNumber) + "/" + ToHex("Pat")), '|');
    EXPECT_EQ(joined.size(), 4u);
    if (joined.size() == 4) room.partnerId = joined[1];
    return room;
  }

  static inline std::atomic<int> counter_{0};
  test::TempFolder dir_;
  RelayLimits limits_;
  RelayTimes times_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<OperatorStore> operators_;
  std::unique_ptr<RoomRegistry> rooms_;
  std::unique_ptr<RelayService> service_;
  std::unique_ptr<HttpServer> server_;
  unsigned short port_ = 0;
};

std::string Position(int x, int y) { return Le32(x) + Le32(y); }

std::string KeyBatch(const std::string& records) {
  MemoryStream plain;
  plain.WriteInt32LE(static_cast<std::int32_t>(records.size()));
  plain.Write(records);
  return EncryptStreamCopy(plain)->ToString();
}

std::string DecipherKeyBatch(std::string_view enciphered) {
  const auto plain = DecryptStreamCopy(MemoryStream(enciphered));
  plain->Rewind();
  return ReadLenString(*plain);
}

TEST_F(HttpServerTest, CommandsOutsideASession) {
  EXPECT_EQ(Text("/0/19"), "Ok");
  EXPECT_EQ(Text("/0/31/47000016"), "47000016");
  EXPECT_EQ(Text("/0/12345"), "Unbekannter Befehl");
  const auto list = Get(port_, "/0/63" + Suffix());
  ASSERT_EQ(list.status, 200);
  MemoryStream stream(list.body);
  EXPECT_EQ(DecryptFromHex(ReadLenString(stream)), "Anna\r\n");  // names only, the code stays here
  EXPECT_EQ(Text("/" + ToHex("Zoe") + "/1/4711/-1/0/-1"), "Unbekannter Operator");
  EXPECT_EQ(Text("/0/70/999999/00"), "Unbekannter Sitzungscode");
}

TEST_F(HttpServerTest, WholeSessionFromRoomToClose) {
  // The console views (Support); the partner joins, presents and announces its screen.
  const auto fields = SplitText(Text("/" + ToHex("A1") + "/1/4711/-1/0/-1"), '|');
  ASSERT_EQ(fields.size(), 3u);
  ASSERT_EQ(fields[0], "0");
  const std::string console = fields[1];
  const std::int64_t number = std::stoll(fields[2]);
  std::string status = Status(console);
  EXPECT_EQ(status.substr(0, 5), console.substr(0, 5));
  EXPECT_EQ(status[11], '1');  // no partner yet
  EXPECT_EQ(status[12], '1');  // alive while waiting
  EXPECT_EQ(Text("/" + console + "/34"), "-1");

  const auto joined = SplitText(Text("/0/70/" + ReversedLastDigits(number) + "/" + ToHex("Pat")), '|');
  ASSERT_EQ(joined.size(), 4u);
  ASSERT_EQ(joined[0], "0");
  const std::string partner = joined[1];
  EXPECT_NE(partner, console);
  EXPECT_NE(std::stoll(joined[2]), number);
  EXPECT_EQ(joined[3], "-1");  // the partner presents
  EXPECT_EQ(Text("/0/70/" + ReversedLastDigits(number) + "/00"), "Unbekannter Sitzungscode");

  EXPECT_EQ(Text("/" + partner + "/39"), "0|0");
  EXPECT_EQ(Text("/" + partner + "/38/1280/1024"), "0");
  EXPECT_EQ(Text("/" + console + "/34"), "0|1280|1024");
  EXPECT_EQ(Text("/" + console + "/39"), "1280|1024");

  status = Status(partner);
  EXPECT_EQ(status.substr(0, 5), partner.substr(0, 5));
  EXPECT_EQ(status[11], '0');  // the console has joined and wants the screen
  EXPECT_EQ(status[12], '1');
  EXPECT_EQ(status[14], '1');  // the partner presents
  EXPECT_EQ(status[16], '0');  // the viewer has started: a complete screen, once
  EXPECT_EQ(Status(partner)[16], '1');
  EXPECT_EQ(Status(console)[14], '0');
  EXPECT_EQ(Status(console)[16], '1');  // the viewing side is never asked

  // Screen parts, partner -> console: oldest first, then -1 alone.
  ASSERT_EQ(PostTo(partner, 48, "part-A"), 200);
  ASSERT_EQ(PostTo(partner, 48, "part-B"), 200);
  EXPECT_EQ(Status(partner)[9], '2');
  EXPECT_EQ(Fetch(console, 44).body, Le32(0) + "part-A");
  EXPECT_EQ(Fetch(console, 44).body, Le32(0) + "part-B");
  EXPECT_EQ(Fetch(console, 44).body, Le32(-1));
  EXPECT_EQ(Status(partner)[9], '0');

  // Cursor, partner -> console.
  const std::string shape = Position(100, 50) + Le32(8) + Le32(15) + "BM-picture";
  ASSERT_EQ(PostTo(partner, 61, shape), 200);
  ASSERT_EQ(PostTo(partner, 61, Position(101, 51)), 200);
  EXPECT_EQ(Fetch(console, 62).body, shape);
  EXPECT_EQ(Fetch(console, 62).body, Position(101, 51));
  EXPECT_EQ(Fetch(console, 62).body, "");

  // Pointer, console -> partner: the newest wins.
  ASSERT_EQ(PostTo(console, 42, Position(1, 2)), 200);
  ASSERT_EQ(PostTo(console, 42, Position(250, 30)), 200);
  EXPECT_EQ(Fetch(partner, 46).body, Position(250, 30));
  EXPECT_EQ(Fetch(partner, 46).body, "");

  // Clicks, console -> partner: one batch of everything waiting.
  ASSERT_EQ(PostTo(console, 43, Le32(6) + "3\r\n4\r\n"), 200);
  ASSERT_EQ(PostTo(console, 43, Le32(3) + "7\r\n"), 200);
  EXPECT_EQ(Fetch(partner, 47).body, Le32(9) + "3\r\n4\r\n7\r\n");
  EXPECT_EQ(Fetch(partner, 47).body, "");

  // Keys, console -> partner: count still waiting, then one enciphered batch.
  ASSERT_EQ(PostTo(console, 45,
                   KeyBatch("\x02"
                            "41000\r\n")),
            200);
  ASSERT_EQ(PostTo(console, 45,
                   KeyBatch("\x02"
                            "43010\r\n")),
            200);
  auto keys = Fetch(partner, 49).body;
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(ReadLe32(keys), 1);
  EXPECT_EQ(DecipherKeyBatch(std::string_view(keys).substr(4)),
            "\x02"
            "41000\r\n");
  keys = Fetch(partner, 49).body;
  EXPECT_EQ(ReadLe32(keys), 0);
  EXPECT_EQ(DecipherKeyBatch(std::string_view(keys).substr(4)),
            "\x02"
            "43010\r\n");
  EXPECT_EQ(Fetch(partner, 49).body, "");

  // The presenting partner reports its remote-control state; the console sees it.
  EXPECT_EQ(Text("/" + partner + "/36/0"), "0");
  EXPECT_EQ(Status(console)[18], '0');

  // Snapshot of the partner's screen: both see the flag until the console takes it.
  ASSERT_EQ(PostTo(partner, 3, "snapshot-bytes"), 200);
  EXPECT_EQ(Status(console)[7], '0');
  EXPECT_EQ(Status(partner)[7], '0');
  EXPECT_EQ(Fetch(console, 4).body, "snapshot-bytes");
  EXPECT_EQ(Status(console)[7], '1');
  EXPECT_EQ(Status(partner)[7], '1');

  // A side may only send what its role sends.
  EXPECT_EQ(PostTo(console, 48, "not mine"), 409);
  EXPECT_EQ(PostTo(partner, 42, Position(0, 0)), 409);

  // Direction switch: granted, both sides flip, nothing from before arrives after.
  ASSERT_EQ(PostTo(partner, 48, "stale-strip"), 200);
  ASSERT_EQ(PostTo(console, 42, Position(9, 9)), 200);
  EXPECT_EQ(Text("/" + console + "/35"), "0");
  EXPECT_EQ(Status(partner)[16], '1');  // the new viewer is not asked
  status = Status(console);
  EXPECT_EQ(status[14], '1');
  EXPECT_EQ(status[16], '0');  // the new presenter sends the whole screen first
  EXPECT_EQ(Status(console)[16], '1');
  EXPECT_EQ(Status(partner)[14], '0');
  EXPECT_EQ(Status(console)[11], '0');  // the partner now wants the console's screen
  EXPECT_EQ(Fetch(partner, 44).body, Le32(-1));
  EXPECT_EQ(Fetch(console, 44).body, Le32(-1));
  EXPECT_EQ(Fetch(console, 46).body, "");
  EXPECT_EQ(Text("/" + partner + "/39"), "0|0");
  EXPECT_EQ(Text("/" + console + "/33/800/600/0"), "0");
  EXPECT_EQ(Text("/" + partner + "/39"), "800|600");
  EXPECT_EQ(Text("/" + partner + "/34"), "0|800|600");
  EXPECT_EQ(PostTo(partner, 48, "late strip"), 409);
  ASSERT_EQ(PostTo(console, 48, "fresh-strip"), 200);
  EXPECT_EQ(Fetch(partner, 44).body, Le32(0) + "fresh-strip");
  ASSERT_EQ(PostTo(partner, 42, Position(5, 6)), 200);
  EXPECT_EQ(Fetch(console, 46).body, Position(5, 6));

  // The partner leaves: the console's alive flag turns "0"; a switch is refused.
  EXPECT_EQ(Text("/" + partner + "/5"), "0");
  EXPECT_EQ(Status(console)[12], '0');
  EXPECT_EQ(Text("/" + console + "/35"), "1");

  // The console ends the room: neither side's status carries its tag any more.
  EXPECT_EQ(Text("/" + console + "/41"), "0");
  EXPECT_EQ(Status(console).substr(0, 5), "-----");
  EXPECT_EQ(Status(partner).substr(0, 5), "-----");
  EXPECT_EQ(Fetch(console, 44).status, 404);
  EXPECT_EQ(rooms_->RoomCount(), 0u);
}

TEST_F(HttpServerTest, PresentingConsoleWaitsForTheJoinFlagAndFeedsTheViewingPartner) {
  const auto fields = SplitText(Text("/" + ToHex("Anna@A1") + "/1/4711/0/-1/-1"), '|');
  ASSERT_EQ(fields.size(), 3u);
  const std::string console = fields[1];
  EXPECT_EQ(Text("/" + console + "/38/1920/1080"), "0");
  EXPECT_EQ(Status(console)[11], '1');  // nobody wants the screen yet
  const auto joined =
      SplitText(Text("/0/70/" + ReversedLastDigits(std::stoll(fields[2])) + "/" + ToHex("Pat")), '|');
  ASSERT_EQ(joined.size(), 4u);
  const std::string partner = joined[1];
  EXPECT_EQ(joined[3], "0");  // the partner views
  EXPECT_EQ(Status(console)[11], '0');
  EXPECT_EQ(Status(console)[14], '1');
  EXPECT_EQ(Status(partner)[14], '0');
  EXPECT_EQ(Text("/" + partner + "/34"), "0|1920|1080");
  ASSERT_EQ(PostTo(console, 48, "strip-0"), 200);
  EXPECT_EQ(Status(console)[9], '1');
  EXPECT_EQ(Fetch(partner, 44).body, Le32(0) + "strip-0");
  ASSERT_EQ(PostTo(partner, 42, Position(10, 20)), 200);
  EXPECT_EQ(Fetch(console, 46).body, Position(10, 20));
  // The console ends a session that the partner left first.
  EXPECT_EQ(Text("/" + partner + "/5"), "0");
  EXPECT_EQ(Status(console)[12], '0');
  EXPECT_EQ(Text("/" + console + "/5"), "0");
  // Every side has left, so the sweep may take the room before the close arrives: the
  // close finds it or not, and either way it is gone for both.
  const auto closed = Fetch(console, 41);
  EXPECT_TRUE(closed.status == 404 || (closed.status == 200 && DecryptFromHex(closed.body) == "0"))
      << closed.status << " " << closed.body;
  EXPECT_EQ(Status(partner).substr(0, 5), "-----");
}

// Held fetches: longer than the test client waits for an answer (5 s), so a fetch that
// was not woken by its post shows as a missing answer, not as a slow one.
class HttpServerHoldTest : public HttpServerTest {
 protected:
  std::chrono::milliseconds Hold() const override { return 60s; }

  // Starts a fetch on its own thread and returns once the server holds it.
  std::thread HeldFetch(const std::string& id, int code, test::HttpAnswer& answer) {
    const std::size_t before = rooms_->WaiterCount();
    std::thread fetch([this, id, code, &answer] { answer = Fetch(id, code); });
    EXPECT_TRUE(test::WaitUntil([&] { return rooms_->WaiterCount() > before; }));
    return fetch;
  }
};

TEST_F(HttpServerHoldTest, AFetchOnAnEmptyMailboxIsAnsweredByThePostItWaitsFor) {
  const std::string clicks = protocol::BuildLineBatch({"2", "4"});
  const std::string keys = KeyBatch("41");
  struct Case {
    const char* channel;
    bool partnerPosts;  // the presenting partner posts; otherwise the viewing console
    int postCode, fetchCode;
    std::string payload, answer;
  };
  const Case cases[] = {
      {"pointer", false, 42, 46, Position(7, 8), Position(7, 8)},
      {"clicks", false, 43, 47, clicks, clicks},
      {"keys", false, 45, 49, keys, Le32(0) + keys},
      {"screen parts", true, 48, 44, "part", Le32(0) + "part"},
      {"cursor", true, 61, 62, Position(1, 2), Position(1, 2)},
  };
  const Room room = OpenRoom(/*consolePresents=*/false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    const std::string& poster = c.partnerPosts ? room.partnerId : room.consoleId;
    const std::string& receiver = c.partnerPosts ? room.consoleId : room.partnerId;
    test::HttpAnswer answer;
    std::thread fetch = HeldFetch(receiver, c.fetchCode, answer);
    EXPECT_EQ(PostTo(poster, c.postCode, c.payload), 200);
    fetch.join();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, c.answer);
    EXPECT_EQ(rooms_->WaiterCount(), 0u);
  }
  // An unknown session is not held.
  EXPECT_EQ(Fetch("0123456789abcdef0123456789abcdef", 46).status, 404);
}

TEST_F(HttpServerHoldTest, ARecordPostedAfterTheFetchingClientWentAwayWaitsForItsNextFetch) {
  const Room room = OpenRoom(/*consolePresents=*/false);
  {
    HttpConnection gone(port_);
    ASSERT_TRUE(gone.SendRaw("GET /" + room.partnerId + "/46" + Suffix() + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(test::WaitUntil([&] { return rooms_->WaiterCount() == 1; }));
  }  // the client closes its connection while the fetch is held
  EXPECT_EQ(PostTo(room.consoleId, 42, Position(9, 9)), 200);
  const auto answer = Fetch(room.partnerId, 46);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, Position(9, 9));
}

TEST_F(HttpServerHoldTest, AGracefulStopAnswersTheHeldFetchesAtOnce) {
  const Room room = OpenRoom(/*consolePresents=*/false);
  test::HttpAnswer pointer;
  test::HttpAnswer parts;
  std::thread first = HeldFetch(room.partnerId, 46, pointer);
  std::thread second = HeldFetch(room.consoleId, 44, parts);
  server_->StopGracefully(30s);
  first.join();
  second.join();
  EXPECT_EQ(pointer.status, 200);
  EXPECT_EQ(pointer.body, "");
  EXPECT_EQ(parts.status, 200);
  EXPECT_EQ(parts.body, Le32(-1));  // the screen-part channel's "nothing waits"
  EXPECT_EQ(server_->RequestsInHand(), 0u);
}

TEST_F(HttpServerTest, AFetchThatNothingAnswersIsAnsweredEmptyWhenItsHoldIsOver) {
  const Room room = OpenRoom(/*consolePresents=*/false);
  const auto start = std::chrono::steady_clock::now();
  const auto answer = Fetch(room.partnerId, 46);
  EXPECT_GE(std::chrono::steady_clock::now() - start, Hold());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(rooms_->WaiterCount(), 0u);
}

class HttpServerExpiryTest : public HttpServerTest {
 protected:
  RelayTimes Times() const override {
    RelayTimes times;
    times.goneAfter = 300ms;
    times.roomIdle = 700ms;
    return times;
  }
};

TEST_F(HttpServerExpiryTest, SilentSideCountsAsGoneAndSilentRoomsExpire) {
  const Room room = OpenRoom(/*consolePresents=*/true);
  ASSERT_FALSE(room.partnerId.empty());
  EXPECT_EQ(Status(room.consoleId)[12], '1');
  // The console keeps polling (every 60 ms); the partner falls silent.
  EXPECT_TRUE(test::WaitUntil([&] { return Status(room.consoleId)[12] == '0'; }, 3s, 60ms));
  // The partner comes back before the room expired.
  Status(room.partnerId);
  EXPECT_EQ(Status(room.consoleId)[12], '1');
  // Nobody calls: the sweep removes the room.
  EXPECT_TRUE(test::WaitUntil([&] { return rooms_->RoomCount() == 0; }, 4s));
  EXPECT_EQ(Status(room.consoleId).substr(0, 5), "-----");
}

TEST_F(HttpServerTest, MalformedInputGetsClearErrorsAndTheServerKeepsServing) {
  const Room room = OpenRoom(false);
  struct Case {
    std::string target;
    int status;
  };
  const Case cases[] = {
      {"/", 400},
      {"/garbage", 400},
      {"/0/1x/2", 400},
      {"/0/99999999999999999999/1", 400},
      {"/%00%ff/32/CO//1", 200},  // unknown session: a foreign status
      {"/" + room.consoleId + "/33/wide/high/0/1", 400},
      {"/" + room.consoleId + "/33/-5/600/0/1", 400},
      {"/" + room.consoleId + "/36/maybe/1", 400},
      {"/" + std::string(60, 'f') + "/44/1", 404},
      {"/" + std::string(2000, 'f') + "/44/1", 404},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Get(port_, c.target).status, c.status) << c.target.substr(0, 60);
  }
  // Records of the wrong form are refused and nothing they carried is stored.
  EXPECT_EQ(PostTo(room.consoleId, 42, "short"), 400);
  EXPECT_EQ(PostTo(room.consoleId, 43, Le32(100) + "3\r\n"), 400);
  EXPECT_EQ(PostTo(room.consoleId, 43, Le32(-1)), 400);
  EXPECT_EQ(PostTo(room.partnerId, 61, "1234"), 400);
  EXPECT_EQ(PostTo(room.partnerId, 48, ""), 400);
  EXPECT_EQ(PostTo(room.partnerId, 3, ""), 400);
  EXPECT_EQ(Fetch(room.partnerId, 47).body, "");

  // A body above the limit, announced or sent: 413 and the connection closes.
  {
    HttpConnection c(port_);
    ASSERT_TRUE(c.SendRaw("POST /" + room.partnerId +
                          "/48/1 HTTP/1.1\r\nHost: x\r\n"
                          "Content-Length: 99999999999\r\n\r\n"));
    EXPECT_EQ(c.ReadAnswer().status, 413);
    EXPECT_TRUE(c.PeerClosed(2000));
  }
  {
    HttpConnection c(port_);
    const std::string big(limits_.maxBodyBytes + 1, 'x');
    c.SendRaw("POST /" + room.partnerId +
              "/48/1 HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n");
    c.SendRaw(big);
    EXPECT_EQ(c.ReadAnswer().status, 413);
  }
  {
    // A body of unknown length cannot be admitted against the in-flight budget.
    HttpConnection c(port_);
    std::string chunked = "POST /" + room.partnerId +
                          "/48/1 HTTP/1.1\r\nHost: x\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n";
    const std::string chunk(64 * 1024, 'y');
    for (int i = 0; i < 20; ++i) chunked += "10000\r\n" + chunk + "\r\n";
    c.SendRaw(chunked);
    EXPECT_EQ(c.ReadAnswer().status, 411);
  }
  EXPECT_EQ(Fetch(room.consoleId, 44).body, Le32(-1));
  {
    HttpConnection c(port_);
    c.SendRaw("GET /" + std::string(20000, 'a') + "/32/CO//1 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(c.ReadAnswer().status, 431);
  }
  for (const char* garbage : {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", "HELLO WORLD\r\n\r\n",
                              "GET / HTTP/9.9\r\n\r\n", "GET /0/19/1 HTTP/1.1\r\nContent-Length: -4\r\n\r\n"}) {
    HttpConnection c(port_);
    c.SendRaw(garbage);
    const auto answer = c.ReadAnswer(2000);
    EXPECT_TRUE(answer.status == 400 || answer.status == 0) << answer.status;
  }
  EXPECT_EQ(Get(port_, "/0/19/1").status, 200);
  EXPECT_EQ(Text("/0/31/47000016"), "47000016");
  EXPECT_EQ(Status(room.consoleId).substr(0, 5), room.consoleId.substr(0, 5));
}

TEST_F(HttpServerTest, FullMailboxRefusesAndTheViewerStillGetsWhatWaits) {
  const Room room = OpenRoom(false);
  for (std::size_t i = 0; i < limits_.maxScreenParts; ++i) {
    ASSERT_EQ(PostTo(room.partnerId, 48, "p" + std::to_string(i)), 200);
  }
  EXPECT_EQ(PostTo(room.partnerId, 48, "one too many"), 503);
  EXPECT_EQ(Status(room.partnerId)[9], '9');
  EXPECT_EQ(Fetch(room.consoleId, 44).body, Le32(0) + "p0");
  EXPECT_EQ(PostTo(room.partnerId, 48, "room again"), 200);
}

TEST_F(HttpServerTest, KeepAliveConnectionServesManyRequests) {
  HttpConnection c(port_);
  for (int i = 0; i < 50; ++i) {
    const auto answer = c.Request("GET", "/0/19" + Suffix());
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(DecryptFromHex(answer.body), "Ok");
  }
  const auto last = c.Request("GET", "/0/19" + Suffix(), {}, /*keepAlive=*/false);
  EXPECT_EQ(last.status, 200);
  EXPECT_TRUE(c.PeerClosed(2000));
}

TEST_F(HttpServerTest, SilentConnectionIsClosedAfterTheReadTimeout) {
  HttpConnection idle(port_);
  ASSERT_TRUE(idle.Connected());
  HttpConnection halfRequest(port_);
  halfRequest.SendRaw("GET /0/19/1 HTTP/1.1\r\nHo");
  EXPECT_TRUE(idle.PeerClosed(3000));
  EXPECT_TRUE(halfRequest.PeerClosed(3000));
}

TEST_F(HttpServerTest, LargeBodyOnASlowLineArrivesWhileItKeepsMoving) {
  const Room room = OpenRoom(false);
  HttpConnection c(port_);
  const std::string piece(1000, 's');
  ASSERT_TRUE(c.SendRaw("POST /" + room.partnerId +
                        "/48/1 HTTP/1.1\r\nHost: x\r\n"
                        "Content-Length: 5000\r\n\r\n"));
  // Pacing a slow line: six pauses of 150 ms, longer than one read timeout together, well
  // shorter each.
  std::this_thread::sleep_for(150ms);
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(c.SendRaw(piece));
  }
  EXPECT_EQ(c.ReadAnswer().status, 200);
  EXPECT_EQ(Fetch(room.consoleId, 44).body, Le32(0) + std::string(5000, 's'));
}

TEST_F(HttpServerTest, ClientThatAsksBeforeSendingItsBodyIsToldToContinue) {
  const Room room = OpenRoom(false);
  HttpConnection c(port_);
  ASSERT_TRUE(c.SendRaw("POST /" + room.partnerId +
                        "/48/1 HTTP/1.1\r\nHost: x\r\n"
                        "Expect: 100-continue\r\nContent-Length: 3000\r\n\r\n"));
  EXPECT_EQ(c.ReadAnswer(2000).status, 100);
  ASSERT_TRUE(c.SendRaw(std::string(3000, 'e')));
  EXPECT_EQ(c.ReadAnswer().status, 200);
  // Refused at the header: the final answer comes instead of the permission.
  HttpConnection big(port_);
  ASSERT_TRUE(big.SendRaw("POST /" + room.partnerId +
                          "/48/1 HTTP/1.1\r\nHost: x\r\n"
                          "Expect: 100-continue\r\nContent-Length: 99999999\r\n\r\n"));
  EXPECT_EQ(big.ReadAnswer(2000).status, 413);
  EXPECT_EQ(Fetch(room.consoleId, 44).body, Le32(0) + std::string(3000, 'e'));
}

TEST_F(HttpServerTest, HeaderTrickledByteByByteIsCutOff) {
  HttpConnection c(port_);
  const std::string header = "GET /0/19/1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
  bool closed = false;
  for (int i = 0; i < 40 && !closed; ++i) {
    closed = !c.SendRaw(std::string(1, header[i % header.size()])) || c.PeerClosed(100);
  }
  EXPECT_TRUE(closed);
}

TEST_F(HttpServerTest, ManyClientsAtOnceKeepEveryRecordInOrder) {
  const Room room = OpenRoom(false);
  constexpr int kParts = 150;
  std::atomic<int> failures{0};
  std::thread poster([&] {
    for (int i = 0; i < kParts; ++i) {
      while (PostTo(room.partnerId, 48, "part" + std::to_string(i)) != 200) {
        std::this_thread::sleep_for(1ms);  // a refused post is tried again, as a console does
      }
    }
  });
  std::vector<std::thread> pollers;
  for (int t = 0; t < 3; ++t) {
    pollers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        if (Get(port_, "/" + room.consoleId + "/32/CO//" + std::to_string(i)).status != 200) ++failures;
      }
    });
  }
  std::vector<std::string> received;
  while (static_cast<int>(received.size()) < kParts) {
    const auto answer = Fetch(room.consoleId, 44);
    ASSERT_EQ(answer.status, 200);
    ASSERT_GE(answer.body.size(), 4u);
    if (ReadLe32(answer.body) == 0) received.push_back(answer.body.substr(4));
  }
  poster.join();
  for (auto& t : pollers) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < kParts; ++i) EXPECT_EQ(received[i], "part" + std::to_string(i));
}

}  // namespace
}  // namespace qep::relay

namespace qep::relay {
namespace {

TEST(HttpServerLimitTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  RelayLimits limits;
  RoomRegistry rooms(limits, RelayTimes{});
  RelayService service(rooms, nullptr, limits);
  HttpServerOptions options;
  options.address = "127.0.0.1";
  options.port = 0;
  options.threads = 1;
  options.maxConnections = 2;
  HttpServer server(service, options);
  const unsigned short port = server.Start();
  HttpConnection first(port);
  HttpConnection second(port);
  ASSERT_EQ(first.Request("GET", "/0/19/1").status, 200);
  ASSERT_EQ(second.Request("GET", "/0/19/2").status, 200);
  HttpConnection third(port);
  EXPECT_TRUE(third.PeerClosed(2000));
  EXPECT_EQ(first.Request("GET", "/0/19/3").status, 200);
  // Without operators no room can be opened, and the list is empty.
  EXPECT_EQ(DecryptFromHex(first.Request("GET", "/" + ToHex("A1") + "/1/1/0/0/-1/1").body),
            "Unbekannter Operator");
  server.Stop();
}

}  // namespace
}  // namespace qep::relay

namespace qep::relay {
namespace {

// Body bytes count against the budgets as they arrive, and only a side of a live room may
// send a body at all.
class HttpServerBudgetTest : public ::testing::Test {
 protected:
  void Start(std::size_t maxInFlight, std::size_t perAddress) {
    HttpServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.threads = 2;
    options.maxInFlightBytes = maxInFlight;
    options.maxInFlightBytesPerAddress = perAddress;
    server_ = std::make_unique<HttpServer>(service_, options);
    port_ = server_->Start();
    RoomRequest request;
    request.operatorName = "Anna";
    const auto ticket = rooms_.CreateRoom(request);
    ASSERT_TRUE(ticket);
    target_ = "/" + ticket->sessionId + "/42/1";  // the console views: it sends the pointer
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }
  std::string Header(const std::string& target, std::size_t length) const {
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  }

  RelayLimits limits_;
  RoomRegistry rooms_{limits_, RelayTimes{}};
  RelayService service_{rooms_, nullptr, limits_};
  std::unique_ptr<HttpServer> server_;
  unsigned short port_ = 0;
  std::string target_;
};

TEST_F(HttpServerBudgetTest, BodyBytesCountAsTheyArriveAndAreGivenBackWhenHandled) {
  Start(100 * 1024, 100 * 1024);
  // The pointer record must be 8 bytes; a longer body is refused by the mailbox (400),
  // which is fine here: what matters is whether the server took the body in at all.
  const int handled = Post(port_, target_, std::string(10 * 1024, 'x')).status;
  ASSERT_NE(handled, 503);
  // Announcing far more than the budget costs nothing while the bytes do not come.
  HttpConnection announcer(port_);
  ASSERT_TRUE(announcer.SendRaw(Header(target_, 1u << 20)));
  EXPECT_EQ(Post(port_, target_, std::string(60 * 1024, 'y')).status, handled);
  // A slow upload holds what it has sent: 70 KiB of 80.
  HttpConnection slow(port_);
  ASSERT_TRUE(slow.SendRaw(Header(target_, 80 * 1024) + std::string(70 * 1024, 'a')));
  // Pacing: the next upload is to come after the server has read the slow one's bytes,
  // which it shows no sign of outside.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Post(port_, target_, std::string(40 * 1024, 'b')).status, 503);
  EXPECT_EQ(Post(port_, target_, std::string(10 * 1024, 'c')).status, handled);
  // The slow upload completes and gives its share back.
  ASSERT_TRUE(slow.SendRaw(std::string(10 * 1024, 'a')));
  EXPECT_EQ(slow.ReadAnswer().status, handled);
  EXPECT_EQ(Post(port_, target_, std::string(40 * 1024, 'd')).status, handled);
}

TEST_F(HttpServerBudgetTest, OneAddressTakesNoMoreThanItsShare) {
  Start(1u << 20, 50 * 1024);
  const int handled = Post(port_, target_, std::string(10 * 1024, 'x')).status;
  ASSERT_NE(handled, 503);
  HttpConnection slow(port_);
  ASSERT_TRUE(slow.SendRaw(Header(target_, 80 * 1024) + std::string(40 * 1024, 'a')));
  std::this_thread::sleep_for(200ms);  // pacing, as above
  // The server as a whole has room; this address has not.
  EXPECT_EQ(Post(port_, target_, std::string(20 * 1024, 'b')).status, 503);
}

TEST_F(HttpServerBudgetTest, ABodyIsRefusedBeforeItIsReadUnlessALiveSideSendsIt) {
  Start(1u << 20, 1u << 20);
  struct Case {
    std::string method, target;
    int status;
  };
  const std::vector<Case> cases = {
      {"POST", "/0123456789abcdef0123456789abcdef/48/1", 404},  // no such session
      {"POST", "/" + std::string(200, 'a') + "/48/1", 404},
      {"POST", "/0/19/1", 400},  // the connection test takes no body
      {"POST", "/nothing", 400},
      {"GET", target_, 400},
  };
  for (const Case& c : cases) {
    HttpConnection connection(port_);
    // Only the header: the refusal comes without a byte of the announced body.
    ASSERT_TRUE(connection.SendRaw(c.method + " " + c.target +
                                   " HTTP/1.1\r\nHost: x\r\nContent-Length: 16777216\r\n\r\n"));
    EXPECT_EQ(connection.ReadAnswer(2000).status, c.status) << c.method << " " << c.target;
  }
}

}  // namespace
}  // namespace qep::relay
