// The fetch loops against a server that answers at once instead of holding an empty
// fetch: the loop rests longer after each quick empty answer in a row, so it never spins,
// and asks again at once as soon as an answer brings something.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "channels/pointer_channel.h"
#include "protocol/records.h"
#include "relay_fixture.h"
#include "test_endpoint.h"

namespace qep {
namespace {

using namespace std::chrono_literals;

TEST(FetchPacing, QuickEmptyAnswersAreFollowedByGrowingRestsUntilAnAnswerBringsSomething) {
  std::atomic<bool> bring{false};
  test::TestEndpoint endpoint([&](const test::RecordedRequest&) {
    return test::Reply(200, bring.load() ? protocol::BuildPointerRecord({12, 34}) : std::string());
  });
  TMausGet get(true, nullptr);
  test::SetUpHttpChannel(get, endpoint.PortText(), "abc", 1, 1);
  const auto start = std::chrono::steady_clock::now();
  get.Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return get.QuickEmptyAnswers() >= 7; }, 15s));
  // Rests of 10, 20, 40, 80, 160 and 250 ms at least came between the first seven answers;
  // a loop that spins would have asked hundreds of times in that while.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 560ms);
  // Every request but the one under way was such an answer: nothing asked in between.
  const auto answers = static_cast<std::size_t>(get.QuickEmptyAnswers());
  EXPECT_LE(endpoint.Requests().size(), answers + 2);
  bring = true;
  // The record resets the rests.
  EXPECT_TRUE(test::WaitUntil([&] { return get.QuickEmptyAnswers() == 0; }, 15s));
  get.StopAndJoin();
}

}  // namespace
}  // namespace qep
