// The relay server's network side: one io_context run by a pool of threads (one per core
// by default), the HTTP/1.1 listener of the relay protocol, and the steady timer that
// sweeps expired rooms. Each connection reads its requests with a timeout on every read
// and a body limit, hands each request to the RelayService (a pure function) and writes
// the answer; keep-alive is allowed. Asynchronous errors of every connection end up in
// one fail() funnel that logs them. Beast lives only in the implementation, so including
// this header costs nothing; other front ends (the fast channel) can run on `Context()`.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace qep::relay {

class RelayService;

struct HttpServerOptions {
  std::string address = "0.0.0.0";
  unsigned short port = 80;  // 0: any free port (tests)
  unsigned threads = 0;      // 0: one per core
  // Each read and write; also the time a request's header has to arrive complete.
  std::chrono::milliseconds readTimeout{10000};
  // The whole request, body included.
  std::chrono::milliseconds requestTimeout{120000};
  std::size_t maxBodyBytes = 16u << 20;
  std::size_t maxHeaderBytes = 8192;
  std::size_t maxConnections = 10000;
  // Request bodies being received and answers being sent, all connections together.
  std::size_t maxInFlightBytes = 256u << 20;
  // The same for the connections of one address (an IPv6 /64 counts as one).
  std::size_t maxInFlightBytesPerAddress = 64u << 20;
  std::chrono::milliseconds sweepInterval{1000};
  // How long a live-channel fetch on an empty mailbox waits for a post (net/fetch_hold.h);
  // 0 answers it at once.
  std::chrono::milliseconds fetchHold{2500};
};

class HttpServer {
 public:
  HttpServer(RelayService& service, const HttpServerOptions& options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds, listens, gives the service the held fetches (RelayService::SetFetchWaiter) and
  // starts the threads; returns the bound port. Raises
  // std::runtime_error when the address cannot be bound.
  unsigned short Start();
  // Stops accepting, ends every connection and joins the threads; idempotent.
  void Stop();
  // Blocks until SIGINT or SIGTERM arrives, then stops gracefully. SIGHUP calls `reload`
  // (on a server thread; it must not throw) and goes on serving.
  void RunUntilSignal(const std::function<void()>& reload = {},
                      std::chrono::milliseconds grace = std::chrono::milliseconds(5000));
  // Stops accepting, lets the requests in hand finish and be answered (their connections
  // close after the answer) for at most `grace`, then stops.
  void StopGracefully(std::chrono::milliseconds grace);
  // Requests between their first byte and their answer's last.
  std::size_t RequestsInHand() const;
  // True from the moment a graceful stop begins.
  bool Stopping() const;

  // Serves a connected stream socket as if it had been accepted; the server owns the
  // descriptor from then on. For a caller that holds the other end itself (the fuzz target
  // feeds a socket pair). Raises std::runtime_error, leaving the descriptor to the caller,
  // when it cannot be taken.
  void Adopt(int fd);

  boost::asio::io_context& Context();
  std::size_t OpenConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qep::relay
