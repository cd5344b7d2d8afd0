// A whole connection with a server over a socket pair: the server takes one end, the
// input's bytes go into the other, the writing side is shut, and what the server answers
// is read until it closes. Writing and reading go on together, so a server that answers
// before it reads on never waits for a reader that waits for it. `ServedRelay` is a relay
// world whose server takes its connections that way.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "relay/logger.h"
#include "relay_world.h"

namespace qep::fuzz {

inline std::string Converse(const std::function<void(int)>& adopt, std::string_view bytes) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  try {
    adopt(fds[1]);
  } catch (...) {
    ::close(fds[1]);
    throw;
  }
  const int mine = fds[0];
  ::fcntl(mine, F_SETFL, ::fcntl(mine, F_GETFL) | O_NONBLOCK);
  std::string answer;
  bool writing = true;
  if (bytes.empty()) {
    ::shutdown(mine, SHUT_WR);
    writing = false;
  }
  char buffer[16384];
  for (;;) {
    pollfd wait{mine, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    if (::poll(&wait, 1, -1) < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    if (writing && (wait.revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t sent = ::send(mine, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
      // The server closed early (a refused record): what it said is still read.
      if (sent < 0 && errno != EAGAIN && errno != EINTR) bytes = {};
      if (bytes.empty()) {
        ::shutdown(mine, SHUT_WR);
        writing = false;
      }
    }
    if (wait.revents & (POLLIN | POLLERR | POLLHUP)) {
      const ssize_t got = ::recv(mine, buffer, sizeof buffer, 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
      if (got > 0) answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(mine);
  return answer;
}

// Options of a server on loopback with one thread and a short read timeout, so that a
// connection cut off in the middle of a request ends soon.
template <class Options>
Options LoopbackOptions() {
  Options options;
  options.address = "127.0.0.1";
  options.port = 0;
  options.threads = 1;
  options.readTimeout = std::chrono::milliseconds(2000);
  return options;
}

// A relay world and a running server of it (HttpServer or FastServer, made by `make` from
// the world) that serves one connection per input.
template <class Server>
class ServedRelay {
 public:
  template <class Make>
  explicit ServedRelay(Make make) {
    relay::SetLogLevel(relay::LogLevel::Off);
    server_ = make(world);
    server_->Start();
  }
  // The input with the live room's values put in, and what the server answered to it.
  struct Exchange {
    std::string sent;
    std::string answer;
  };
  Exchange Connect(const std::uint8_t* data, std::size_t size) {
    world.Ready();
    Exchange exchange;
    exchange.sent = world.Substitute(std::string(reinterpret_cast<const char*>(data), size));
    exchange.answer = Converse([this](int fd) { server_->Adopt(fd); }, exchange.sent);
    return exchange;
  }
  RelayWorld world;

 private:
  std::unique_ptr<Server> server_;
};

}  // namespace qep::fuzz
