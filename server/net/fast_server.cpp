#include "net/fast_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "net/direct_push.h"
#include "net/fetch_hold.h"
#include "net/listener.h"
#include "protocol/fast_framing.h"
#include "relay/address_penalty.h"
#include "relay/logger.h"
#include "relay/metrics.h"
#include "relay/room_registry.h"

namespace qep::relay {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

using protocol::FastRecord;
using protocol::FastRecordParser;

namespace {

// Reads between records and of small records go into a small buffer inside the
// connection; a large payload is read through a buffer that grows while reads fill it, up
// to kReadChunk, and is given back when the record is done. So an idle connection holds
// about a kilobyte, not a large buffer for its whole idle time.
constexpr std::size_t kSmallRead = 1024;
constexpr std::size_t kFirstLargeRead = 16 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

struct Shared {
  RoomRegistry* rooms = nullptr;
  FetchWaiter* fetches = nullptr;
  FastServerOptions options;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> inFlight{0};
  explicit Shared(const FastServerOptions& fastOptions)
      : options(fastOptions), penalty(fastOptions.penalty) {}
  AddressPenalty penalty;

  bool TryReserve(std::size_t n) {
    std::size_t current = inFlight.load();
    do {
      if (n > options.maxInFlightBytes || current > options.maxInFlightBytes - n) return false;
    } while (!inFlight.compare_exchange_weak(current, current + n));
    return true;
  }
  void Release(std::size_t n) { inFlight -= n; }
};

// The one place asynchronous errors of fast connections go.
void Fail(const beast::error_code& ec, const char* what) {
  if (ec == net::error::operation_aborted) return;
  const bool ordinary = ec == beast::error::timeout || ec == net::error::eof ||
                        ec == net::error::connection_reset || ec == net::error::broken_pipe;
  Log(ordinary ? LogLevel::Debug : LogLevel::Warning,
      std::string("fast ") + what + ": " + ec.message());
}

class FastSession : public std::enable_shared_from_this<FastSession> {
 public:
  FastSession(tcp::socket&& socket, std::shared_ptr<Shared> shared)
      : stream_(std::move(socket)),
        shared_(std::move(shared)),
        parser_(shared_->options.maxPayloadBytes) {
    ++shared_->connections;
  }
  ~FastSession() {
    ReleaseReserved();
    --shared_->connections;
  }

  // Starts reading, after `hold` when the peer's address carries a penalty.
  void Run(std::chrono::milliseconds hold) {
    if (hold.count() <= 0) {
      net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->DoRead(); });
      return;
    }
    hold_ = std::make_unique<net::steady_timer>(stream_.get_executor(), hold);
    hold_->async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return Fail(ec, "hold");
      self->hold_.reset();
      self->DoRead();
    });
  }

 private:
  void DoRead() {
    // A record that has begun must go on arriving; between records a channel may rest.
    const auto& options = shared_->options;
    if (parser_.InRecord()) {
      // Each read has the read timeout and the whole record its own deadline, so trickling
      // a byte now and then does not hold a connection and its payload for ever.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          recordStart_ + options.recordTimeout - std::chrono::steady_clock::now());
      stream_.expires_after(
          std::max(std::chrono::milliseconds(1), std::min(options.readTimeout, left)));
    } else {
      stream_.expires_after(options.idleTimeout);
    }
    // Nothing points into the buffers here (what was read has been handled).
    if (parser_.AnnouncedLength() - parser_.ReceivedLength() > kSmallRead) {
      if (large_.empty()) {
        large_.resize(kFirstLargeRead);
      } else if (largeFilled_ && large_.size() < kReadChunk) {
        large_.resize(std::min(large_.size() * 2, kReadChunk));
      }
      readInto_ = net::buffer(large_);
    } else {
      std::vector<char>().swap(large_);
      readInto_ = net::buffer(small_);
    }
    stream_.async_read_some(
        readInto_,
        [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(beast::error_code ec, std::size_t n) {
    if (ec) return Fail(ec, "read");
    largeFilled_ = !large_.empty() && n == large_.size();
    pending_ = std::string_view(static_cast<const char*>(readInto_.data()), n);
    Process();
  }

  // Handles every complete record in what has arrived; an answer is written before the
  // next record is looked at.
  void Process() {
    while (!pending_.empty()) {
      if (!parser_.InRecord()) recordStart_ = std::chrono::steady_clock::now();
      const auto result = parser_.Feed(pending_);
      pending_.remove_prefix(result.consumed);
      if (result.status == FastRecordParser::Status::Error) {
        // Consoles never send such bytes; whoever does is probing the port.
        ServerMetrics().CountRejected(RejectedInput::FastRecord);
        shared_->penalty.Failed(Peer(), std::chrono::steady_clock::now());
        Log(LogLevel::Warning, std::string("fast connection closed: ") +
                                   protocol::FastFrameErrorText(result.error) + " from " + Peer());
        return Close();
      }
      if (result.status == FastRecordParser::Status::NeedMore) {
        if (!Reserve(parser_.ReceivedLength())) {
          Log(LogLevel::Warning, "fast connection closed: the server receives too much at once");
          return Close();
        }
        break;
      }
      FastRecord record = parser_.Take();
      ReleaseReserved();
      if (const char* refusal = Admit(record)) {
        ServerMetrics().CountRejected(RejectedInput::FastRecord);
        const auto delay = shared_->penalty.Failed(Peer(), std::chrono::steady_clock::now());
        Log(LogLevel::Warning, std::string("fast connection closed: ") + refusal +
                                   " (session number " + std::to_string(record.sessionNumber) +
                                   ") from " + Peer() + "; its next connections wait " +
                                   std::to_string(delay.count()) + " ms");
        return Close();
      }
      if (record.attach) continue;
      ServerMetrics().CountFastRecord();
      if (record.post) {
        // Nothing is answered to records sent to the server, refused ones included (a room
        // that ended leaves its connection attached to nothing).
        shared_->rooms->Post(attachedId_, record.channel, std::move(record.payload));
        continue;
      }
      // A fetch may be held until the other side posts; nothing more is read meanwhile
      // (the console waits for the answer before its next record anyway).
      const Channel channel = record.channel;
      shared_->fetches->Fetch(
          attachedId_, channel,
          [self = shared_from_this(), channel](FetchWaiter::Result item) {
            net::dispatch(self->stream_.get_executor(), [self, channel, item = std::move(item)] {
              self->WriteAnswer(protocol::BuildFastAnswer(channel, item ? *item : std::nullopt));
            });
          },
          // Nothing is taken for a connection whose peer has gone meanwhile.
          [fd = stream_.socket().native_handle()] { return PeerStillConnected(fd); });
      return;
    }
    DoRead();
  }

  void WriteAnswer(std::string answer) {
    answer_ = std::move(answer);
    stream_.expires_after(shared_->options.readTimeout);
    net::async_write(stream_, net::buffer(answer_),
                     [self = shared_from_this()](beast::error_code writeError, std::size_t) {
                       // A fetched screen part may be large; an idle connection keeps none of it.
                       std::string().swap(self->answer_);
                       if (writeError) return Fail(writeError, "write");
                       self->Process();
                     });
  }

  // Why the record may not go on, or null. The first record must attach the connection to
  // one side by proving that side's identifier; every record after it must name that side.
  // Knowing a session number (the join code gives most of one away) is not enough.
  const char* Admit(const FastRecord& record) {
    if (record.attach) {
      if (!attachedId_.empty()) return "a second attach record";
      const auto id = shared_->rooms->SessionIdOfNumber(record.sessionNumber);
      if (!id || !SameSecret(*id, record.payload)) return "attach record with a wrong session";
      attachedId_ = *id;
      attachedNumber_ = record.sessionNumber;
      return nullptr;
    }
    if (attachedId_.empty()) return "record before the attach record";
    if (record.sessionNumber != attachedNumber_) return "record for another session";
    return nullptr;
  }

  // Compares in time that does not depend on where the texts differ.
  static bool SameSecret(std::string_view expected, std::string_view given) {
    if (expected.size() != given.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
  }

  bool Reserve(std::size_t length) {
    if (length <= reserved_) return true;
    if (!shared_->TryReserve(length - reserved_)) return false;
    reserved_ = length;
    return true;
  }
  void ReleaseReserved() {
    if (reserved_ == 0) return;
    shared_->Release(reserved_);
    reserved_ = 0;
  }

  std::string Peer() {
    beast::error_code ec;
    const auto peer = stream_.socket().remote_endpoint(ec);
    return ec ? std::string("?") : peer.address().to_string();
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  std::shared_ptr<Shared> shared_;
  FastRecordParser parser_;
  std::array<char, kSmallRead> small_;
  std::vector<char> large_;   // only while a large payload arrives
  bool largeFilled_ = false;  // the last read filled large_: the next one may take more
  net::mutable_buffer readInto_;
  std::string_view pending_;  // unread bytes inside the buffer read into
  std::string answer_;
  std::size_t reserved_ = 0;
  std::chrono::steady_clock::time_point recordStart_{};  // first byte of the record being read
  std::unique_ptr<net::steady_timer> hold_;              // while a penalised peer waits
  std::int64_t attachedNumber_ = -1;
  std::string attachedId_;  // empty until the attach record came
};

}  // namespace

struct FastServer::Impl {
  Impl(RoomRegistry& rooms, const FastServerOptions& options)
      : ioc(static_cast<int>(ThreadCount(options))),
        acceptor(net::make_strand(ioc)),
        acceptRetry(acceptor.get_executor()),
        shared(std::make_shared<Shared>(options)),
        hub(ioc, rooms, PushOptions(options)),
        fetches(rooms, ioc, options.fetchHold) {
    shared->rooms = &rooms;
    shared->fetches = &fetches;
  }

  static unsigned ThreadCount(const FastServerOptions& options) {
    if (options.threads > 0) return options.threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
  }

  static DirectPushOptions PushOptions(const FastServerOptions& options) {
    DirectPushOptions push;
    push.connectTimeout = options.directConnectTimeout;
    push.writeTimeout = options.readTimeout;
    push.retryInterval = options.directRetryInterval;
    push.watchInterval = options.directWatchInterval;
    push.maxConsoles = options.maxConnections;
    return push;
  }

  void DoAccept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        Fail(ec, "accept");
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        acceptRetry.expires_after(std::chrono::milliseconds(100));
        acceptRetry.async_wait([this](beast::error_code waitError) {
          if (!waitError) DoAccept();
        });
        return;
      }
      if (shared->connections.load() >= shared->options.maxConnections) {
        ServerMetrics().CountRejected(RejectedInput::Connection);
        Log(LogLevel::Warning,
            "fast connection refused: " + std::to_string(shared->options.maxConnections) +
                " connections are open");
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        beast::error_code socketError;
        socket.set_option(tcp::no_delay(true), socketError);  // small records, answered at once
        const auto peer = socket.remote_endpoint(socketError);
        // A peer that failed before waits before it is heard, however many connections it opens.
        const auto hold = socketError ? std::chrono::milliseconds(0)
                                      : shared->penalty.Delay(peer.address().to_string(),
                                                              std::chrono::steady_clock::now());
        std::make_shared<FastSession>(std::move(socket), shared)->Run(hold);
      }
      DoAccept();
    });
  }

  net::io_context ioc;
  tcp::acceptor acceptor;
  net::steady_timer acceptRetry;
  std::shared_ptr<Shared> shared;
  DirectPushHub hub;
  FetchHold fetches;
  std::vector<std::thread> threads;
  std::mutex stopMutex;
  bool running = false;
};

FastServer::FastServer(RoomRegistry& rooms, const FastServerOptions& options)
    : impl_(std::make_unique<Impl>(rooms, options)) {}

FastServer::~FastServer() { Stop(); }

unsigned short FastServer::Start() {
  std::lock_guard<std::mutex> lock(impl_->stopMutex);
  if (impl_->running) throw std::logic_error("the fast port runs already");
  const auto& options = impl_->shared->options;
  const unsigned short port =
      OpenListener(impl_->acceptor, options.address, options.port, "for the fast channel");
  impl_->shared->rooms->SetObserver(&impl_->hub);
  impl_->DoAccept();
  const unsigned count = Impl::ThreadCount(options);
  impl_->running = true;
  for (unsigned i = 0; i < count; ++i) impl_->threads.emplace_back([this] { impl_->ioc.run(); });
  LogInfo("listening for the fast channel on " + options.address + ":" + std::to_string(port) +
          " with " + std::to_string(count) + " threads");
  return port;
}

void FastServer::Stop() {
  std::lock_guard<std::mutex> lock(impl_->stopMutex);
  if (!impl_->running) return;
  impl_->running = false;
  impl_->shared->rooms->SetObserver(nullptr);
  impl_->hub.Shutdown();
  impl_->ioc.stop();
  for (auto& thread : impl_->threads) thread.join();
  impl_->threads.clear();
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
  impl_->acceptRetry.cancel();
  LogInfo("fast port stopped");
}

void FastServer::Adopt(int fd) {
  tcp::socket socket(net::make_strand(impl_->ioc));
  socket.assign(tcp::v4(), fd);
  std::make_shared<FastSession>(std::move(socket), impl_->shared)
      ->Run(std::chrono::milliseconds(0));
}

DirectPortHandler& FastServer::DirectPorts() { return impl_->hub; }

std::size_t FastServer::OpenConnections() const { return impl_->shared->connections.load(); }

std::size_t FastServer::DirectConnections() const { return impl_->hub.Count(); }

}  // namespace qep::relay
