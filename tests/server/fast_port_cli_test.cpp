// The qepserver program with its fast port: the port file names both ports, a record sent
// on the fast port is fetched over HTTP, and a fast port that cannot be bound leaves the
// server serving HTTP alone, with an error in its log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "crypto/crypt_rijndael.h"
#include "protocol/fast_framing.h"
#include "relay_server.h"
#include "support/utilities.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

using namespace std::chrono_literals;
using protocol::Be32;
using protocol::BuildFastHeader;
namespace fast = protocol::fast;

// qepserver with operator A1, its log at warning level, the fast port on `fastPort`.
std::unique_ptr<qep::test::RelayServer> StartServer(unsigned short fastPort) {
  qep::test::RelayOptions options;
  options.fastPort = fastPort;
  options.logLevel = "warning";
  return std::make_unique<qep::test::RelayServer>(std::vector<std::string>{"Anna@A1"}, options);
}

int ConnectTo(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(QepServerFastPortTest, ThePortFileNamesBothPortsAndTheFastPortRelays) {
  const auto server = StartServer(0);
  ASSERT_NE(server->FastPort(), 0);
  const auto fields =
      SplitText(DecryptFromHex(test::Get(server->HttpPort(), "/" + ToHex("A1") + "/1/1/0/0/-1/1").body), '|');
  ASSERT_EQ(fields.size(), 3u);
  const auto joined = SplitText(
      DecryptFromHex(
          test::Get(server->HttpPort(), "/0/70/" + ReversedLastDigits(std::stoll(fields[2])) + "//1").body),
      '|');
  ASSERT_EQ(joined.size(), 4u);

  const int fd = ConnectTo(server->FastPort());
  ASSERT_GE(fd, 0);
  const std::string record = protocol::BuildFastAttach(std::stoll(fields[2]), fields[1]) +
                             BuildFastHeader(fast::kPostPointer, std::stoll(fields[2])) + "\r\n" + Be32(8) +
                             test::Le32(5) + test::Le32(6);
  ASSERT_EQ(::send(fd, record.data(), record.size(), MSG_NOSIGNAL), static_cast<ssize_t>(record.size()));
  std::string fetched;
  int fetches = 0;
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        fetched = test::Get(server->HttpPort(), "/" + joined[1] + "/46/" + std::to_string(fetches++)).body;
        return !fetched.empty();
      },
      2s));
  EXPECT_EQ(fetched, test::Le32(5) + test::Le32(6));
  ::close(fd);
}

TEST(QepServerFastPortTest, AFastPortThatCannotBeBoundLeavesHttpServing) {
  const auto first = StartServer(0);
  ASSERT_NE(first->FastPort(), 0);
  const auto second = StartServer(first->FastPort());
  EXPECT_EQ(second->FastPort(), 0);
  const auto version = test::Get(second->HttpPort(), "/0/31/47000016/1");
  EXPECT_EQ(DecryptFromHex(version.body), "47000016");
  EXPECT_NE(second->Log().find("consoles will use HTTP only"), std::string::npos) << second->Log();
}

}  // namespace
}  // namespace qep::relay
