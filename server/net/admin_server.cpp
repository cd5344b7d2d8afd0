/*
 * Serves the admin port on one io_context, run by the single thread that Start launches. Accept
 * re-arms itself after every outcome and turns each admitted socket into an AdminConnection.
 * AdminShared carries the handlers, the options and the count of live connections; each connection
 * holds it through a shared pointer. A connection reads one request, fills the response through
 * Answer, writes it, and reads again while keep-alive holds. Stop stops the io_context, joins the
 * thread, then closes the acceptor.
 */
#include "net/admin_server.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <thread>

#include "net/listener.h"
#include "relay/logger.h"
#include "relay/metrics.h"

namespace qep::relay {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// connections rises in each AdminConnection constructor and falls in its destructor, so it counts
// live connection objects for the accept handler's limit check.
struct AdminShared {
  AdminHandlers handlers;
  AdminServerOptions options;
  std::atomic<std::size_t> connections{0};
};

class AdminConnection : public std::enable_shared_from_this<AdminConnection> {
 public:
  AdminConnection(tcp::socket&& socket, std::shared_ptr<AdminShared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {
    ++shared_->connections;
  }
  ~AdminConnection() { --shared_->connections; }

  void Read() {
    // Each request gets a fresh parser. The 4 KiB body and 8 KiB header limits keep requests
    // small.
    parser_.emplace();
    parser_->body_limit(4096);
    parser_->header_limit(8192);
    // A client slower than the timeout gets beast's timeout error, which OnRead closes without
    // logging.
    stream_.expires_after(shared_->options.timeout);
    // The captured shared pointer keeps the connection alive while the read is pending. Once no
    // handler holds it, the destructor lowers the count.
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

 private:
  void OnRead(beast::error_code ec) {
    if (ec) {
      // Ordinary endings close silently; other errors are logged at debug level only.
      if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
          ec != net::error::operation_aborted) {
        LogDebug("admin port: " + ec.message());
      }
      return Close();
    }
    const auto& request = parser_->get();
    response_.emplace();
    response_->version(request.version());
    response_->keep_alive(request.keep_alive());
    response_->set(http::field::server, "qepserver");
    response_->set(http::field::cache_control, "no-store");
    Answer(request.method(), std::string_view(request.target().data(), request.target().size()));
    // HEAD gets the Content-Length that GET would send, but an empty body.
    if (request.method() == http::verb::head) {
      const auto length = response_->body().size();
      response_->content_length(length);
      response_->body().clear();
    } else {
      response_->prepare_payload();
    }
    stream_.expires_after(shared_->options.timeout);
    http::async_write(stream_, *response_,
                      [self = shared_from_this()](beast::error_code writeError, std::size_t) {
                        // The connection closes after a write error or when the client did not ask
                        // for keep-alive. Otherwise buffer_ keeps any bytes already received for
                        // the next Read.
                        if (writeError || !self->response_->keep_alive()) return self->Close();
                        self->Read();
                      });
  }

  void Answer(http::verb method, std::string_view target) {
    auto& response = *response_;
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    if (method != http::verb::get && method != http::verb::head) {
      response.result(http::status::method_not_allowed);
      response.set(http::field::allow, "GET, HEAD");
      response.body() = "only GET\n";
      return;
    }
    const auto query = target.find('?');
    // The query is dropped, so "/metrics?x=1" is answered as "/metrics".
    if (query != std::string_view::npos) target = target.substr(0, query);
    try {
      if (target == "/healthz") {
        // A missing health handler counts as healthy: an empty string gives 200 "ok".
        const std::string trouble = shared_->handlers.health ? shared_->handlers.health() : "";
        response.result(trouble.empty() ? http::status::ok : http::status::service_unavailable);
        response.body() = trouble.empty() ? "ok\n" : trouble + "\n";
      } else if (target == "/metrics") {
        response.result(http::status::ok);
        response.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
        response.body() = shared_->handlers.metrics ? shared_->handlers.metrics() : "";
      } else {
        response.result(http::status::not_found);
        response.body() = "not found; the admin port answers /healthz and /metrics\n";
      }
    } catch (const std::exception& e) {
      // A throwing handler yields a 500 with its message as the body, and the connection goes on.
      LogError(std::string("admin port: ") + e.what());
      response.result(http::status::internal_server_error);
      response.body() = std::string(e.what()) + "\n";
    }
  }

  void Close() {
    // Shutdown errors are ignored, since the peer may already have closed.
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  std::shared_ptr<AdminShared> shared_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
};

}  // namespace

struct AdminServer::Impl {
  Impl(AdminHandlers handlers, const AdminServerOptions& options)
      : acceptor(net::make_strand(ioc)), shared(std::make_shared<AdminShared>()) {
    shared->handlers = std::move(handlers);
    shared->options = options;
  }

  void Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      // Close or Stop ends the loop here by not re-arming.
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        LogDebug("admin port accept: " + ec.message());
      } else if (shared->connections.load() >= shared->options.maxConnections) {
        ServerMetrics().CountRejected(RejectedInput::Connection);
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<AdminConnection>(std::move(socket), shared)->Read();
      }
      Accept();
    });
  }

  // The concurrency hint of 1 matches the single thread that runs it.
  net::io_context ioc{1};
  tcp::acceptor acceptor;
  std::shared_ptr<AdminShared> shared;
  std::thread thread;
};

AdminServer::AdminServer(AdminHandlers handlers, const AdminServerOptions& options)
    : impl_(std::make_unique<Impl>(std::move(handlers), options)) {}

AdminServer::~AdminServer() { Stop(); }

unsigned short AdminServer::Start() {
  const auto& options = impl_->shared->options;
  const unsigned short port =
      OpenListener(impl_->acceptor, options.address, options.port, "for the admin port");
  impl_->Accept();
  // The pending accept keeps run() from returning until Stop calls stop().
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
  LogInfo("admin port (/healthz, /metrics) on " + options.address + ":" + std::to_string(port));
  return port;
}

void AdminServer::Stop() {
  // The thread is joinable only between Start and Stop. A second Stop, or the destructor after a
  // Start that failed to bind, therefore does nothing.
  if (!impl_->thread.joinable()) return;
  impl_->ioc.stop();
  impl_->thread.join();
  beast::error_code ignored;
  // The acceptor is closed only after the join, so no handler touches it concurrently.
  impl_->acceptor.close(ignored);
}

}  // namespace qep::relay
