#include "net/http_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/fetch_hold.h"
#include "net/listener.h"
#include "protocol/relay_url.h"
#include "relay/address_penalty.h"
#include "relay/logger.h"
#include "relay/metrics.h"
#include "relay/relay_service.h"

namespace qep::relay {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// Like http::string_body, but its reader does not reserve the announced Content-Length:
// the body grows with the bytes that actually arrive, so announcing 16 MiB and sending
// nothing costs nothing.
struct GrowingBody {
  using value_type = std::string;
  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      std::size_t taken = 0;
      for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers);
           ++it) {
        const net::const_buffer piece = *it;
        body_.append(static_cast<const char*>(piece.data()), piece.size());
        taken += piece.size();
      }
      ec = {};
      return taken;
    }
    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

// What every connection shares with the listener; kept alive by the connections.
struct Shared {
  RelayService* service = nullptr;
  HttpServerOptions options;
  std::atomic<std::size_t> connections{0};
  // Requests between their first byte and their answer's last; a stop waits for them.
  std::atomic<std::size_t> requestsInHand{0};
  // Set when the server stops: answers close their connection, so no new request starts.
  std::atomic<bool> draining{false};
  // Bytes of request bodies received and of answers being sent, all connections together
  // and per address prefix. Body bytes are counted as they arrive, so a connection that
  // announces much and sends little holds only what it sent; no address can take more
  // than its share, so one client cannot make everybody else's posts wait.
  std::mutex budgetMutex;
  std::size_t inFlight = 0;
  std::unordered_map<std::string, std::size_t> perAddress;

  bool TryReserve(const std::string& prefix, std::size_t n) {
    std::lock_guard<std::mutex> lock(budgetMutex);
    const std::size_t mine = perAddress.contains(prefix) ? perAddress[prefix] : 0;
    if (n > options.maxInFlightBytes - std::min(inFlight, options.maxInFlightBytes)) return false;
    if (n > options.maxInFlightBytesPerAddress - std::min(mine, options.maxInFlightBytesPerAddress))
      return false;
    inFlight += n;
    perAddress[prefix] = mine + n;
    return true;
  }
  // Answers are counted even above the limit: their bytes already left the bounded store.
  void ForceReserve(const std::string& prefix, std::size_t n) {
    std::lock_guard<std::mutex> lock(budgetMutex);
    inFlight += n;
    perAddress[prefix] += n;
  }
  void Release(const std::string& prefix, std::size_t n) {
    std::lock_guard<std::mutex> lock(budgetMutex);
    inFlight -= n;
    auto it = perAddress.find(prefix);
    if (it == perAddress.end()) return;
    it->second -= std::min(it->second, n);
    if (it->second == 0) perAddress.erase(it);
  }
};

bool IsHttpParseError(const beast::error_code& ec) {
  return &ec.category() == &http::make_error_code(http::error::bad_method).category();
}

// The one place asynchronous errors go. Peers that go away or stay silent are ordinary
// on the internet and only worth a debug line.
void Fail(const beast::error_code& ec, const char* what) {
  if (ec == net::error::operation_aborted) return;
  const bool ordinary = ec == beast::error::timeout || ec == net::error::eof ||
                        ec == net::error::connection_reset || ec == net::error::broken_pipe ||
                        ec == http::error::end_of_stream;
  Log(ordinary ? LogLevel::Debug : LogLevel::Warning,
      std::string("http ") + what + ": " + ec.message());
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, std::shared_ptr<Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {
    ++shared_->connections;
    beast::error_code ec;
    const auto peer = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ = peer.address().to_string();
    prefix_ = AddressPrefix(remote_);
  }
  ~HttpSession() {
    ReleaseReserved();
    SetInHand(false);
    --shared_->connections;
  }

  void Run() {
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&HttpSession::DoRead, shared_from_this()));
  }

 private:
  void DoRead() {
    parser_.emplace();
    parser_->body_limit(shared_->options.maxBodyBytes);
    parser_->header_limit(static_cast<std::uint32_t>(shared_->options.maxHeaderBytes));
    requestStart_ = std::chrono::steady_clock::now();
    // The header has one read timeout to arrive whole.
    stream_.expires_after(shared_->options.readTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&HttpSession::OnHeader, shared_from_this()));
  }

  // The header is there and nothing of the body has been taken yet: decide whether the
  // body may come at all. Only a side of a live room may send one; its bytes are counted
  // as they arrive (ReadSome).
  void OnHeader(beast::error_code ec, std::size_t bytes) {
    if (ec) return OnRead(ec, bytes);
    SetInHand(true);
    // A request that begins after the stop began is not taken: what was answered was
    // stored, what was not answered was not.
    if (shared_->draining.load()) {
      return SendError(http::status::service_unavailable, "server stopping", std::nullopt);
    }
    if (parser_->chunked()) {
      return SendError(http::status::length_required, "a request body needs a Content-Length");
    }
    const std::size_t length = static_cast<std::size_t>(parser_->content_length().value_or(0));
    if (length > 0) {
      const auto& header = parser_->get();
      const auto refusal = shared_->service->RefuseBody(
          std::string_view(header.method_string().data(), header.method_string().size()),
          std::string_view(header.target().data(), header.target().size()));
      if (refusal) {
        Log(LogLevel::Debug, "request body refused from " + remote_ + ": " + refusal->body);
        return SendError(static_cast<http::status>(refusal->status), "request body refused",
                         RejectedInput::RequestBody);
      }
    }
    if (parser_->is_done()) return OnRead({}, 0);
    // A client that asks before sending its body (libcurl does for large POSTs) would
    // otherwise wait a second for permission that never comes.
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
      interim_.emplace(http::status::continue_, parser_->get().version());
      stream_.expires_after(shared_->options.readTimeout);
      http::async_write(stream_, *interim_,
                        [self = shared_from_this()](beast::error_code writeError, std::size_t) {
                          self->interim_.reset();
                          if (writeError) return Fail(writeError, "write");
                          self->ReadSome();
                        });
      return;
    }
    ReadSome();
  }

  void SetInHand(bool inHand) {
    if (inHand == inHand_) return;
    inHand_ = inHand;
    if (inHand) {
      ++shared_->requestsInHand;
    } else {
      --shared_->requestsInHand;
    }
  }

  void ReleaseReserved() {
    if (reserved_ == 0) return;
    shared_->Release(prefix_, reserved_);
    reserved_ = 0;
  }

  // Counts the body bytes that have arrived; false when the server or this address
  // receives too much at once.
  bool ReserveReceived() {
    const std::size_t have = parser_->get().body().size();
    if (have <= reserved_) return true;
    if (!shared_->TryReserve(prefix_, have - reserved_)) return false;
    reserved_ = have;
    return true;
  }

  // Every read of the body has its own timeout, so a large body on a slow line arrives as
  // long as it keeps moving; the whole request must be complete within the request
  // timeout, so nobody can hold a connection open by trickling bytes.
  void ReadSome() {
    using std::chrono::milliseconds;
    const auto& options = shared_->options;
    const auto deadline = requestStart_ + options.requestTimeout;
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    stream_.expires_after(std::max(milliseconds(1), std::min(options.readTimeout, left)));
    http::async_read_some(stream_, buffer_, *parser_,
                          beast::bind_front_handler(&HttpSession::OnReadSome, shared_from_this()));
  }

  void OnReadSome(beast::error_code ec, std::size_t bytes) {
    if (!ec && !ReserveReceived()) {
      Log(LogLevel::Warning,
          "request body refused: the server receives too much at once from " + prefix_);
      return SendError(http::status::service_unavailable, "server busy, try again");
    }
    if (!ec && !parser_->is_done()) return ReadSome();
    OnRead(ec, bytes);
  }

  void OnRead(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) return DoClose();
    if (ec == http::error::body_limit)
      return SendError(http::status::payload_too_large, "request body too large");
    if (ec == http::error::header_limit) {
      return SendError(http::status::request_header_fields_too_large, "request header too large");
    }
    if (ec && IsHttpParseError(ec))
      return SendError(http::status::bad_request, "malformed HTTP request");
    if (ec) return Fail(ec, "read");

    auto request = parser_->release();
    handleStart_ = std::chrono::steady_clock::now();
    {
      const auto path = protocol::ParseRelayPath(
          std::string_view(request.target().data(), request.target().size()));
      command_ = path ? path->code : -1;
    }
    RelayRequest relayRequest;
    relayRequest.method.assign(request.method_string().data(), request.method_string().size());
    relayRequest.target.assign(request.target().data(), request.target().size());
    relayRequest.body = std::move(request.body());
    relayRequest.remote = remote_;
    // Most answers come back at once; a direct-port announcement comes back when the
    // console's listener has been checked, on the push hub's thread, so the answer is
    // written on this connection's own executor and no worker waits for it.
    const unsigned version = request.version();
    const bool keepAlive = request.keep_alive();
    // A held fetch asks before it takes a record; the session (and so its socket) lives
    // until the answer is written.
    shared_->service->HandleAsync(
        std::move(relayRequest),
        [self = shared_from_this(), version, keepAlive](RelayResponse answer) {
          net::dispatch(self->stream_.get_executor(),
                        [self, version, keepAlive, answer = std::move(answer)]() mutable {
                          self->Answer(version, keepAlive, std::move(answer));
                        });
        },
        [fd = stream_.socket().native_handle()] { return PeerStillConnected(fd); });
  }

  void Answer(unsigned version, bool keepAlive, RelayResponse answer) {
    ServerMetrics().CountRequest(command_, answer.status,
                                 std::chrono::steady_clock::now() - handleStart_);
    if (shared_->draining.load()) keepAlive = false;
    ReleaseReserved();
    shared_->ForceReserve(prefix_, answer.body.size());
    reserved_ = answer.body.size();

    response_.emplace();
    response_->version(version);
    response_->keep_alive(keepAlive);
    response_->result(static_cast<unsigned>(answer.status));
    response_->set(http::field::server, "qepserver");
    response_->set(http::field::content_type, answer.contentType);
    response_->set(http::field::cache_control, "no-store");
    response_->body() = std::move(answer.body);
    response_->prepare_payload();
    DoWrite();
  }

  // Answers a request that could not be read whole, then closes: what is left of it on
  // the connection cannot be told apart from a next request.
  // `kind`: how the refusal is counted; nothing when it is no fault of the client.
  void SendError(http::status status, const char* why,
                 std::optional<RejectedInput> kind = RejectedInput::HttpRequest) {
    if (kind) ServerMetrics().CountRejected(*kind);
    refused_ = true;
    ReleaseReserved();
    response_.emplace();
    response_->version(11);
    response_->keep_alive(false);
    response_->result(status);
    response_->set(http::field::server, "qepserver");
    response_->set(http::field::content_type, "text/plain");
    response_->body() = std::string(why) + "\n";
    response_->prepare_payload();
    Log(LogLevel::Debug, std::string("http request refused: ") + why);
    DoWrite();
  }

  void DoWrite() {
    stream_.expires_after(shared_->options.readTimeout);
    const bool close = response_->need_eof();
    http::async_write(stream_, *response_,
                      beast::bind_front_handler(&HttpSession::OnWrite, shared_from_this(), close));
  }

  void OnWrite(bool close, beast::error_code ec, std::size_t) {
    ReleaseReserved();
    SetInHand(false);
    if (ec) return Fail(ec, "write");
    if (refused_) return DoLingeringClose();
    if (close) return DoClose();
    response_.reset();
    DoRead();
  }

  // After refusing a request whose rest is still on its way (a body above the limit), the
  // peer must get to read the refusal: closing at once with unread bytes would reset the
  // connection and destroy the answer in flight. So the sending side is shut, and what
  // still arrives is read and dropped until the peer closes or a short time is up.
  void DoLingeringClose() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(std::chrono::seconds(2));
    drain_.resize(64 * 1024);
    Drain();
  }

  void Drain() {
    stream_.async_read_some(net::buffer(drain_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->stream_.close();
                              self->Drain();
                            });
  }

  void DoClose() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  std::string remote_;
  std::string prefix_;  // the address as the budgets count it
  std::chrono::steady_clock::time_point requestStart_{};
  beast::flat_buffer buffer_;
  std::shared_ptr<Shared> shared_;
  std::optional<http::request_parser<GrowingBody>> parser_;
  std::optional<http::response<http::string_body>> response_;
  std::optional<http::response<http::empty_body>> interim_;  // "100 Continue"
  bool refused_ = false;
  bool inHand_ = false;  // counted in Shared's requestsInHand
  int command_ = -1;     // of the request being answered; -1 when its path names none
  std::chrono::steady_clock::time_point handleStart_{};
  std::size_t reserved_ = 0;  // counted in Shared's budgets
  std::vector<char> drain_;   // only while lingering
};

}  // namespace

struct HttpServer::Impl {
  explicit Impl(RelayService& service, const HttpServerOptions& options)
      : ioc(static_cast<int>(ThreadCount(options))),
        acceptor(net::make_strand(ioc)),
        acceptRetry(acceptor.get_executor()),
        sweepTimer(ioc),
        shared(std::make_shared<Shared>()),
        hold(service.Rooms(), ioc, options.fetchHold) {
    shared->service = &service;
    shared->options = options;
  }

  static unsigned ThreadCount(const HttpServerOptions& options) {
    if (options.threads > 0) return options.threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
  }

  void DoAccept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        Fail(ec, "accept");
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        // Out of file descriptors or memory: accepting again at once would only spin.
        acceptRetry.expires_after(std::chrono::milliseconds(100));
        acceptRetry.async_wait([this](beast::error_code waitError) {
          if (!waitError) DoAccept();
        });
        return;
      } else if (shared->connections.load() >= shared->options.maxConnections) {
        ServerMetrics().CountRejected(RejectedInput::Connection);
        Log(LogLevel::Warning,
            "connection refused: " + std::to_string(shared->options.maxConnections) +
                " connections are open");
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<HttpSession>(std::move(socket), shared)->Run();
      }
      DoAccept();
    });
  }

  void ScheduleSweep() {
    sweepTimer.expires_after(shared->options.sweepInterval);
    sweepTimer.async_wait([this](beast::error_code ec) {
      if (ec) return;
      try {
        shared->service->Rooms().Sweep();
      } catch (const std::exception& e) {
        LogError(std::string("sweep failed: ") + e.what());
      }
      ScheduleSweep();
    });
  }

  net::io_context ioc;
  tcp::acceptor acceptor;
  net::steady_timer acceptRetry;
  net::steady_timer sweepTimer;
  std::shared_ptr<Shared> shared;
  FetchHold hold;
  std::vector<std::thread> threads;
  std::mutex stopMutex;
  bool running = false;
};

HttpServer::HttpServer(RelayService& service, const HttpServerOptions& options)
    : impl_(std::make_unique<Impl>(service, options)) {}

HttpServer::~HttpServer() { Stop(); }

unsigned short HttpServer::Start() {
  std::lock_guard<std::mutex> lock(impl_->stopMutex);
  if (impl_->running) throw std::logic_error("the HTTP server runs already");
  const auto& options = impl_->shared->options;
  const unsigned short port =
      OpenListener(impl_->acceptor, options.address, options.port, "for HTTP");
  impl_->shared->service->SetFetchWaiter(&impl_->hold);
  impl_->DoAccept();
  impl_->ScheduleSweep();
  const unsigned count = Impl::ThreadCount(options);
  impl_->running = true;
  for (unsigned i = 0; i < count; ++i) impl_->threads.emplace_back([this] { impl_->ioc.run(); });
  LogInfo("listening for HTTP on " + options.address + ":" + std::to_string(port) + " with " +
          std::to_string(count) + " threads");
  return port;
}

void HttpServer::Stop() {
  std::lock_guard<std::mutex> lock(impl_->stopMutex);
  if (!impl_->running) return;
  impl_->running = false;
  impl_->ioc.stop();
  for (auto& thread : impl_->threads) thread.join();
  impl_->threads.clear();
  impl_->shared->service->SetFetchWaiter(nullptr);
  // No thread runs the context any more, so the acceptor and timer are ours alone; the
  // connections still open go with the context.
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
  impl_->sweepTimer.cancel();
  impl_->acceptRetry.cancel();
  LogInfo("HTTP server stopped");
}

void HttpServer::RunUntilSignal(const std::function<void()>& reload,
                                std::chrono::milliseconds grace) {
  std::mutex mutex;
  std::condition_variable arrived;
  bool signalled = false;
  net::signal_set signals(impl_->ioc, SIGINT, SIGTERM, SIGHUP);
  std::function<void(beast::error_code, int)> onSignal = [&](beast::error_code ec, int number) {
    if (ec) return;
    if (number == SIGHUP) {
      LogInfo("signal " + std::to_string(number) + " received, reloading");
      if (reload) reload();
      signals.async_wait(onSignal);
      return;
    }
    LogInfo("signal " + std::to_string(number) + " received, stopping");
    std::lock_guard<std::mutex> lock(mutex);
    signalled = true;
    arrived.notify_all();
  };
  signals.async_wait(onSignal);
  {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait(lock, [&] { return signalled; });
  }
  StopGracefully(grace);
}

void HttpServer::StopGracefully(std::chrono::milliseconds grace) {
  {
    std::lock_guard<std::mutex> lock(impl_->stopMutex);
    if (!impl_->running) return;
  }
  impl_->shared->draining = true;
  // The acceptor belongs to its strand; it is closed there, and no new connection comes.
  std::promise<void> closed;
  net::post(impl_->acceptor.get_executor(), [this, &closed] {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    closed.set_value();
  });
  closed.get_future().wait();
  // Fetches held open for a post are answered now, with what they find.
  impl_->hold.ReleaseAll();
  // Requests already arriving are read, handled and answered; every answer now closes its
  // connection, so the number only falls. A stop is rare, so looking every few
  // milliseconds costs nothing worth a notification on every request.
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (impl_->shared->requestsInHand.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::size_t left = impl_->shared->requestsInHand.load();
  if (left > 0) LogWarning(std::to_string(left) + " requests were still in hand at the stop");
  Stop();
}

std::size_t HttpServer::RequestsInHand() const { return impl_->shared->requestsInHand.load(); }

bool HttpServer::Stopping() const { return impl_->shared->draining.load(); }

void HttpServer::Adopt(int fd) {
  tcp::socket socket(net::make_strand(impl_->ioc));
  socket.assign(tcp::v4(), fd);
  std::make_shared<HttpSession>(std::move(socket), impl_->shared)->Run();
}

net::io_context& HttpServer::Context() { return impl_->ioc; }

std::size_t HttpServer::OpenConnections() const { return impl_->shared->connections.load(); }

}  // namespace qep::relay
