// The fast channel's client on the console's TCP connector: its failures name the fast
// channel, an abort ends a wait at once, and the next turn's Connect() works again; a
// channel thread waiting on a silent fast port is joined at once when it is stopped.
#include "channels/fast_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "channels/thread_komm_basis.h"
#include "protocol/commands.h"
#include "protocol/fast_framing.h"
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

// A channel whose every turn fetches a payload over the fast channel.
class FetchingChannel final : public TThreadKommBasis {
 public:
  FetchingChannel() : TThreadKommBasis(true) { SetPauseMs(1); }
  ~FetchingChannel() override { StopAndJoin(); }
  const char* ClassName() const override { return "FetchingChannel"; }

 protected:
  void Turn() override {
    MemoryStream out;
    FetchPayload(protocol::Channel::Clicks, out);
  }
};

TEST(FastChannelThread, StoppingAThreadThatWaitsOnASilentFastPortDoesNotWaitForTheReadTimeOut) {
  Listener silent;
  FetchingChannel channel;
  SessionEndpoint endpoint = RelayAt("127.0.0.1", "0");
  endpoint.FastPort = std::to_string(silent.Port());
  endpoint.SessionNumber = 1234;
  endpoint.SessionId = std::string(32, 'c');
  channel.Setup(endpoint, true, 30000);
  channel.Resume();
  // The attach record and the fetch request have arrived: the thread now waits for the answer.
  const std::string request = protocol::BuildFastAttach(1234, endpoint.SessionId) +
                              protocol::BuildFastFetch(protocol::Channel::Clicks, 1234);
  const int peer = silent.Accept();
  pollfd pending{peer, POLLIN, 0};
  ASSERT_EQ(::poll(&pending, 1, 5000), 1);
  std::string seen(request.size(), '\0');
  ASSERT_EQ(::recv(peer, seen.data(), seen.size(), MSG_WAITALL), static_cast<ssize_t>(seen.size()));
  EXPECT_EQ(seen, request);

  const auto start = std::chrono::steady_clock::now();
  channel.StopAndJoin();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace qep::test
