// A plain blocking TCP connection with bounded waits, for speaking to the relay's fast port
// (and to anything else that takes bytes) the way a console or an attacker would.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/byte_order.h"

namespace qep::relay::test {

// Owns one blocking TCP descriptor to a loopback port, with -1 marking a socket that failed to
// connect or was closed, which Ok reports. Connect opens it with Nagle's delay switched off, Send
// pushes every byte, Read and ReadInt wait against one deadline for an exact count, and PeerClosed
// peeks for the end of the stream. The move constructor hands the descriptor over and leaves -1
// behind, so only one object closes it, in Close or the destructor.
class FastSocket {
 public:
  explicit FastSocket(int fd) : fd_(fd) {}
  static FastSocket Connect(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect closes the descriptor at once and returns an object whose Ok is false, so
    // callers check Ok before sending.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return FastSocket(-1);
    }
    // The setsockopt result is not checked; a socket without the option still works, only small
    // writes may be held back.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return FastSocket(fd);
  }
  FastSocket(FastSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ~FastSocket() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool Ok() const { return fd_ >= 0; }
  // send may take fewer bytes than offered, so the loop drops what went out and tries again;
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE, and false can
  // come after part of the bytes left.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Exactly n bytes, or nothing when the peer closed or the time ran out.
  std::optional<std::string> Read(std::size_t n, int timeoutMs = 3000) {
    std::string out;
    // One deadline covers the whole read: with the default 3000 ms and a first chunk after 1000
    // ms, the next poll waits about 2000 ms at most.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[65536];
      // Asking for no more than the bytes still missing leaves anything beyond n in the socket for
      // the next call.
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) return std::nullopt;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }
  std::optional<std::int32_t> ReadInt(int timeoutMs = 3000) {
    const auto bytes = Read(4, timeoutMs);
    if (!bytes) return std::nullopt;
    return be::GetSigned32(reinterpret_cast<const std::uint8_t*>(bytes->data()));
  }
  bool PeerClosed(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char c;
    // MSG_PEEK leaves waiting data unread, so a peer that sent bytes counts as open; a poll that
    // times out also gives false.
    return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
  }

 private:
  int fd_;
};

}  // namespace qep::relay::test
