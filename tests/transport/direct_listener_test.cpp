// The console's direct listener: the first free port of its range, the four commands, a
// receiver that fails, framing that closes only its own connection; and the whole road
// with the real qepserver: the console announces its listener with command 66, the
// partner presents over HTTP and the server pushes screen height, parts and cursor
// records into the listener.
#include "transport/direct_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "crypto/crypt_rijndael.h"
#include "fast_relay_server.h"
#include "support/utilities.h"
#include "transport/http_komm.h"
#include "transport/relay_commands.h"
#include "transport_fixture.h"
#include "wait.h"

namespace qep::test {
namespace {

using namespace std::chrono_literals;

// Encodes a 32-bit integer in big-endian order, most significant byte first. Negative values go
// through the unsigned cast, so -1 becomes four 0xFF bytes and 1080 becomes 00 00 04 38.
std::string Be32(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Records every receiver call as a kind and its data. The mutex guards the list because the
// listener calls it while the test polls Count and Calls.
class Recorder : public DirectReceivers {
 public:
  void ReceivePart(const std::string& payload) override {
    Add("part", payload);
    // The call is recorded before the throw, so a failing part still appears in the record.
    if (payload == "fail") throw std::runtime_error("cannot decode");
  }
  void SetPartnerStripHeight(int stripHeight) override { Add("strip", std::to_string(stripHeight)); }
  void ApplyCursorRecord(const std::string& payload) override { Add("cursor", payload); }

  // Returns a copy taken under the lock, so the caller can inspect it while the listener keeps
  // adding.
  std::vector<std::pair<std::string, std::string>> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
  }

 private:
  void Add(std::string what, std::string data) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(std::move(what), std::move(data));
  }
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> calls_;
};

// A loopback connection to the listener, as the relay server makes it.
class Peer {
 public:
  // On a failed connect the socket is closed and fd_ is set to -1, which Ok reports.
  explicit Peer(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Peer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) {
    // MSG_NOSIGNAL makes a write to a closed connection fail with an error instead of raising
    // SIGPIPE and ending the test process. A partial send counts as failure.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Collects exactly four bytes, possibly over several reads, and decodes them as big-endian. Each
  // wait may take up to timeoutMs. A timeout, close or error gives nullopt.
  std::optional<std::int32_t> ReadInt(int timeoutMs = 3000) {
    std::string got;
    while (got.size() < 4) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
      char buf[4];
      const ssize_t n = ::recv(fd_, buf, 4 - got.size(), 0);
      if (n <= 0) return std::nullopt;
      got.append(buf, static_cast<std::size_t>(n));
    }
    const auto* b = reinterpret_cast<const unsigned char*>(got.data());
    return static_cast<std::int32_t>(std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                     std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]));
  }
  // Waits for the socket to become readable, then peeks one byte without consuming it. recv
  // returns 0 on an orderly close and -1 on an error; data arriving instead counts as still open,
  // and a timeout gives false.
  bool PeerClosed(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
  }

 private:
  int fd_ = -1;
};

// Holds a port of the range as another program would.
class PortHolder {
 public:
  // Binds the port on all addresses and listens, so the listener cannot take it. bound_ is kept
  // but not read.
  explicit PortHolder(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 1) == 0;
  }
  ~PortHolder() { ::close(fd_); }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// A free loopback port block of three for the range tests: ports that nobody else's test
// uses at the same time.
int FreeBlockStart() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Bases fall between 42000 and 61999. Different process ids start at different places, so
    // parallel test processes rarely collide. Example: pid 1000, attempt 0 gives 42000 + 7000 =
    // 49000.
    const int base = 42000 + (::getpid() * 7 + attempt * 13) % 20000;
    bool free = true;
    for (int p = base; p < base + 3 && free; ++p) {
      // Each port is probed with a one-port range. Open returns the port itself only if it could
      // be bound.
      TDirectListener probe;
      free = probe.Open(p, p, "0.0.0.0") == p;
    }
    if (free) return base;
  }
  // -1 after 50 blocks with a taken port. The tests treat this as a failed precondition.
  return -1;
}

TEST(DirectListenerTest, BindsTheFirstFreePortOfTheRange) {
  const int base = FreeBlockStart();
  ASSERT_GT(base, 0);
  // The first two ports are held, so the range's third port is the first free one.
  PortHolder first(base);
  PortHolder second(base + 1);
  TDirectListener listener;
  EXPECT_EQ(listener.Open(base, base + 2), base + 2);
  EXPECT_EQ(listener.Port(), base + 2);
  EXPECT_TRUE(listener.Active());
  listener.Close();
  // Close resets the port to -1.
  EXPECT_EQ(listener.Port(), -1);
}

TEST(DirectListenerTest, NoFreePortLeavesThePortAtMinusOne) {
  const int base = FreeBlockStart();
  ASSERT_GT(base, 0);
  PortHolder first(base);
  PortHolder second(base + 1);
  TDirectListener listener;
  // Both ports of the range are held, so the listener stays closed.
  EXPECT_EQ(listener.Open(base, base + 1), -1);
  EXPECT_EQ(listener.Port(), -1);
  EXPECT_FALSE(listener.Active());
}

TEST(DirectListenerTest, TheDefaultRangeIsThatOfTheProduct) {
  EXPECT_EQ(kDirectFirstPort, 60773);
  // A default range of ten ports.
  EXPECT_EQ(kDirectLastPort, 60782);
}

class DirectListenerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int base = FreeBlockStart();
    ASSERT_GT(base, 0);
    // Listening only on the loopback address.
    port_ = listener_.Open(base, base + 2, "127.0.0.1");
    ASSERT_GT(port_, 0);
  }
  Recorder recorder_;
  // recorder_ is declared first, so it exists before the listener uses it and is destroyed after
  // the listener.
  TDirectListener listener_{&recorder_};
  int port_ = -1;
};

// Command 1 carries one integer, which is ignored. The answer is always the bound port.
TEST_F(DirectListenerCommandsTest, CommandOneIsAnsweredWithThePortWhateverTheInteger) {
  Peer peer(port_);
  ASSERT_TRUE(peer.Ok());
  for (int any : {0, -1, 123456}) {
    ASSERT_TRUE(peer.Send(Be32(1) + Be32(any)));
    EXPECT_EQ(peer.ReadInt(), port_);
  }
}

// Command 3 carries a screen height; the strip height passed on is a sixth of it, so 1080 gives
// 180. Commands 2 and 4 carry a length followed by that many payload bytes.
TEST_F(DirectListenerCommandsTest, PartsHeightAndCursorGoToTheReceivers) {
  Peer peer(port_);
  ASSERT_TRUE(peer.Send(Be32(3) + Be32(1080)));
  ASSERT_TRUE(peer.Send(Be32(2) + Be32(4) + "part"));
  ASSERT_TRUE(peer.Send(Be32(4) + Be32(10) + "cursor-rec"));
  // Records are handled asynchronously, so the test waits for all three calls.
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Count() == 3; }));
  const auto calls = recorder_.Calls();
  EXPECT_EQ(calls[0], std::make_pair(std::string("strip"), std::string("180")));
  EXPECT_EQ(calls[1], std::make_pair(std::string("part"), std::string("part")));
  EXPECT_EQ(calls[2], std::make_pair(std::string("cursor"), std::string("cursor-rec")));
}

TEST_F(DirectListenerCommandsTest, UnknownCommandsAndReceiverErrorsLeaveTheConnectionOpen) {
  Peer peer(port_);
  // An unknown command and the bytes after it, then a part whose receiver throws. Neither closes
  // the connection, so command 1 is still answered afterwards.
  ASSERT_TRUE(peer.Send(Be32(9) + Be32(0) + Be32(-4)));
  ASSERT_TRUE(peer.Send(Be32(2) + Be32(4) + "fail"));
  ASSERT_TRUE(peer.Send(Be32(1) + Be32(0)));
  EXPECT_EQ(peer.ReadInt(), port_);
  ASSERT_TRUE(peer.Send(Be32(2) + Be32(2) + "ok"));
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Count() == 2; }));
  // The first call is the "fail" part, recorded before it threw.
  EXPECT_EQ(recorder_.Calls()[1].second, "ok");
}

TEST_F(DirectListenerCommandsTest, HeightsNoScreenHasAreDropped) {
  Peer peer(port_);
  // Heights of 0, -1080 and 2^30 are dropped. Only 600 reaches the receiver, as 100.
  ASSERT_TRUE(peer.Send(Be32(3) + Be32(0) + Be32(3) + Be32(-1080) + Be32(3) + Be32(1 << 30)));
  ASSERT_TRUE(peer.Send(Be32(3) + Be32(600)));
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Count() == 1; }));
  EXPECT_EQ(recorder_.Calls()[0].second, "100");
}

TEST_F(DirectListenerCommandsTest, ABadLengthClosesOnlyItsOwnConnection) {
  Peer good(port_);
  ASSERT_TRUE(good.Send(Be32(1) + Be32(0)));
  ASSERT_EQ(good.ReadInt(), port_);
  // A negative length and one near the 32-bit maximum both close only that connection, before any
  // receiver call.
  for (std::int32_t length : {-1, 0x7fffffff}) {
    Peer bad(port_);
    ASSERT_TRUE(bad.Send(Be32(2) + Be32(length)));
    EXPECT_TRUE(bad.PeerClosed(3000)) << length;
  }
  EXPECT_EQ(recorder_.Count(), 0u);
  // The earlier connection still delivers an 8-byte cursor record.
  ASSERT_TRUE(good.Send(Be32(4) + Be32(8) + "12345678"));
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Count() == 1; }));
}

TEST_F(DirectListenerCommandsTest, CloseEndsConnectionsThatAreStillOpen) {
  Peer a(port_);
  Peer b(port_);
  // Only 4 of the declared 100 bytes are sent. Peer b sends nothing at all.
  ASSERT_TRUE(a.Send(Be32(2) + Be32(100) + "half"));  // a record that never ends
  ASSERT_TRUE(WaitUntil([&] { return listener_.OpenConnections() == 2; }));
  listener_.Close();
  // Close leaves no connection counted as soon as it returns, even mid-record.
  EXPECT_EQ(listener_.OpenConnections(), 0u);
  EXPECT_TRUE(a.PeerClosed(2000));
  EXPECT_TRUE(b.PeerClosed(2000));
}

class DirectListenerTimeoutTest : public DirectListenerCommandsTest {
 protected:
  void SetUp() override {
    // The timeouts are set before SetUp opens the listener. Going by the tests, the first (300 ms)
    // limits silence before or within a record, and the second (1500 ms) limits rest after a
    // completed record.
    listener_.SetTimeouts({300ms, 1500ms});
    DirectListenerCommandsTest::SetUp();
  }
};

TEST_F(DirectListenerTimeoutTest, SilentAndStalledPeersGiveTheirSlotsBack) {
  // Every slot taken by a peer that says nothing, one that stops half-way through a record
  // and one that stops half-way through a command.
  std::vector<std::unique_ptr<Peer>> idle;
  // Every connection slot is taken. Slot 0 stops inside a part, slot 1 sends two of a command's
  // four bytes, and the rest stay silent.
  for (std::size_t i = 0; i < kMaxDirectConnections; ++i) {
    idle.push_back(std::make_unique<Peer>(port_));
    if (i == 0) {
      ASSERT_TRUE(idle.back()->Send(Be32(2) + Be32(100) + "half"));
    } else if (i == 1) {
      // The explicit length is needed: without it the literal would end at the first NUL and send
      // nothing.
      ASSERT_TRUE(idle.back()->Send(std::string("\0\0", 2)));
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return listener_.OpenConnections() == kMaxDirectConnections; }));
  // They are closed after the read timeout, not held for ever ...
  for (auto& peer : idle) EXPECT_TRUE(peer->PeerClosed(3000));
  ASSERT_TRUE(WaitUntil([&] { return listener_.OpenConnections() == 0; }));
  // No receiver call was made for the incomplete records.
  EXPECT_EQ(recorder_.Count(), 0u);
  // ... and the next peer is served.
  Peer server(port_);
  ASSERT_TRUE(server.Send(Be32(1) + Be32(0)));
  EXPECT_EQ(server.ReadInt(), port_);
}

TEST_F(DirectListenerTimeoutTest, APeerThatHasSentARecordMayRestUpToTheIdleTimeout) {
  Peer server(port_);
  ASSERT_TRUE(server.Send(Be32(1) + Be32(0)));
  ASSERT_EQ(server.ReadInt(), port_);
  // Longer than the read timeout between records: still open, still served.
  EXPECT_FALSE(server.PeerClosed(600));
  ASSERT_TRUE(server.Send(Be32(2) + Be32(4) + "part"));
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Count() == 1; }));
  // Silent beyond the idle timeout: closed.
  EXPECT_TRUE(server.PeerClosed(4000));
}

class DirectModeTest : public TransportTest {
 protected:
  // Builds a URL on the relay's HTTP port for plain requests made without the client's room
  // helpers.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(relay_.HttpPort()) + path;
  }
  std::string Text(const std::string& path) {
    THTTPKomm http;
    std::string answer;
    http.Request(false, THTTPKomm::kGetText, answer, nullptr, Url(path));
    // The relay's answers are hex-encoded and enciphered. An empty answer stays empty instead of
    // being decrypted.
    return answer.empty() ? std::string() : DecryptFromHex(answer);
  }
  void PostBody(const std::string& path, const std::string& body) {
    THTTPKomm http;
    std::string answer;
    MemoryStream stream(body);
    // Sends the body as a POST stream to the given path.
    http.Request(false, THTTPKomm::kPostStream, answer, &stream, Url(path));
  }

  RelayWithFastPort relay_;
};

TEST_F(DirectModeTest, TheServerPushesTheViewingConsolesRecordsIntoItsListener) {
  RoomRequest request;
  request.OperatorText = "AB";
  request.OperatorId = "direct";
  // A viewing console, so the partner's screen records are meant to reach this console's listener.
  request.Presenting = false;
  const RoomAnswer room = RequestSessionRoom(relay_.Relay(), request);
  ASSERT_FALSE(room.SessionId.empty());
  std::string code = std::to_string(room.SessionNumber);
  // The join code is the last six digits of the session number in reverse order: 12345678 gives
  // "876543".
  code = std::string(code.rbegin(), code.rbegin() + 6);
  // The partner joins with the code and a hex-encoded name. The answer has four '|'-separated
  // fields, and the second is the partner's id.
  const auto joined = SplitText(Text("/0/70/" + code + "/" + ToHex("Kunde")), '|');
  ASSERT_EQ(joined.size(), 4u);
  const std::string partnerId = joined[1];

  Recorder recorder;
  TDirectListener listener(&recorder);
  const int base = FreeBlockStart();
  ASSERT_GT(base, 0);
  const int port = listener.Open(base, base + 2);
  ASSERT_GT(port, 0);
  // Announcing a port where the listener is open is accepted; announcing -1 is refused.
  EXPECT_TRUE(AnnounceDirectPort(relay_.Relay(), room.SessionId, port, room.SessionNumber));
  // Without a listener the server refuses.
  EXPECT_FALSE(AnnounceDirectPort(relay_.Relay(), room.SessionId, -1, room.SessionNumber));

  // The partner's screen size is sent here. A height of 720 reaches the listener as a strip height
  // of 120.
  EXPECT_EQ(Text("/" + partnerId + "/38/1280/720/0"), "0");
  PostBody("/" + partnerId + "/48", "enciphered-part");
  // The body contains NUL bytes, so its length is given explicitly. The listener receives all 8
  // bytes.
  PostBody("/" + partnerId + "/61", std::string("\x05\0\0\0\x06\0\0\0", 8));
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 3; }));
  const auto calls = recorder.Calls();
  EXPECT_EQ(calls[0], std::make_pair(std::string("strip"), std::string("120")));
  EXPECT_EQ(calls[1], std::make_pair(std::string("part"), std::string("enciphered-part")));
  EXPECT_EQ(calls[2].first, "cursor");
  EXPECT_EQ(calls[2].second.size(), 8u);
}

TEST_F(DirectModeTest, PeersThatHoldEverySlotDoNotKeepTheServerOut) {
  RoomRequest request;
  request.OperatorText = "AB";
  request.OperatorId = "direct";
  request.Presenting = false;
  const RoomAnswer room = RequestSessionRoom(relay_.Relay(), request);
  ASSERT_FALSE(room.SessionId.empty());
  Recorder recorder;
  TDirectListener listener(&recorder);
  // A short read timeout with a long idle timeout, so the silent peers are dropped by the first.
  listener.SetTimeouts({300ms, 120s});
  const int base = FreeBlockStart();
  ASSERT_GT(base, 0);
  const int port = listener.Open(base, base + 2);
  ASSERT_GT(port, 0);
  std::vector<std::unique_ptr<Peer>> idle;
  // Every slot is held by a peer that never sends anything.
  for (std::size_t i = 0; i < kMaxDirectConnections; ++i) idle.push_back(std::make_unique<Peer>(port));
  ASSERT_TRUE(WaitUntil([&] { return listener.OpenConnections() == kMaxDirectConnections; }));
  // The silent peers lose their slots within the read timeout; the server's check then
  // reaches the listener.
  ASSERT_TRUE(WaitUntil([&] { return listener.OpenConnections() == 0; }));
  // Once the slots are free, the server's check connection reaches the listener and the
  // announcement is accepted.
  EXPECT_TRUE(AnnounceDirectPort(relay_.Relay(), room.SessionId, port, room.SessionNumber));
}

TEST_F(DirectModeTest, AConsoleWithoutAReachableListenerStaysOffDirectMode) {
  RoomRequest request;
  request.OperatorText = "AB";
  request.OperatorId = "direct";
  const RoomAnswer room = RequestSessionRoom(relay_.Relay(), request);
  ASSERT_FALSE(room.SessionId.empty());
  // Refused both with no port and with a port where nothing listens.
  EXPECT_FALSE(AnnounceDirectPort(relay_.Relay(), room.SessionId, -1, room.SessionNumber));
  EXPECT_FALSE(AnnounceDirectPort(relay_.Relay(), room.SessionId, FreePort(), room.SessionNumber));
}

}  // namespace
}  // namespace qep::test
