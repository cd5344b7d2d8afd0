#include "session/fast_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "transport/relay_commands.h"

namespace qep {

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool ProbeFastPort(const std::string& host, const std::string& port, int timeoutMs,
                   const std::function<bool()>& keepGoing) {
  const std::int64_t number = NumberOr(port, 0);
  if (host.empty() || number < 1 || number > 65535) return false;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(number).c_str(), &hints, &found) != 0 || found == nullptr) return false;
  const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
    Socket socket(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           address->ai_protocol));
    if (socket.Fd() < 0) continue;
    if (::connect(socket.Fd(), address->ai_addr, address->ai_addrlen) == 0) return true;
    if (errno != EINPROGRESS) continue;
    while (std::chrono::steady_clock::now() < deadline) {
      if (keepGoing && !keepGoing()) return false;
      pollfd pending{socket.Fd(), POLLOUT, 0};
      const int ready = ::poll(&pending, 1, 20);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return true;
        break;
      }
    }
  }
  return false;
}

}  // namespace qep
