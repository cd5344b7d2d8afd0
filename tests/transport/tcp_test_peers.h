// Peers for tests of outgoing TCP connections: a loopback listener (optionally one that
// never answers a further connection attempt) and a port on which nothing listens.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/errors.h"

namespace qep::test {

// A loopback listener on a free port. With `fillBacklog` it accepts nothing and its
// queue is filled with connections first, so a further connection attempt gets no
// answer at all: the kernel drops its SYNs, as a host that has gone away would.
class Listener {
 public:
  explicit Listener(bool fillBacklog = false) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 0) != 0) {
      throw std::runtime_error(std::string("listener: ") + std::strerror(errno));
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (fillBacklog) FillBacklog();
  }
  ~Listener() {
    for (int fd : fillers_) ::close(fd);
    for (int fd : accepted_) ::close(fd);
    ::close(fd_);
  }
  int Port() const { return port_; }

  // Accepts one connection (waiting at most five seconds) and keeps it open.
  int Accept() {
    pollfd pending{fd_, POLLIN, 0};
    if (::poll(&pending, 1, 5000) != 1) throw std::runtime_error("listener: nobody connected");
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    accepted_.push_back(fd);
    return fd;
  }

 private:
  void FillBacklog() {
    for (int i = 0; i < 64; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(port_));
      fillers_.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
      pollfd pending{fd, POLLOUT, 0};
      // A queue with room completes the handshake at once on loopback; the first attempt
      // left hanging shows that the queue is full.
      if (::poll(&pending, 1, 200) == 0) return;
    }
    throw std::runtime_error("listener: backlog never filled");
  }

  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
  std::vector<int> accepted_;
};

// A port on which nothing listens (bound, so nobody else takes it, but not listening).
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_;
  int port_;
};

// Runs `call`, expects SystemError whose text holds `reason`, and returns the time taken.
inline std::chrono::milliseconds ExpectFailure(const std::function<void()>& call, const std::string& reason) {
  const auto start = std::chrono::steady_clock::now();
  try {
    call();
    ADD_FAILURE() << "no failure, expected: " << reason;
  } catch (const SystemError& failure) {
    EXPECT_NE(std::string(failure.what()).find(reason), std::string::npos) << failure.what();
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace qep::test
