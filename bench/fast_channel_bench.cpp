// The fast channel against HTTP polling, on loopback with the real relay server in this
// process (Beast HTTP front end and fast port on one registry):
//   PointerRecord/http   one pointer record posted by the viewing side and fetched by the
//                        presenting side, each a request on a new connection, as consoles
//                        poll over HTTP
//   PointerRecord/fast   the same on two kept fast-channel connections
//   ScreenPart/http|fast|direct
//                        a 20 KiB screen part from the moment the presenting side posts it
//                        (HTTP 48 or fast 24) until the viewing side has it: fetched with
//                        44 over HTTP, fetched with 25 on the fast port, or pushed into a
//                        direct listener after command 66
// Receivers ask again at once; the channel threads' pauses (10 ms, 25 ms) come on top.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "crypto/crypt_rijndael.h"
#include "net/fast_server.h"
#include "net/http_server.h"
#include "protocol/fast_framing.h"
#include "relay/database.h"
#include "relay/logger.h"
#include "relay/operator_store.h"
#include "relay/relay_service.h"
#include "support/byte_order.h"
#include "support/utilities.h"

namespace {

using namespace qep;
using namespace qep::relay;
using namespace qep::protocol;
namespace fast = qep::protocol::fast;

// Move-only owner of one blocking TCP descriptor; it is closed on destruction when non-negative.
class Socket {
 public:
  Socket() = default;
  // Connects to the loopback port and throws if that fails. `TCP_NODELAY` keeps small records from
  // waiting on Nagle's algorithm.
  explicit Socket(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  // Adopts an existing descriptor, such as one returned by `accept`.
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  // Swapping hands the old descriptor to `o`, whose destructor closes it.
  Socket& operator=(Socket&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // `send` may write only part of the buffer, so the loop continues until everything is out; 0 or
  // an error throws.
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Reads exactly n bytes, throwing if the peer closes or fails first.
  std::string Read(std::size_t n) {
    std::string out(n, '\0');
    std::size_t have = 0;
    while (have < n) {
      const ssize_t got = ::recv(fd_, out.data() + have, n - have, 0);
      if (got <= 0) throw std::runtime_error("recv");
      have += static_cast<std::size_t>(got);
    }
    return out;
  }
  // Big-endian signed 32 bits; e.g. bytes 00 00 01 00 give 256. The temporary from `Read(4)` lives
  // to the end of the full expression, so the pointer stays valid.
  std::int32_t ReadInt() { return be::GetSigned32(reinterpret_cast<const std::uint8_t*>(Read(4).data())); }
  // Everything until the peer closes (one HTTP answer with Connection: close).
  std::string ReadAll() {
    std::string out;
    char buf[65536];
    for (;;) {
      const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
      if (got <= 0) return out;
      out.append(buf, static_cast<std::size_t>(got));
    }
  }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// One request on a new connection; the body of the answer.
std::string Http(unsigned short port, const std::string& method, const std::string& target,
                 const std::string& body = {}) {
  // `Connection: close` lets `ReadAll` end at the server's close. The body is whatever follows the
  // first blank line, or empty if there is none.
  Socket s(port);
  s.Send(method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body);
  const std::string answer = s.ReadAll();
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// Little-endian packing, used for the pointer record's two values: 100 gives bytes 64 00 00 00.
// Framing lengths use `Be32` instead.
std::string Le32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16), static_cast<char>(u >> 24)};
}

// One in-process relay whose database lives in a temporary directory named by the process id. Port
// 0 lets the system choose and `Start` returns the bound port. The HTTP service gets the fast
// server's direct ports so command 66 can register a listener.
struct Relay {
  Relay() {
    SetLogLevel(LogLevel::Error);  // rooms come and go with every benchmark
    dir = std::filesystem::temp_directory_path() / ("qep_fast_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    db = std::make_unique<Database>((dir / "relay.db").string());
    operators = std::make_unique<OperatorStore>(*db);
    operators->Add("Anna", std::string_view("A1"), std::nullopt);
    rooms = std::make_unique<RoomRegistry>(limits, times);
    service = std::make_unique<RelayService>(*rooms, operators.get(), limits);
    HttpServerOptions h;
    h.address = "127.0.0.1";
    h.port = 0;
    h.threads = 2;
    http = std::make_unique<HttpServer>(*service, h);
    httpPort = http->Start();
    FastServerOptions f;
    f.address = "127.0.0.1";
    f.port = 0;
    f.threads = 2;
    fast = std::make_unique<FastServer>(*rooms, f);
    fastPort = fast->Start();
    service->SetDirectPortHandler(&fast->DirectPorts());
  }
  // HTTP stops first, then the direct-port handler is detached before the fast server it points
  // into stops.
  ~Relay() {
    http->Stop();
    service->SetDirectPortHandler(nullptr);
    fast->Stop();
    std::filesystem::remove_all(dir);
  }
  struct Room {
    std::string viewerId, presenterId;
    std::int64_t viewerNumber = 0, presenterNumber = 0;
  };
  // The first GET creates a room from the hex-encoded operator text. Its hex answer decrypts to
  // '|'-separated fields, with the id in field 1 and the number in field 2. The second GET joins
  // with the reversed last digits of the viewer's number and yields the presenter's fields. `at`
  // throws if an answer is short.
  Room Open() {
    Room r;
    std::string target = "/";
    target += ToHex("A1");
    target += "/1/b/0/0/-1/1";
    const auto a = SplitText(DecryptFromHex(Http(httpPort, "GET", target)), '|');
    r.viewerId = a.at(1);
    r.viewerNumber = std::stoll(a.at(2));
    const auto b = SplitText(
        DecryptFromHex(Http(httpPort, "GET", "/0/70/" + ReversedLastDigits(r.viewerNumber) + "//1")), '|');
    r.presenterId = b.at(1);
    r.presenterNumber = std::stoll(b.at(2));
    return r;
  }

  std::filesystem::path dir;
  RelayLimits limits;
  RelayTimes times;
  std::unique_ptr<Database> db;
  std::unique_ptr<OperatorStore> operators;
  std::unique_ptr<RoomRegistry> rooms;
  std::unique_ptr<RelayService> service;
  std::unique_ptr<HttpServer> http;
  std::unique_ptr<FastServer> fast;
  unsigned short httpPort = 0, fastPort = 0;
};

// A function-local static, so every benchmark shares one relay, built on first use.
Relay& TheRelay() {
  static Relay relay;
  return relay;
}

// Header, CRLF, big-endian length, payload; an 8-byte pointer payload gets the length bytes 00 00
// 00 08.
std::string Record(int code, std::int64_t number, const std::string& payload) {
  return BuildFastHeader(code, number) + "\r\n" + Be32(static_cast<std::int32_t>(payload.size())) + payload;
}

// Each iteration opens a new connection for the POST and for every poll. Polling repeats until an
// answer has a body; `kIsRate` divides the iteration count by elapsed time.
void BM_PointerRecordHttp(benchmark::State& state) {
  Relay& relay = TheRelay();
  const auto room = relay.Open();
  const std::string record = Le32(100) + Le32(200);
  for (auto _ : state) {
    Http(relay.httpPort, "POST", "/" + room.viewerId + "/42/1", record);
    std::string got;
    while (got.empty()) got = Http(relay.httpPort, "GET", "/" + room.presenterId + "/46/1");
    benchmark::DoNotOptimize(got);
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time is needed because the cost lies in server threads and waiting, not in this thread's
// CPU.
BENCHMARK(BM_PointerRecordHttp)->Name("PointerRecord/http")->UseRealTime()->MinTime(2.0);

// Both sides keep one fast connection each. The presenter sends the fetch header and reads a
// length; zero or less means nothing yet, so it asks again.
void BM_PointerRecordFast(benchmark::State& state) {
  Relay& relay = TheRelay();
  const auto room = relay.Open();
  Socket viewer(relay.fastPort), presenter(relay.fastPort);
  const std::string post = Record(fast::kPostPointer, room.viewerNumber, Le32(100) + Le32(200));
  const std::string fetch = BuildFastHeader(fast::kFetchPointer, room.presenterNumber) + "\r\n";
  for (auto _ : state) {
    viewer.Send(post);
    for (;;) {
      presenter.Send(fetch);
      const std::int32_t length = presenter.ReadInt();
      if (length > 0) {
        benchmark::DoNotOptimize(presenter.Read(static_cast<std::size_t>(length)));
        break;
      }
    }
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PointerRecordFast)->Name("PointerRecord/fast")->UseRealTime()->MinTime(2.0);

// 20 KiB of 'p', built once and reused by every screen-part benchmark.
const std::string& Part() {
  static const std::string part(20 * 1024, 'p');
  return part;
}

void BM_ScreenPartHttp(benchmark::State& state) {
  Relay& relay = TheRelay();
  const auto room = relay.Open();
  for (auto _ : state) {
    Http(relay.httpPort, "POST", "/" + room.presenterId + "/48/1", Part());
    std::string got;
    while (got.size() <= 4) got = Http(relay.httpPort, "GET", "/" + room.viewerId + "/44/1");
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_ScreenPartHttp)->Name("ScreenPart/http")->UseRealTime()->MinTime(2.0);

// The presenter posts the part on its fast connection; the viewer asks with the fetch header until
// the length is positive.
void BM_ScreenPartFast(benchmark::State& state) {
  Relay& relay = TheRelay();
  const auto room = relay.Open();
  Socket presenter(relay.fastPort), viewer(relay.fastPort);
  const std::string post = Record(fast::kPostParts, room.presenterNumber, Part());
  const std::string fetch = BuildFastHeader(fast::kFetchParts, room.viewerNumber) + "\r\n";
  for (auto _ : state) {
    presenter.Send(post);
    for (;;) {
      viewer.Send(fetch);
      const std::int32_t length = viewer.ReadInt();
      if (length > 0) {
        benchmark::DoNotOptimize(viewer.Read(static_cast<std::size_t>(length)));
        break;
      }
    }
  }
}
BENCHMARK(BM_ScreenPartFast)->Name("ScreenPart/fast")->UseRealTime()->MinTime(2.0);

// The listener is bound to a free loopback port. A thread accepts the server's one check
// connection, reads two integers, answers with the port in big-endian, and keeps that socket for
// pushes. It is joined before the answer is checked so `pushed` is set.
void BM_ScreenPartDirect(benchmark::State& state) {
  Relay& relay = TheRelay();
  const auto room = relay.Open();
  // The console's listener: answers the server's check, then reads what is pushed.
  const int listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listenFd, 4);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  const unsigned short port = ntohs(addr.sin_port);
  Socket pushed;
  std::thread checker([&] {
    Socket s(::accept(listenFd, nullptr, nullptr));
    s.ReadInt();
    s.ReadInt();
    s.Send(Be32(port));
    pushed = std::move(s);
  });
  const std::string answer =
      DecryptFromHex(Http(relay.httpPort, "GET", "/" + room.viewerId + "/66/" + std::to_string(port) + "/1"));
  checker.join();
  // Command 66 is accepted only if the decrypted answer is the viewer's session number; otherwise
  // the run is skipped.
  if (answer != std::to_string(room.viewerNumber)) {
    state.SkipWithError("direct mode refused");
    ::close(listenFd);
    return;
  }
  Socket presenter(relay.fastPort);
  const std::string post = Record(fast::kPostParts, room.presenterNumber, Part());
  for (auto _ : state) {
    presenter.Send(post);
    // Each pushed message starts with a command. Command 3 has no length; 2 carries the part and
    // ends the iteration; 4's payload is read and dropped.
    for (;;) {
      const std::int32_t command = pushed.ReadInt();
      const std::int32_t length = command == 3 ? 0 : pushed.ReadInt();
      if (command == 2) {
        benchmark::DoNotOptimize(pushed.Read(static_cast<std::size_t>(length)));
        break;
      }
      if (command == 4) pushed.Read(static_cast<std::size_t>(length));
    }
  }
  ::close(listenFd);
}
BENCHMARK(BM_ScreenPartDirect)->Name("ScreenPart/direct")->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
