// The relay server's admin port: a small HTTP/1.1 server, bound to loopback by default,
// that answers GET /healthz ("ok" while the server serves, 503 while it stops or when its
// database does not answer) and GET /metrics (the Prometheus text of relay/metrics.h).
// It runs on a thread of its own, so a busy relay still answers its monitoring, and it
// holds few connections with short timeouts, so the monitoring cannot be used to tie the
// server up. Everything else gets 404 (405 for another method than GET or HEAD).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qep::relay {

struct AdminServerOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 9470;  // 0: any free port (tests)
  std::size_t maxConnections = 16;
  std::chrono::milliseconds timeout{5000};
};

struct AdminHandlers {
  // The text of /metrics.
  std::function<std::string()> metrics;
  // Empty when healthy, else why not (the body of the 503 answer).
  std::function<std::string()> health;
};

class AdminServer {
 public:
  AdminServer(AdminHandlers handlers, const AdminServerOptions& options);
  ~AdminServer();
  AdminServer(const AdminServer&) = delete;
  AdminServer& operator=(const AdminServer&) = delete;

  // Binds and starts the thread; the bound port. Raises std::runtime_error when it cannot bind.
  unsigned short Start();
  // Stops accepting, ends the connections and joins the thread; idempotent.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qep::relay
