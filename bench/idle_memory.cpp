// Memory the relay server holds per idle connection: N fast-channel connections that have
// attached to a live room's viewing side and posted one pointer record each, then rest,
// against the yardstick of N HTTP connections that made one request each and are kept
// alive. The server is the real qepserver on loopback; its resident memory (VmRSS) is
// read before and after the connections are opened.
//   idle_memory [--connections N]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "protocol/fast_framing.h"
#include "protocol/session_endpoint.h"
#include "relay_server.h"
#include "session/partner_join.h"
#include "transport/relay_commands.h"
#include "wait.h"

namespace {

using namespace qep;
using namespace std::chrono_literals;

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int Connect(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the end of one HTTP answer's header and its body of `bodyBytes`.
bool ReadHttpAnswer(int fd) {
  std::string got;
  char buffer[1024];
  while (true) {
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
    const auto end = got.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    const auto length = got.find("Content-Length: ");
    if (length == std::string::npos) return true;
    const auto body = std::strtoul(got.c_str() + length + 16, nullptr, 10);
    if (got.size() >= end + 4 + body) return true;
  }
}

// Opens `count` connections with `open` and returns the server's growth in KiB per connection.
template <class Open>
double GrowthPerConnection(const test::RelayServer& relay, int count, Open open, std::vector<int>& fds) {
  const long before = RssKb(relay.Pid());
  for (int i = 0; i < count; ++i) {
    const int fd = open();
    if (fd < 0) {
      std::cerr << "connection " << i << " failed\n";
      break;
    }
    fds.push_back(fd);
  }
  // Let the server's threads finish with what arrived (the fast records need no answer).
  test::LetTimePass(1s);
  const long after = RssKb(relay.Pid());
  return double(after - before) / std::max<std::size_t>(1, fds.size());
}

}  // namespace

int main(int argc, char** argv) {
  int count = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--connections") count = std::max(1, std::atoi(argv[i + 1]));
  }
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  count = static_cast<int>(std::min<rlim_t>(count, (files.rlim_cur - 64) / 2));

  test::RelayOptions options;
  options.arguments = {"--read-timeout-ms", "600000"};  // HTTP connections stay for the measure
  test::RelayServer relay({"Bench@1234"}, options);
  const RelayEndpoint endpoint = RelayAt("127.0.0.1", relay.HttpPortText());
  RoomRequest request;
  request.OperatorText = "1234";
  request.OperatorId = "bench";
  request.Presenting = false;
  const RoomAnswer room = RequestSessionRoom(endpoint, request);
  std::string code = std::to_string(room.SessionNumber);
  code = code.substr(code.size() - 6);
  std::reverse(code.begin(), code.end());
  JoinRoom(endpoint, code, "partner");

  const std::string attach = protocol::BuildFastAttach(room.SessionNumber, room.SessionId);
  const std::string post = protocol::BuildFastPost(protocol::Channel::Pointer, room.SessionNumber,
                                                   std::string("\1\0\0\0\2\0\0\0", 8));
  std::vector<int> fastFds, httpFds;
  const double fast = GrowthPerConnection(
      relay, count,
      [&] {
        const int fd = Connect(relay.FastPort());
        if (fd >= 0 && !SendAll(fd, attach + post)) {
          ::close(fd);
          return -1;
        }
        return fd;
      },
      fastFds);
  const double http = GrowthPerConnection(
      relay, count,
      [&] {
        const int fd = Connect(relay.HttpPort());
        if (fd >= 0 && (!SendAll(fd, "GET /0/19/1 HTTP/1.1\r\nHost: bench\r\n\r\n") || !ReadHttpAnswer(fd))) {
          ::close(fd);
          return -1;
        }
        return fd;
      },
      httpFds);
  std::cout.setf(std::ios::fixed);
  std::cout.precision(1);
  std::cout << "idle fast-channel connection: " << fast << " KiB each (" << fastFds.size() << " connections)\n";
  std::cout << "idle HTTP keep-alive connection (yardstick): " << http << " KiB each (" << httpFds.size()
            << " connections)\n";
  std::cout << "ratio: " << (http > 0 ? fast / http : 0) << "\n";
  for (int fd : fastFds) ::close(fd);
  for (int fd : httpFds) ::close(fd);
  return 0;
}
