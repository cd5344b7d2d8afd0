// The real qepserver for tests that need its fast port: a temporary database with one
// operator ("Anna", code "AB"), HTTP and fast port both on free loopback ports, read from
// the server's port file.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_endpoint.h"
#include "transport/relay_commands.h"

namespace qep::test {

// A port the direct listener can take now: the system hands out a free one. The product's
// range 60773-60782 lies in the system's range for outgoing connections, so on a machine
// busy with other tests its ports may be held for a while.
inline int FreeListenerPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class RelayWithFastPort {
 public:
  RelayWithFastPort() {
    const std::string db = (folder_.Path() / "relay.db").string();
    if (RunProgram({QEPSERVER_PATH, "--db", db, "operator", "add", "Anna", "--code", "AB"}) != 0) {
      throw std::runtime_error("operator add failed");
    }
    const auto portFile = folder_.Path() / "ports";
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        QEPSERVER_PATH, "--db", db, "--http-port", "0", "--fast-port", "0", "--listen", "127.0.0.1",
        "--port-file", portFile.string(), "--log-level", "off", "--threads", "2"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(portFile);
      int http = 0, fast = 0;
      if (in >> http >> fast && http > 0 && fast > 0) {
        http_ = static_cast<unsigned short>(http);
        fast_ = static_cast<unsigned short>(fast);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (http_ == 0 || !WaitForPort(http_, 5000)) throw std::runtime_error("qepserver did not start");
  }
  unsigned short HttpPort() const { return http_; }
  unsigned short FastPort() const { return fast_; }
  RelayEndpoint Relay() const { return RelayAt("127.0.0.1", std::to_string(http_)); }

 private:
  TempFolder folder_;
  unsigned short http_ = 0;
  unsigned short fast_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace qep::test
