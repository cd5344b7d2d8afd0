// The screen-part channel against a scripted HTTP endpoint. The receiver's polling round:
// a status 0 without a payload ends the round, -1 ends it, a burst is drained in one
// round, a part without changes does not end it, and a relay server that does not answer
// costs a few requests per turn, not an endless loop. The sender: a queue refilled while
// a part is on its way loses nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "channels/screen_part_channel.h"
#include "crypto/crypt_rijndael.h"
#include "relay_fixture.h"
#include "test_endpoint.h"

namespace qep {
namespace {

using namespace std::chrono_literals;

std::string Status(std::int32_t status, const std::string& rest = {}) {
  MemoryStream s;
  s.WriteInt32LE(status);
  s.Write(rest);
  return s.ToString();
}

std::string Part(int strip) {
  StripImage image(32, 8, PixelFormat::Palette8);
  return EncryptStreamCopy(*EncodeScreenPart(strip, image, image, false))->ToString();
}

class ReceiverRound : public ::testing::Test {
 protected:
  void Start(test::TestEndpoint& endpoint) {
    get_ = std::make_unique<TSchirmTeilGet>(true);
    test::SetUpHttpChannel(*get_, endpoint.PortText(), "abc", 1, 5);
    get_->SetStripHeight(8);
  }
  std::unique_ptr<TSchirmTeilGet> get_;
};

TEST_F(ReceiverRound, EmptyPartEndsTheRoundAndMinusOneEndsIt) {
  std::atomic<int> calls{0};
  test::TestEndpoint endpoint([&](const test::RecordedRequest&) {
    const int n = calls++;
    if (n == 0) return test::Reply(200, Status(0));  // no payload: inflating fails, the round ends
    if (n == 1) return test::Reply(200, Status(0, Part(1)));
    if (n == 2) return test::Reply(200, Status(7));  // another value: ask again at once
    if (n == 3) return test::Reply(200, Status(0, Part(2)));
    return test::Reply(200, Status(-1));
  });
  Start(endpoint);
  get_->Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return get_->PartsPainted() == 2; }, 5s));
  ASSERT_TRUE(test::WaitUntil([&] { return calls.load() >= 6; }, 5s));
  get_->Pause();
  get_->WaitUntilIdle(5000);
  EXPECT_FALSE(get_->StripCopy(1).Empty());
  EXPECT_FALSE(get_->StripCopy(2).Empty());
  for (const auto& request : endpoint.Requests())
    EXPECT_EQ(request.target.rfind("/abc/44/", 0), 0u) << request.target;
}

// A click makes the scanner send the strip under the pointer even when it did not
// change: a difference without records. That part is dropped, but the parts behind it
// are still drained in the same round rather than a turn later.
TEST_F(ReceiverRound, PartWithoutChangesDoesNotEndTheRound) {
  const StripImage image(32, 8, PixelFormat::Palette8);
  const std::string unchanged = EncryptStreamCopy(*EncodeScreenPart(1, image, image, true))->ToString();
  std::atomic<int> calls{0};
  std::atomic<std::uint64_t> turnOfLastPart{0};
  test::TestEndpoint endpoint([&](const test::RecordedRequest&) {
    const int n = calls++;
    if (n == 0) return test::Reply(200, Status(0, Part(1)));
    if (n == 1) return test::Reply(200, Status(0, unchanged));
    if (n == 2) {
      turnOfLastPart = get_->Turns();
      return test::Reply(200, Status(0, Part(2)));
    }
    return test::Reply(200, Status(-1));
  });
  Start(endpoint);
  get_->SetPauseMs(200);
  get_->Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return get_->PartsPainted() == 2; }, 5s));
  get_->Pause();
  get_->WaitUntilIdle(5000);
  EXPECT_EQ(turnOfLastPart.load(), 1u) << "the part after the unchanged strip waited for another round";
  EXPECT_FALSE(get_->StripCopy(2).Empty());
}

TEST_F(ReceiverRound, ServerThatFailsCostsAFewRequestsPerTurn) {
  test::TestEndpoint endpoint([](const test::RecordedRequest&) { return test::Reply(503, "full"); });
  Start(endpoint);
  get_->SetPauseMs(200);
  get_->Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return get_->Turns() >= 2; }, 5s));
  get_->Pause();
  get_->WaitUntilIdle(5000);
  const auto turns = get_->Turns();
  EXPECT_GE(turns, 2u);
  EXPECT_LE(endpoint.Requests().size(), turns * std::size_t(TSchirmTeilGet::kMaxEmptyRetries + 1));
}

// Flow control may throw the queue away and fill it with the whole screen again while a
// part is on its way. The sender then removes the part it sent, not the new strip 0 that
// has become the oldest, so every strip of the refresh reaches the partner.
TEST(SenderRace, RefillDuringASendLosesNoPartOfTheRefresh) {
  TPartQueue queue;
  auto part = [](const std::string& text) { return std::make_unique<MemoryStream>(std::string_view(text)); };
  queue.Append(part("stale"));
  std::mutex mutex;
  std::vector<std::string> arrived;
  test::TestEndpoint endpoint([&](const test::RecordedRequest& request) {
    const std::string plain = DecryptStreamCopy(MemoryStream(std::string_view(request.body)))->ToString();
    std::lock_guard lock(mutex);
    arrived.push_back(plain);
    if (arrived.size() == 1) {
      // The scanner's flow control, while the first part is being sent.
      queue.Clear();
      for (int k = 0; k < kStripCount; ++k) queue.Append(part("strip " + std::to_string(k)));
    }
    return test::Reply(200, "");
  });
  TSchirmTeilPut put(true);
  test::SetUpHttpChannel(put, endpoint.PortText(), "abc", 1, 1);
  put.SetQueue(&queue);
  put.Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return put.PartsSent() >= 1 && queue.Count() == 0; }, 5s));
  put.Pause();
  ASSERT_TRUE(put.WaitUntilIdle(5000));
  std::lock_guard lock(mutex);
  EXPECT_EQ(arrived,
            (std::vector<std::string>{"stale", "strip 0", "strip 1", "strip 2", "strip 3", "strip 4", "strip 5"}));
}

TEST(PartQueue, RemovesByNumberAndIgnoresANumberNoLongerQueued) {
  TPartQueue queue;
  queue.Append(std::make_unique<MemoryStream>(std::string_view("a")));
  queue.Append(nullptr);
  queue.Append(std::make_unique<MemoryStream>());
  EXPECT_EQ(queue.Count(), 1u);
  const TPartQueue::Entry a = queue.PeekOldest();
  ASSERT_TRUE(a.part);
  EXPECT_EQ(a.part->View(), "a");
  queue.Clear();
  queue.Append(std::make_unique<MemoryStream>(std::string_view("b")));
  queue.Remove(a.id);
  ASSERT_EQ(queue.Count(), 1u);
  const TPartQueue::Entry b = queue.PeekOldest();
  EXPECT_EQ(b.part->View(), "b");
  EXPECT_NE(b.id, a.id);
  queue.Remove(b.id);
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_FALSE(queue.PeekOldest().part);
}

}  // namespace
}  // namespace qep
