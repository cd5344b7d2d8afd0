// Channel threads on the fast channel against the real qepserver's fast port: a pointer
// receiver fetches what the viewing side posted over HTTP; when its connection breaks (a
// cable between it and the server is cut) it connects again at its next turn and goes on;
// a receiver whose connection is refused keeps trying once per turn until the port
// answers. A sender on the fast channel delivers to a receiver on HTTP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "channels/key_channel.h"
#include "channels/live_queues.h"
#include "channels/pointer_channel.h"
#include "fast_relay_server.h"
#include "relay_fixture.h"

namespace qep {
namespace {

using namespace std::chrono_literals;

// Collects pointer moves and key presses and releases as text under a mutex, because the receiving
// channel thread injects while the test thread polls Has(); button events are dropped.
class LockedInjector final : public InputInjector {
 public:
  void SetPointerPosition(int x, int y) override { Add("move " + std::to_string(x) + " " + std::to_string(y)); }
  // Always reports the origin, so nothing derived from the current position depends on the machine
  // running the test.
  void PointerPosition(int& x, int& y) override { x = y = 0; }
  void ButtonDown(MouseButton) override {}
  void ButtonUp(MouseButton) override {}
  void KeyDown(int key, bool) override { Add("key down " + std::to_string(key)); }
  void KeyUp(int key, bool) override { Add("key up " + std::to_string(key)); }
  // Exact match against every event seen so far; order and repeats do not matter.
  bool Has(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(events_.begin(), events_.end(), event) != events_.end();
  }

 private:
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// A TCP cable between the channel threads and the server's fast port that can be cut (every
// connection through it breaks) and unplugged (nothing is accepted until plugged again).
class Cable {
 public:
  // upstream is the server's fast port; each connection accepted by the cable is forwarded there.
  explicit Cable(unsigned short upstream) : upstream_(upstream) {}
  // Unplugging joins every thread first, since destroying a joinable std::thread terminates the
  // program.
  ~Cable() { Unplug(); }

  // Port 0 lets the system choose; the chosen port is returned, or 0 when bind fails. SO_REUSEADDR
  // lets a later Plug(port) listen on the same number again.
  unsigned short Plug(unsigned short port = 0) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = Loopback(port);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
    ::listen(listenFd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // Started only after listen(), so accept() has a listening socket from its first call.
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return ntohs(addr.sin_port);
  }

  // Shutting down both ends of every relayed connection ends the pumps' recv calls; the listening
  // socket stays open, so a reconnect is accepted at once. The descriptors are closed only in
  // Unplug, after the pumps have been joined.
  void Cut() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }

  // Shutting down the listening socket makes accept() fail so AcceptLoop returns; it is joined
  // before close so accept never runs on a closed descriptor. The pumps are cut and joined before
  // their descriptors are closed, so none of them works on a closed or reused number. Calling it
  // twice is harmless, since listenFd_ is then -1 and both lists are empty.
  void Unplug() {
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    Cut();
    for (auto& t : pumps_) t.join();
    pumps_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }

  // Counts only connections whose upstream connect succeeded.
  int Connections() const { return accepted_.load(); }

 private:
  static sockaddr_in Loopback(unsigned short port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }

  void AcceptLoop() {
    for (;;) {
      // Fails once Unplug has shut the listening socket, which ends the loop.
      const int client = ::accept(listenFd_, nullptr, nullptr);
      if (client < 0) return;
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr = Loopback(upstream_);
      // When the server refuses, the client side is closed at once and the connection is not
      // counted.
      if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      ++accepted_;
      std::lock_guard<std::mutex> lock(mutex_);
      fds_.push_back(client);
      fds_.push_back(server);
      // Two pumps per connection, one for each direction.
      pumps_.emplace_back([client, server] { Pump(client, server); });
      pumps_.emplace_back([client, server] { Pump(server, client); });
    }
  }

  // Copies until either side closes, fails or takes a short send, then shuts both sockets, so the
  // pump for the other direction stops too. MSG_NOSIGNAL keeps a send to a closed peer from
  // raising SIGPIPE.
  static void Pump(int from, int to) {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(from, buf, sizeof buf, 0);
      if (n <= 0 || ::send(to, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    ::shutdown(to, SHUT_RDWR);
    ::shutdown(from, SHUT_RDWR);
  }

  unsigned short upstream_;
  int listenFd_ = -1;
  std::thread acceptor_;
  std::list<std::thread> pumps_;
  std::mutex mutex_;
  std::vector<int> fds_;
  // Atomic because the acceptor thread increments it while the test thread reads it.
  std::atomic<int> accepted_{0};
};

class FastChannelRelayTest : public ::testing::Test {
 protected:
  // Opens a room as the viewing side and joins it as the partner; the partner's session is the
  // presenter whose receivers fetch what the viewer posts.
  void SetUp() override {
    RoomRequest request;
    request.OperatorText = "AB";
    request.OperatorId = "fast";
    request.Presenting = false;
    const RoomAnswer room = RequestSessionRoom(relay_.Relay(), request);
    const JoinAnswer joined = JoinRoom(relay_.Relay(), test::JoinCodeOf(room.SessionNumber), "partner");
    viewerId_ = room.SessionId;
    viewerNumber_ = room.SessionNumber;
    presenterId_ = joined.SessionId;
    presenterNumber_ = joined.SessionNumber;
    ASSERT_FALSE(presenterId_.empty());
  }

  // Points the thread at the given fast port and session; 5 ms between turns keeps the retries in
  // these tests quick.
  void SetUpFast(TThreadKommBasis& thread, unsigned short port, const std::string& id, std::int64_t number) {
    SessionEndpoint endpoint = RelayAt("127.0.0.1", "0");
    endpoint.FastPort = std::to_string(port);
    endpoint.SessionId = id;
    endpoint.SessionNumber = number;
    thread.Setup(endpoint, true);
    thread.SetPauseMs(5);
  }

  // Posts a pointer record as the viewing side would; the answer is not checked, and the test only
  // waits for the move to be injected.
  void PostPointer(int x, int y) {
    THTTPKomm http;
    std::string answer;
    MemoryStream record = MakePositionRecord({x, y});
    http.Request(false, THTTPKomm::kPostStream, answer, &record,
                 "http://127.0.0.1:" + std::to_string(relay_.HttpPort()) + "/" + viewerId_ + "/42");
  }

  test::RelayWithFastPort relay_;
  std::string viewerId_, presenterId_;
  std::int64_t viewerNumber_ = 0, presenterNumber_ = 0;
};

TEST_F(FastChannelRelayTest, AReceiverReconnectsAfterItsConnectionBreaks) {
  Cable cable(relay_.FastPort());
  const unsigned short port = cable.Plug();
  ASSERT_NE(port, 0);
  auto injector = std::make_unique<LockedInjector>();
  LockedInjector* events = injector.get();
  TLiveContext context;
  TMausGet get(true, std::move(injector));
  SetUpFast(get, port, presenterId_, presenterNumber_);
  get.SetContext(&context);
  EXPECT_EQ(get.StatusText(), "TMausGet QEP Hauptkommunikation und QEPSpeed zugeschaltet");
  get.Resume();

  PostPointer(10, 20);
  ASSERT_TRUE(test::WaitUntil([&] { return events->Has("move 10 20"); }, 5s));
  // Exactly one connection before the cut: the receiver kept its first connection for every turn.
  EXPECT_EQ(cable.Connections(), 1);

  // Breaks the receiver's connection; the next move can only arrive over a new connection through
  // the cable.
  cable.Cut();
  PostPointer(30, 40);
  ASSERT_TRUE(test::WaitUntil([&] { return events->Has("move 30 40"); }, 8s));
  EXPECT_GE(cable.Connections(), 2);  // a new connection after the cut
  get.StopAndJoin();
}

TEST_F(FastChannelRelayTest, ARefusedReceiverKeepsTryingUntilThePortAnswers) {
  Cable cable(relay_.FastPort());
  unsigned short port = cable.Plug();
  ASSERT_NE(port, 0);
  // The port number is now free, so every connect on it is refused.
  cable.Unplug();  // nobody listens on the port for now
  auto injector = std::make_unique<LockedInjector>();
  LockedInjector* events = injector.get();
  TLiveContext context;
  TMausGet get(true, std::move(injector));
  SetUpFast(get, port, presenterId_, presenterNumber_);
  get.SetContext(&context);
  get.Resume();
  // More than five further turns while refused show that the thread keeps turning instead of
  // stopping or blocking.
  const auto turns = get.Turns();
  ASSERT_TRUE(test::WaitUntil([&] { return get.Turns() > turns + 5; }, 5s));  // refused, turn after turn

  // Posted while the port is still refused, so the move has to wait at the relay until the
  // receiver gets through.
  PostPointer(7, 8);
  // Listens again on the very port the receiver was given.
  ASSERT_EQ(cable.Plug(port), port);
  ASSERT_TRUE(test::WaitUntil([&] { return events->Has("move 7 8"); }, 8s));
  get.StopAndJoin();
}

TEST_F(FastChannelRelayTest, KeysSentOnTheFastChannelArriveAtAnHttpReceiver) {
  TLineQueue keys;
  TTastenPut put(true);
  // The sender reaches the server's fast port directly, without a cable.
  SetUpFast(put, relay_.FastPort(), viewerId_, viewerNumber_);
  put.SetKeyList(&keys);
  auto injector = std::make_unique<LockedInjector>();
  LockedInjector* events = injector.get();
  TLiveContext context;
  TTastenGet get(true, std::move(injector));
  test::SetUpHttpChannel(get, std::to_string(relay_.HttpPort()), presenterId_, presenterNumber_, 5);
  get.SetContext(&context);
  put.Resume();
  get.Resume();
  keys.Append(MakeKeyRecord(65, KeyModifiers{}));
  // The release is awaited, since it is injected after the press.
  ASSERT_TRUE(test::WaitUntil([&] { return events->Has("key up 65"); }, 8s));
  put.StopAndJoin();
  get.StopAndJoin();
}

}  // namespace
}  // namespace qep
