#include "transport/tcp_client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

#include "support/errors.h"
#include "support/log.h"

namespace qep {

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

// How often a connect attempt asks the caller whether to go on.
constexpr int kKeepGoingIntervalMs = 20;

}  // namespace

TcpConnection::TcpConnection(TcpTimeouts timeouts) : timeouts_(timeouts) {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Without it the connection still works; only Abort() cannot cut a wait short.
  if (wakeFd_ < 0)
    LogWarning(logcat::kTransport, std::string("no eventfd for aborting waits: ") + std::strerror(errno));
}

TcpConnection::~TcpConnection() {
  Close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TcpConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TcpConnection::Abort() {
  aborted_ = true;
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    // A full counter still wakes the waits, so a failed write changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  }
}

void TcpConnection::ClearAbort() {
  aborted_ = false;
  if (wakeFd_ >= 0) {
    std::uint64_t count = 0;
    // Empty already is the state wanted; EAGAIN is not a failure here.
    [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
  }
}

void TcpConnection::Fail(const std::string& what, int error) {
  Close();
  throw SystemError(what + ": " + (error != 0 ? std::strerror(error) : "connection closed by the peer"));
}

void TcpConnection::WaitReady(short events, int timeoutMs, const char* what,
                              const std::function<bool()>& keepGoing) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (aborted_) Fail(what, ECANCELED);
    if (keepGoing && !keepGoing()) Fail(what, ECANCELED);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) Fail(what, ETIMEDOUT);
    const int wait = keepGoing ? std::min<int>(int(left.count()), kKeepGoingIntervalMs) : int(left.count());
    pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail(what, errno);
    }
    if (ready == 0) continue;
    if (wakeFd_ >= 0 && (fds[1].revents & POLLIN) != 0) {
      if (aborted_) Fail(what, ECANCELED);
      // A wake-up left over from an abort that was cleared since: drained, or every
      // poll would return at once.
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t drained = ::read(wakeFd_, &count, sizeof count);
    }
    // An error or hang-up is ready too: the call that follows reports it.
    if (fds[0].revents != 0) return;
  }
}

void TcpConnection::Connect(const std::string& host, int port, const std::function<bool()>& keepGoing) {
  Close();
  if (port <= 0 || port > 65535) throw SystemError("connect to " + host + ": port out of range");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0 || found == nullptr) {
    throw SystemError("cannot resolve " + host + ": " + ::gai_strerror(resolved));
  }
  const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);
  const std::string what = "connect to " + host + ":" + std::to_string(port);

  // One deadline for every address: the caller's time-out is for the whole attempt.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts_.ConnectMs);
  int lastError = ECONNREFUSED;
  for (addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd_ < 0) {
      lastError = errno;
      continue;
    }
    if (::connect(fd_, a->ai_addr, a->ai_addrlen) == 0) return;
    if (errno != EINPROGRESS) {
      lastError = errno;
      Close();
      continue;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Raises on a time-out or an abort: no other address is tried then.
    WaitReady(POLLOUT, int(std::max<std::int64_t>(left.count(), 0)), what.c_str(), keepGoing);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return;
    lastError = error != 0 ? error : errno;
    Close();
  }
  Fail(what, lastError);
}

void TcpConnection::WriteAll(const void* data, std::size_t size) {
  if (fd_ < 0) throw SystemError("write: not connected");
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitReady(POLLOUT, timeouts_.WriteMs, "write");
      continue;
    }
    if (n <= 0) Fail("write", n < 0 ? errno : 0);
    p += n;
    size -= std::size_t(n);
  }
}

void TcpConnection::ReadExact(void* data, std::size_t size) {
  if (fd_ < 0) throw SystemError("read: not connected");
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    WaitReady(POLLIN, timeouts_.ReadMs, "read");
    const ssize_t n = ::recv(fd_, p, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) Fail("read", n < 0 ? errno : 0);
    p += n;
    size -= std::size_t(n);
  }
}

bool TTcpClient::Connect(const std::string& host, int port, int timeoutMs) {
  connection_.Close();
  if (timeoutMs <= 0) return false;
  connection_.SetTimeouts({timeoutMs, connection_.Timeouts().ReadMs, connection_.Timeouts().WriteMs});
  try {
    connection_.Connect(host, port);
    return true;
  } catch (const SystemError& failure) {
    // The caller only needs yes or no (it ends the start); the reason goes to the log.
    LogInfo(logcat::kTransport, std::string("fast port: ") + failure.what());
    return false;
  }
}

}  // namespace qep
