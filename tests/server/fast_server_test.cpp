// The fast port and the direct pushes of the relay server: the real Beast HTTP front end
// and the real fast port on loopback, sharing one registry, spoken to over plain sockets.
// A side on the fast channel and a side on HTTP meet in the same mailboxes; malformed input
// closes only its own connection; the direct pushes reach a listener and give records back
// when its connection is lost.
#include "net/fast_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/crypt_rijndael.h"
#include "fast_socket.h"
#include "net/direct_push.h"
#include "net/http_server.h"
#include "protocol/fast_framing.h"
#include "relay/relay_service.h"
#include "support/byte_order.h"
#include "support/utilities.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

using namespace std::chrono_literals;
using namespace qep::protocol;
namespace fast = qep::protocol::fast;
using test::Get;
using test::Le32;
using test::Post;

using test::WaitUntil;

using Socket = test::FastSocket;

// Stands in for a console's direct listener: answers command 1 with its port and keeps what
// is pushed. Its connections can be cut and the listener closed and opened again.
class PushCatcher {
 public:
  struct Pushed {
    int command;
    std::string data;
  };

  unsigned short Open(unsigned short port = 0) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
    ::listen(listenFd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    stop_ = false;
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return port_;
  }

  // Closes the listener and every accepted connection.
  void Close() {
    stop_ = true;
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    CutConnections();
    for (auto& t : workers_) t.join();
    workers_.clear();
  }
  ~PushCatcher() { Close(); }

  void CutConnections() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }

  std::vector<Pushed> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pushed_;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pushed_.size();
  }
  int Checks() const { return checks_; }

 private:
  void AcceptLoop() {
    while (!stop_) {
      const int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      connections_.push_back(fd);
      workers_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  void Serve(int fd) {
    Socket s(fd);
    for (;;) {
      const auto command = s.ReadInt(60000);
      if (!command) break;
      if (*command == 1) {
        if (!s.ReadInt()) break;
        ++checks_;
        s.Send(Be32(port_));
      } else if (*command == 2 || *command == 4) {
        const auto length = s.ReadInt();
        if (!length || *length < 0) break;
        const auto data = s.Read(static_cast<std::size_t>(*length));
        if (!data) break;
        std::lock_guard<std::mutex> lock(mutex_);
        pushed_.push_back({*command, *data});
      } else if (*command == 3) {
        const auto height = s.ReadInt();
        if (!height) break;
        std::lock_guard<std::mutex> lock(mutex_);
        pushed_.push_back({3, std::to_string(*height)});
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(connections_, fd);
  }

  int listenFd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> checks_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<Pushed> pushed_;
};

class FastServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    limits_.maxBodyBytes = 1u << 20;
    RelayTimes times;
    times.goneAfter = 5s;
    times.roomIdle = 10s;
    db_ = std::make_unique<Database>((dir_.Path() / "relay.db").string());
    operators_ = std::make_unique<OperatorStore>(*db_);
    operators_->Add("Anna", std::string_view("A1"), std::nullopt);
    rooms_ = std::make_unique<RoomRegistry>(limits_, times);
    service_ = std::make_unique<RelayService>(*rooms_, operators_.get(), limits_);
    HttpServerOptions http;
    http.address = "127.0.0.1";
    http.port = 0;
    http.threads = 2;
    http.readTimeout = 1s;
    http.maxBodyBytes = limits_.maxBodyBytes;
    http.fetchHold = Hold();
    http_ = std::make_unique<HttpServer>(*service_, http);
    httpPort_ = http_->Start();
    FastServerOptions fast;
    fast.address = "127.0.0.1";
    fast.port = 0;
    fast.threads = 2;
    fast.readTimeout = 500ms;
    fast.idleTimeout = IdleTimeout();
    fast.maxPayloadBytes = limits_.maxBodyBytes;
    fast.directConnectTimeout = 500ms;
    fast.directRetryInterval = 50ms;
    fast.directWatchInterval = 100ms;
    // Every test connects from loopback; the tests that show the penalty set their own.
    fast.penalty = Penalty();
    fast.fetchHold = Hold();
    fast_ = std::make_unique<FastServer>(*rooms_, fast);
    fastPort_ = fast_->Start();
    service_->SetDirectPortHandler(&fast_->DirectPorts());
  }

  void TearDown() override {
    http_->Stop();
    service_->SetDirectPortHandler(nullptr);
    fast_->Stop();
  }

  virtual std::chrono::milliseconds IdleTimeout() const { return 5s; }
  // Short, so that fetches from an empty mailbox go on quickly.
  virtual std::chrono::milliseconds Hold() const { return 100ms; }
  virtual PenaltyOptions Penalty() const {
    PenaltyOptions penalty;
    penalty.firstDelay = 1ms;
    penalty.maxDelay = 10ms;
    return penalty;
  }

  static std::string Suffix() { return "/" + std::to_string(++counter_); }

  std::string Text(const std::string& target) {
    const auto answer = Get(httpPort_, target + Suffix());
    EXPECT_EQ(answer.status, 200) << target;
    return answer.status == 200 ? DecryptFromHex(answer.body) : std::string();
  }

  struct Room {
    std::string consoleId, partnerId;
    std::int64_t consoleNumber = 0, partnerNumber = 0;
  };

  // The console views, the partner presents (Support).
  Room OpenRoom() {
    Room room;
    const auto fields = SplitText(Text("/" + ToHex("A1") + "/1/4711/-1/0/-1"), '|');
    EXPECT_EQ(fields.size(), 3u);
    if (fields.size() != 3) return room;
    room.consoleId = fields[1];
    room.consoleNumber = std::stoll(fields[2]);
    const auto joined =
        SplitText(Text("/0/70/" + ReversedLastDigits(room.consoleNumber) + "/" + ToHex("Pat")), '|');
    EXPECT_EQ(joined.size(), 4u);
    if (joined.size() != 4) return room;
    room.partnerId = joined[1];
    room.partnerNumber = std::stoll(joined[2]);
    return room;
  }

  static std::string Header(int code, std::int64_t number) { return BuildFastHeader(code, number) + "\r\n"; }
  static std::string PostRecord(int code, std::int64_t number, const std::string& payload) {
    return Header(code, number) + Be32(static_cast<std::int32_t>(payload.size())) + payload;
  }
  // A connection attached to one side, as a console opens it.
  Socket Attached(std::int64_t number, const std::string& id) const {
    Socket s = Socket::Connect(fastPort_);
    EXPECT_TRUE(s.Send(BuildFastAttach(number, id)));
    return s;
  }
  Socket Viewer(const Room& room) const { return Attached(room.consoleNumber, room.consoleId); }
  Socket Presenter(const Room& room) const { return Attached(room.partnerNumber, room.partnerId); }

  // One fetch record: the payload, or nothing when the answer did not come.
  static std::optional<std::string> FetchRecord(Socket& s, int code, std::int64_t number) {
    if (!s.Send(Header(code, number))) return std::nullopt;
    const auto length = s.ReadInt();
    if (!length || *length < 0) return std::nullopt;
    return s.Read(static_cast<std::size_t>(*length));
  }

  static inline std::atomic<int> counter_{0};
  test::TempFolder dir_;
  RelayLimits limits_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<OperatorStore> operators_;
  std::unique_ptr<RoomRegistry> rooms_;
  std::unique_ptr<RelayService> service_;
  std::unique_ptr<HttpServer> http_;
  std::unique_ptr<FastServer> fast_;
  unsigned short httpPort_ = 0;
  unsigned short fastPort_ = 0;
};

std::string Position(int x, int y) { return Le32(x) + Le32(y); }

TEST_F(FastServerTest, PointerPostedOnTheFastPortIsFetchedOverHttpAndTheOtherWayRound) {
  const Room room = OpenRoom();
  Socket viewer = Viewer(room);
  ASSERT_TRUE(viewer.Ok());
  ASSERT_TRUE(viewer.Send(PostRecord(fast::kPostPointer, room.consoleNumber, Position(10, 20))));
  ASSERT_TRUE(WaitUntil([&] {
    const auto answer = Get(httpPort_, "/" + room.partnerId + "/46" + Suffix());
    if (answer.body.empty()) return false;
    EXPECT_EQ(answer.body, Position(10, 20));
    return true;
  }));

  // The viewer posts over HTTP, the presenting side fetches on the fast port.
  ASSERT_EQ(Post(httpPort_, "/" + room.consoleId + "/42" + Suffix(), Position(3, 4)).status, 200);
  Socket presenter = Presenter(room);
  EXPECT_EQ(FetchRecord(presenter, fast::kFetchPointer, room.partnerNumber), Position(3, 4));
  // Nothing more waits: length 0.
  EXPECT_EQ(FetchRecord(presenter, fast::kFetchPointer, room.partnerNumber), std::string());
}

TEST_F(FastServerTest, ScreenPartsQueueInOrderAndAZeroLengthEndsTheRound) {
  const Room room = OpenRoom();
  Socket presenter = Presenter(room);
  Socket viewer = Viewer(room);
  const std::string big(200000, 'b');
  ASSERT_TRUE(presenter.Send(PostRecord(fast::kPostParts, room.partnerNumber, "first")));
  ASSERT_TRUE(presenter.Send(PostRecord(fast::kPostParts, room.partnerNumber, big)));
  // Two connections: the HTTP post must come after the fast ones have been relayed.
  ASSERT_TRUE(WaitUntil([&] { return rooms_->StoredBytes() == big.size() + 5; }));
  ASSERT_EQ(Post(httpPort_, "/" + room.partnerId + "/48" + Suffix(), "third").status, 200);
  std::vector<std::string> got;
  ASSERT_TRUE(WaitUntil([&] {
    const auto part = FetchRecord(viewer, fast::kFetchParts, room.consoleNumber);
    if (part && !part->empty()) got.push_back(*part);
    return got.size() == 3;
  }));
  EXPECT_EQ(got[0], "first");
  EXPECT_TRUE(got[1] == big) << got[1].size();
  EXPECT_EQ(got[2], "third");
  EXPECT_EQ(FetchRecord(viewer, fast::kFetchParts, room.consoleNumber), std::string());
}

TEST_F(FastServerTest, TheKeyAnswerCountsTheBatchesStillWaiting) {
  const Room room = OpenRoom();
  Socket viewer = Viewer(room);
  ASSERT_TRUE(viewer.Send(PostRecord(fast::kPostKeys, room.consoleNumber, "batch-1") +
                          PostRecord(fast::kPostKeys, room.consoleNumber, "batch-2")));
  Socket presenter = Presenter(room);
  ASSERT_TRUE(WaitUntil([&] { return rooms_->StoredBytes() >= 14; }));
  ASSERT_TRUE(presenter.Send(Header(fast::kFetchKeys, room.partnerNumber)));
  EXPECT_EQ(presenter.ReadInt(), 1);
  EXPECT_EQ(presenter.ReadInt(), 7);
  EXPECT_EQ(presenter.Read(7), "batch-1");
  // The second batch over HTTP: the same count, little-endian, then the batch.
  const auto answer = Get(httpPort_, "/" + room.partnerId + "/49" + Suffix());
  EXPECT_EQ(answer.body, Le32(0) + "batch-2");
  ASSERT_TRUE(presenter.Send(Header(fast::kFetchKeys, room.partnerNumber)));
  EXPECT_EQ(presenter.ReadInt(), 0);
  EXPECT_EQ(presenter.ReadInt(), 0);
}

TEST_F(FastServerTest, ClicksAndCursorRecordsTravelBothWays) {
  const Room room = OpenRoom();
  Socket viewer = Viewer(room);
  Socket presenter = Presenter(room);
  const std::string clicks = Le32(3) + "1\r\n";
  ASSERT_TRUE(viewer.Send(PostRecord(fast::kPostClicks, room.consoleNumber, clicks)));
  std::optional<std::string> fetched;
  ASSERT_TRUE(WaitUntil([&] {
    fetched = FetchRecord(presenter, fast::kFetchClicks, room.partnerNumber);
    return fetched && !fetched->empty();
  }));
  EXPECT_EQ(*fetched, clicks);
  const std::string shape = Position(5, 6) + std::string(40, 's');
  ASSERT_TRUE(presenter.Send(PostRecord(fast::kPostCursor, room.partnerNumber, shape)));
  ASSERT_TRUE(WaitUntil([&] {
    fetched = FetchRecord(viewer, fast::kFetchCursor, room.consoleNumber);
    return fetched && !fetched->empty();
  }));
  EXPECT_EQ(*fetched, shape);
}

TEST_F(FastServerTest, RecordsSplitIntoSingleBytesArriveWhole) {
  const Room room = OpenRoom();
  Socket viewer = Viewer(room);
  const std::string record = PostRecord(fast::kPostPointer, room.consoleNumber, Position(7, 8));
  for (char c : record) {
    ASSERT_TRUE(viewer.Send(std::string(1, c)));
    std::this_thread::sleep_for(1ms);  // pacing, not synchronisation: one segment a byte
  }
  Socket presenter = Presenter(room);
  std::optional<std::string> fetched;
  ASSERT_TRUE(WaitUntil([&] {
    fetched = FetchRecord(presenter, fast::kFetchPointer, room.partnerNumber);
    return fetched && !fetched->empty();
  }));
  EXPECT_EQ(*fetched, Position(7, 8));
}

TEST_F(FastServerTest, AConnectionThatEndedWithItsRoomIsAnsweredWithNothing) {
  const Room room = OpenRoom();
  Socket viewer = Viewer(room);
  EXPECT_EQ(FetchRecord(viewer, fast::kFetchParts, room.consoleNumber), std::string());
  EXPECT_EQ(Text("/" + room.consoleId + "/41"), "0");
  ASSERT_TRUE(viewer.Send(PostRecord(fast::kPostKeys, room.consoleNumber, "late")));
  EXPECT_EQ(FetchRecord(viewer, fast::kFetchParts, room.consoleNumber), std::string());
  ASSERT_TRUE(viewer.Send(Header(fast::kFetchKeys, room.consoleNumber)));
  EXPECT_EQ(viewer.ReadInt(), 0);
  EXPECT_EQ(viewer.ReadInt(), 0);
  EXPECT_EQ(rooms_->StoredBytes(), 0u);
}

// Knowing a session number is not enough to speak for that side: a connection must first
// prove the side's identifier, and may then speak for that side only.
TEST_F(FastServerTest, OnlyAConnectionAttachedWithTheIdentifierSpeaksForItsSide) {
  const Room room = OpenRoom();
  Socket viewer = Viewer(room);
  Socket presenter = Presenter(room);
  ASSERT_TRUE(presenter.Send(PostRecord(fast::kPostParts, room.partnerNumber, "real-part")));
  ASSERT_TRUE(WaitUntil([&] { return rooms_->StoredBytes() == 9; }));
  const std::string wrongId(room.consoleId.size(), '0');
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"a key batch without an attach", PostRecord(fast::kPostKeys, room.consoleNumber, "evil")},
      {"a fetch without an attach", Header(fast::kFetchParts, room.consoleNumber)},
      {"a wrong identifier",
       BuildFastAttach(room.consoleNumber, wrongId) + PostRecord(fast::kPostKeys, room.consoleNumber, "evil")},
      {"the partner's identifier for the console's number",
       BuildFastAttach(room.consoleNumber, room.partnerId) + Header(fast::kFetchParts, room.consoleNumber)},
      {"the identifier cut short", BuildFastAttach(room.consoleNumber, room.consoleId.substr(0, 31)) +
                                       Header(fast::kFetchParts, room.consoleNumber)},
      {"an unknown number", BuildFastAttach(12345, room.consoleId)},
      {"attached to the partner, speaking for the console",
       BuildFastAttach(room.partnerNumber, room.partnerId) + Header(fast::kFetchParts, room.consoleNumber)},
      {"a second attach", BuildFastAttach(room.partnerNumber, room.partnerId) +
                              BuildFastAttach(room.consoleNumber, room.consoleId) +
                              Header(fast::kFetchParts, room.consoleNumber)},
  };
  for (const Case& c : cases) {
    Socket s = Socket::Connect(fastPort_);
    ASSERT_TRUE(s.Send(c.bytes)) << c.what;
    // Closed without an answer: no part is handed out.
    EXPECT_EQ(s.Read(1, 2000), std::nullopt) << c.what;
    EXPECT_TRUE(s.PeerClosed(2000)) << c.what;
  }
  // Nothing of that reached the presenting side, and the part still waits for the viewer.
  ASSERT_TRUE(presenter.Send(Header(fast::kFetchKeys, room.partnerNumber)));
  EXPECT_EQ(presenter.ReadInt(), 0);
  EXPECT_EQ(presenter.ReadInt(), 0);
  EXPECT_EQ(FetchRecord(viewer, fast::kFetchParts, room.consoleNumber), "real-part");
}

// Held longer than the test socket waits for an answer (3 s): an answer that arrives was
// sent because of the post, not because the hold ran out.
class FastServerHoldTest : public FastServerTest {
 protected:
  std::chrono::milliseconds Hold() const override { return 60s; }
};

TEST_F(FastServerHoldTest, AHeldFetchIsAnsweredByAPostFromEitherPort) {
  const Room room = OpenRoom();
  Socket presenter = Presenter(room);
  Socket viewer = Viewer(room);
  ASSERT_TRUE(presenter.Ok() && viewer.Ok());
  // Posted over HTTP, waited for on the fast port.
  ASSERT_TRUE(presenter.Send(Header(fast::kFetchPointer, room.partnerNumber)));
  ASSERT_TRUE(WaitUntil([&] { return rooms_->WaiterCount() == 1; }));
  ASSERT_EQ(Post(httpPort_, "/" + room.consoleId + "/42" + Suffix(), Position(3, 4)).status, 200);
  const auto length = presenter.ReadInt();
  ASSERT_EQ(length, 8);
  EXPECT_EQ(presenter.Read(8), Position(3, 4));
  // Posted on the fast port, waited for by the same connection's next record.
  ASSERT_TRUE(viewer.Send(Header(fast::kFetchParts, room.consoleNumber)));
  ASSERT_TRUE(WaitUntil([&] { return rooms_->WaiterCount() == 1; }));
  ASSERT_TRUE(presenter.Send(PostRecord(fast::kPostParts, room.partnerNumber, "part")));
  ASSERT_EQ(viewer.ReadInt(), 4);
  EXPECT_EQ(viewer.Read(4), "part");
  EXPECT_EQ(rooms_->WaiterCount(), 0u);
}

class FastServerPenaltyTest : public FastServerTest {
 protected:
  PenaltyOptions Penalty() const override {
    PenaltyOptions penalty;
    penalty.firstDelay = 400ms;
    penalty.maxDelay = 2s;
    return penalty;
  }
};

TEST_F(FastServerPenaltyTest, AnAddressThatNamedAForeignSessionWaitsAndTheOpenSessionDoesNot) {
  const Room room = OpenRoom();
  Socket viewer = Viewer(room);
  ASSERT_EQ(FetchRecord(viewer, fast::kFetchParts, room.consoleNumber), std::string());
  {
    Socket scan = Socket::Connect(fastPort_);
    ASSERT_TRUE(scan.Send(PostRecord(fast::kPostKeys, room.consoleNumber + 1, "evil")));
    ASSERT_TRUE(scan.PeerClosed(2000));
  }
  // The connection that was open goes on at once ...
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(FetchRecord(viewer, fast::kFetchParts, room.consoleNumber), std::string());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 300ms);
  // ... while a new one from the same address is heard only after the hold.
  const auto start = std::chrono::steady_clock::now();
  Socket late = Viewer(room);
  EXPECT_EQ(FetchRecord(late, fast::kFetchParts, room.consoleNumber), std::string());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(FastServerTest, GarbageAndAbsurdLengthsCloseOnlyTheirOwnConnection) {
  const Room room = OpenRoom();
  Socket good = Viewer(room);
  ASSERT_EQ(FetchRecord(good, fast::kFetchParts, room.consoleNumber), std::string());

  const std::vector<std::string> bad = {
      "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
      std::string(100, '\0'),
      "99" + std::to_string(room.consoleNumber) + "\r\n",
      PostRecord(fast::kPostParts, room.partnerNumber, "").substr(0, 13) + Be32(-7),
      Header(fast::kPostParts, room.partnerNumber) + Be32(0x7fffffff),
  };
  for (const auto& bytes : bad) {
    Socket s = Socket::Connect(fastPort_);
    ASSERT_TRUE(s.Ok());
    s.Send(bytes);
    EXPECT_TRUE(s.PeerClosed(2000)) << bytes.substr(0, 20);
  }
  // The absurd length cost nothing and the good connection goes on.
  EXPECT_EQ(rooms_->StoredBytes(), 0u);
  ASSERT_TRUE(good.Send(PostRecord(fast::kPostPointer, room.consoleNumber, Position(1, 1))));
  Socket presenter = Presenter(room);
  std::optional<std::string> fetched;
  ASSERT_TRUE(WaitUntil([&] {
    fetched = FetchRecord(presenter, fast::kFetchPointer, room.partnerNumber);
    return fetched && !fetched->empty();
  }));
  EXPECT_EQ(*fetched, Position(1, 1));
}

TEST_F(FastServerTest, ARecordThatStopsHalfWayTimesOut) {
  const Room room = OpenRoom();
  Socket s = Presenter(room);
  ASSERT_TRUE(s.Send(Header(fast::kPostParts, room.partnerNumber) + Be32(100) + "only some"));
  // The read timeout is 500 ms inside a record.
  EXPECT_TRUE(s.PeerClosed(3000));
}

class FastServerIdleTest : public FastServerTest {
 protected:
  std::chrono::milliseconds IdleTimeout() const override { return 300ms; }
};

TEST_F(FastServerIdleTest, ASilentConnectionIsClosedAfterTheIdleTimeout) {
  Socket s = Socket::Connect(fastPort_);
  ASSERT_TRUE(s.Ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(s.PeerClosed(3000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_TRUE(WaitUntil([&] { return fast_->OpenConnections() == 0; }));
}

// --- direct pushes ---

TEST_F(FastServerTest, DirectModeIsRefusedWhenNoListenerAnswers) {
  const Room room = OpenRoom();
  PushCatcher catcher;
  const unsigned short port = catcher.Open();
  catcher.Close();  // nobody listens there any more
  EXPECT_EQ(Text("/" + room.consoleId + "/66/" + std::to_string(port)), "-1");
  EXPECT_EQ(Text("/" + room.consoleId + "/66/-1"), "-1");
  EXPECT_EQ(Get(httpPort_, "/unknown/66/60773" + Suffix()).status, 404);
  EXPECT_EQ(Get(httpPort_, "/" + room.consoleId + "/66/x" + Suffix()).status, 400);
  EXPECT_EQ(fast_->DirectConnections(), 0u);
}

TEST_F(FastServerTest, DirectModePushesPartsHeightAndCursorToTheViewingConsole) {
  const Room room = OpenRoom();
  PushCatcher catcher;
  const unsigned short port = catcher.Open();
  ASSERT_NE(port, 0);
  EXPECT_EQ(Text("/" + room.consoleId + "/66/" + std::to_string(port)), std::to_string(room.consoleNumber));
  EXPECT_EQ(catcher.Checks(), 1);
  EXPECT_EQ(fast_->DirectConnections(), 1u);

  // The partner announces its screen and presents: on HTTP and on the fast port.
  EXPECT_EQ(Text("/" + room.partnerId + "/38/1920/1080/0"), "0");
  ASSERT_EQ(Post(httpPort_, "/" + room.partnerId + "/48" + Suffix(), "part-1").status, 200);
  Socket presenter = Presenter(room);
  ASSERT_TRUE(presenter.Send(PostRecord(fast::kPostParts, room.partnerNumber, "part-2")));
  const std::string shape = Position(9, 9) + "shape";
  ASSERT_TRUE(presenter.Send(PostRecord(fast::kPostCursor, room.partnerNumber, shape)));
  ASSERT_TRUE(WaitUntil([&] { return catcher.Count() == 4; }));
  const auto pushed = catcher.Received();
  EXPECT_EQ(pushed[0].command, 3);
  EXPECT_EQ(pushed[0].data, "1080");
  EXPECT_EQ(pushed[1].command, 2);
  EXPECT_EQ(pushed[1].data, "part-1");
  EXPECT_EQ(pushed[2].command, 2);
  EXPECT_EQ(pushed[2].data, "part-2");
  EXPECT_EQ(pushed[3].command, 4);
  EXPECT_EQ(pushed[3].data, shape);
  // Nothing is held for a fetch.
  EXPECT_EQ(Get(httpPort_, "/" + room.consoleId + "/44" + Suffix()).body, Le32(-1));
}

TEST_F(FastServerTest, ALostDirectConnectionLosesNoRecords) {
  const Room room = OpenRoom();
  PushCatcher catcher;
  const unsigned short port = catcher.Open();
  ASSERT_EQ(Text("/" + room.consoleId + "/66/" + std::to_string(port)), std::to_string(room.consoleNumber));
  ASSERT_EQ(Post(httpPort_, "/" + room.partnerId + "/48" + Suffix(), "before").status, 200);
  ASSERT_TRUE(WaitUntil([&] { return catcher.Count() == 1; }));

  // The console's listener goes away; what arrives meanwhile is held.
  catcher.Close();
  // Pacing: the parts are to arrive after the server has seen the close, which it shows no
  // sign of outside; each post below is stored when it is answered.
  std::this_thread::sleep_for(100ms);
  for (const char* part : {"held-1", "held-2", "held-3"}) {
    ASSERT_EQ(Post(httpPort_, "/" + room.partnerId + "/48" + Suffix(), part).status, 200);
  }
  // A fetch may take what is held ...
  EXPECT_EQ(Get(httpPort_, "/" + room.consoleId + "/44" + Suffix()).body, Le32(0) + "held-1");
  // ... and when the listener is back the rest is pushed, in order.
  PushCatcher again;
  ASSERT_EQ(again.Open(port), port);
  ASSERT_TRUE(WaitUntil([&] { return again.Count() == 2; }));
  const auto pushed = again.Received();
  EXPECT_EQ(pushed[0].data, "held-2");
  EXPECT_EQ(pushed[1].data, "held-3");
}

TEST_F(FastServerTest, TheDirectConnectionEndsWithTheRoom) {
  const Room room = OpenRoom();
  PushCatcher catcher;
  const unsigned short port = catcher.Open();
  ASSERT_EQ(Text("/" + room.consoleId + "/66/" + std::to_string(port)), std::to_string(room.consoleNumber));
  EXPECT_EQ(Text("/" + room.consoleId + "/41"), "0");
  EXPECT_TRUE(WaitUntil([&] { return fast_->DirectConnections() == 0; }));
}

}  // namespace
}  // namespace qep::relay
