// The fast channel's client on the console's TCP connector: its failures name the fast
// channel, an abort ends a wait at once, and the next turn's Connect() works again.
#include "channels/fast_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "tcp_test_peers.h"

namespace qep::test {
namespace {

TEST(FastClient, FailuresNameTheFastChannelAndAReconnectForgetsAnAbort) {
  ClosedPort closed;
  FastClient refused("127.0.0.1", closed.Port(), 2000, 2000);
  ExpectFailure([&] { refused.Connect(); }, "fast channel connect to 127.0.0.1:");

  Listener listener;
  FastClient fast("127.0.0.1", listener.Port(), 30000, 2000);
  fast.Connect();
  listener.Accept();
  fast.Abort();
  ExpectFailure([&] { fast.ReadInt32BE(); }, "fast channel read: Operation canceled");
  // The channel thread's next turn connects again and works as before.
  fast.Connect();
  const int peer = listener.Accept();
  fast.WriteInt32BE(0x01020304);
  unsigned char seen[4] = {};
  ASSERT_EQ(::recv(peer, seen, 4, MSG_WAITALL), 4);
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[3], 4);
}

}  // namespace
}  // namespace qep::test
