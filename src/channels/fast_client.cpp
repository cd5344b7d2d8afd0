#include "channels/fast_client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/byte_order.h"
#include "support/errors.h"

namespace qep {

FastClient::FastClient(std::string host, int port, int readTimeoutMs)
    : host_(std::move(host)), port_(port), readTimeoutMs_(readTimeoutMs) {}

FastClient::~FastClient() { Close(); }

void FastClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FastClient::Fail(const std::string& what) {
  const std::string reason = errno != 0 ? std::strerror(errno) : "closed";
  Close();
  throw SystemError("fast channel " + what + ": " + reason);
}

void FastClient::Connect() {
  Close();
  if (port_ <= 0 || port_ > 65535) throw SystemError("fast channel: port out of range");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port_);
  if (::getaddrinfo(host_.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    throw SystemError("fast channel: cannot resolve " + host_);
  }
  for (addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      fd_ = fd;
    } else {
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) Fail("connect");
}

void FastClient::WriteBytes(const void* data, std::size_t size) {
  if (fd_ < 0) throw SystemError("fast channel: not connected");
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("write");
    p += n;
    size -= std::size_t(n);
  }
}

void FastClient::SendLine(const std::string& line) {
  const std::string withEnd = line + "\r\n";
  WriteBytes(withEnd.data(), withEnd.size());
}

void FastClient::WriteInt32BE(std::int32_t value) {
  std::uint8_t bytes[4];
  be::Put32(bytes, static_cast<std::uint32_t>(value));
  WriteBytes(bytes, 4);
}

void FastClient::ReadExact(void* data, std::size_t size) {
  if (fd_ < 0) throw SystemError("fast channel: not connected");
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, readTimeoutMs_);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      errno = ETIMEDOUT;
      Fail("read");
    }
    if (ready < 0) Fail("read");
    const ssize_t n = ::recv(fd_, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = 0;
      Fail("read");
    }
    p += n;
    size -= std::size_t(n);
  }
}

std::int32_t FastClient::ReadInt32BE() {
  std::uint8_t b[4];
  ReadExact(b, 4);
  return be::GetSigned32(b);
}

}  // namespace qep
