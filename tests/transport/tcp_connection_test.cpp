// The console's one TCP connector: a connection attempt to an address that never answers
// gives up after its connect time-out, a read from a peer that sends nothing after its
// read time-out, Abort() from another thread ends either wait at once, and a refused or
// closed connection is reported with its reason. The session's kept connection to the
// fast port goes through it (the channels' FastClient is tested with the channels).
#include "transport/tcp_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/errors.h"
#include "tcp_test_peers.h"

namespace qep::test {
namespace {

using Clock = std::chrono::steady_clock;

TEST(TcpConnection, ConnectsWritesAndReadsBack) {
  Listener listener;
  TcpConnection connection({2000, 2000, 2000});
  connection.Connect("127.0.0.1", listener.Port());
  ASSERT_TRUE(connection.Connected());
  const int peer = listener.Accept();
  connection.WriteAll("ping", 4);
  char seen[4] = {};
  ASSERT_EQ(::recv(peer, seen, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(seen, 4), "ping");
  ASSERT_EQ(::send(peer, "pong!", 5, 0), 5);
  char answer[5] = {};
  connection.ReadExact(answer, 5);
  EXPECT_EQ(std::string(answer, 5), "pong!");
}

TEST(TcpConnection, AnAddressThatNeverAnswersGivesUpAfterTheConnectTimeOut) {
  Listener silent(true);
  TcpConnection connection({300, 2000, 2000});
  const auto took = ExpectFailure([&] { connection.Connect("127.0.0.1", silent.Port()); }, "timed out");
  EXPECT_GE(took.count(), 250);
  EXPECT_LT(took.count(), 3000);
  EXPECT_FALSE(connection.Connected());
}

TEST(TcpConnection, APeerThatSendsNothingFailsTheReadAfterTheReadTimeOut) {
  Listener listener;
  TcpConnection connection({2000, 300, 2000});
  connection.Connect("127.0.0.1", listener.Port());
  listener.Accept();
  char byte = 0;
  const auto took = ExpectFailure([&] { connection.ReadExact(&byte, 1); }, "read: Connection timed out");
  EXPECT_GE(took.count(), 250);
  EXPECT_LT(took.count(), 3000);
  EXPECT_FALSE(connection.Connected());
}

TEST(TcpConnection, AbortFromAnotherThreadEndsAWaitAtOnce) {
  // Long time-outs: only the abort can end these waits within the test's bound.
  const struct {
    const char* name;
    bool silentPeer;
  } cases[] = {{"connect", true}, {"read", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener(c.silentPeer);
    TcpConnection connection({30000, 30000, 30000});
    if (!c.silentPeer) {
      connection.Connect("127.0.0.1", listener.Port());
      listener.Accept();
    }
    std::chrono::milliseconds took{};
    std::thread waiting([&] {
      took = ExpectFailure(
          [&] {
            if (c.silentPeer) {
              connection.Connect("127.0.0.1", listener.Port());
            } else {
              char byte = 0;
              connection.ReadExact(&byte, 1);
            }
          },
          "Operation canceled");
    });
    connection.Abort();
    waiting.join();
    EXPECT_LT(took.count(), 2000);
    EXPECT_TRUE(connection.Aborted());
    connection.ClearAbort();
    EXPECT_FALSE(connection.Aborted());
  }
}

TEST(TcpConnection, RefusedClosedAndOutOfRangeAreReportedWithTheirReason) {
  ClosedPort closed;
  const struct {
    int port;
    const char* reason;
  } cases[] = {{closed.Port(), "Connection refused"}, {0, "port out of range"}, {70000, "port out of range"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    TcpConnection connection({2000, 2000, 2000});
    ExpectFailure([&] { connection.Connect("127.0.0.1", c.port); }, c.reason);
    EXPECT_FALSE(connection.Connected());
  }
}

TEST(TcpConnection, APeerThatClosesFailsTheReadAndClosesTheConnection) {
  Listener listener;
  TcpConnection connection({2000, 2000, 2000});
  connection.Connect("127.0.0.1", listener.Port());
  ::shutdown(listener.Accept(), SHUT_RDWR);
  char bytes[8] = {};
  ExpectFailure([&] { connection.ReadExact(bytes, sizeof bytes); }, "closed by the peer");
  EXPECT_FALSE(connection.Connected());
  ExpectFailure([&] { connection.WriteAll("x", 1); }, "not connected");
}

TEST(TcpConnection, TheCallersCheckEndsAConnectAttempt) {
  Listener silent(true);
  TcpConnection connection({30000, 2000, 2000});
  int asked = 0;
  const auto took = ExpectFailure(
      [&] { connection.Connect("127.0.0.1", silent.Port(), [&] { return ++asked < 3; }); }, "Operation canceled");
  EXPECT_EQ(asked, 3);
  EXPECT_LT(took.count(), 2000);
}

TEST(TTcpClient, TellsWhetherTheFastPortAnsweredInTime) {
  Listener listener;
  Listener silent(true);
  TTcpClient client;
  EXPECT_TRUE(client.Connect("127.0.0.1", listener.Port(), 2000));
  EXPECT_TRUE(client.Connected());
  const auto start = Clock::now();
  EXPECT_FALSE(client.Connect("127.0.0.1", silent.Port(), 300));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace qep::test
