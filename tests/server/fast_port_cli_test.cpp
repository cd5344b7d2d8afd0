// The qepserver program with its fast port: the port file names both ports, a record sent
// on the fast port is fetched over HTTP, and a fast port that cannot be bound leaves the
// server serving HTTP alone, with an error in its log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "crypto/crypt_rijndael.h"
#include "protocol/fast_framing.h"
#include "support/utilities.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

using protocol::Be32;
using protocol::BuildFastHeader;
namespace fast = protocol::fast;

// qepserver as a child with its log in a file; stopped with SIGTERM.
class ServerProcess {
 public:
  ServerProcess(const test::TempDir& dir, const std::string& name, const std::string& fastPort) {
    db_ = (dir.Path() / (name + ".db")).string();
    portFile_ = (dir.Path() / (name + ".ports")).string();
    log_ = (dir.Path() / (name + ".log")).string();
    const std::string add = std::string(QEPSERVER_PATH) + " --db " + db_ + " operator add Anna --code A1 >/dev/null 2>&1";
    EXPECT_EQ(std::system(add.c_str()), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 2);
      ::execl(QEPSERVER_PATH, "qepserver", "--db", db_.c_str(), "--http-port", "0", "--fast-port",
              fastPort.c_str(), "--listen", "127.0.0.1", "--threads", "2", "--port-file", portFile_.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && http_ == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      std::ifstream in(portFile_);
      int http = -1, fast = -1;
      if (in >> http >> fast && http > 0) {
        http_ = static_cast<unsigned short>(http);
        fast_ = static_cast<unsigned short>(fast);
      }
    }
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  unsigned short Http() const { return http_; }
  unsigned short Fast() const { return fast_; }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string db_, portFile_, log_;
  pid_t pid_ = -1;
  unsigned short http_ = 0, fast_ = 0;
};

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
  test::TempDir dir;
  ServerProcess server(dir, "a", "0");
  ASSERT_NE(server.Http(), 0);
  ASSERT_NE(server.Fast(), 0);
  const auto fields = SplitText(DecryptFromHex(test::Get(server.Http(), "/" + ToHex("A1") + "/1/1/0/0/-1/1").body), '|');
  ASSERT_EQ(fields.size(), 3u);
  const auto joined =
      SplitText(DecryptFromHex(test::Get(server.Http(), "/0/70/" + ReversedLastDigits(std::stoll(fields[2])) + "//1").body), '|');
  ASSERT_EQ(joined.size(), 4u);

  const int fd = ConnectTo(server.Fast());
  ASSERT_GE(fd, 0);
  const std::string record = BuildFastHeader(fast::kPostPointer, std::stoll(fields[2])) + "\r\n" + Be32(8) +
                             test::Le32(5) + test::Le32(6);
  ASSERT_EQ(::send(fd, record.data(), record.size(), MSG_NOSIGNAL), static_cast<ssize_t>(record.size()));
  std::string fetched;
  for (int i = 0; i < 100 && fetched.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fetched = test::Get(server.Http(), "/" + joined[1] + "/46/" + std::to_string(i)).body;
  }
  EXPECT_EQ(fetched, test::Le32(5) + test::Le32(6));
  ::close(fd);
}

TEST(QepServerFastPortTest, AFastPortThatCannotBeBoundLeavesHttpServing) {
  test::TempDir dir;
  ServerProcess first(dir, "a", "0");
  ASSERT_NE(first.Fast(), 0);
  ServerProcess second(dir, "b", std::to_string(first.Fast()));
  ASSERT_NE(second.Http(), 0);
  EXPECT_EQ(second.Fast(), 0);
  const auto version = test::Get(second.Http(), "/0/31/47000016/1");
  EXPECT_EQ(DecryptFromHex(version.body), "47000016");
  EXPECT_NE(second.Log().find("consoles will use HTTP only"), std::string::npos) << second.Log();
}

}  // namespace
}  // namespace qep::relay
