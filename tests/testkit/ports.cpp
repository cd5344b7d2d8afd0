/*
 * Finds a port for a test by binding port 0 so the system picks one, reading it back with
 * getsockname and closing the socket at once. Waits for a listener by trying a loopback connect
 * every 20 ms through PollUntil until one succeeds or the time runs out.
 */
#include "ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "wait.h"

namespace qep::test {

unsigned short FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("no socket for a free port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The zeroed address leaves the port at 0, which lets the system choose one.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("the system handed out no free port");
  return ntohs(address.sin_port);
}

bool WaitForPort(unsigned short port, std::chrono::milliseconds timeout) {
  return PollUntil(
      [port] {
        // Each try uses a new socket and closes it before the next, whether the connect succeeded
        // or not.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
      },
      timeout, std::chrono::milliseconds(20));
}

}  // namespace qep::test
