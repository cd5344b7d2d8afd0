// The screen-part receiver's polling round against a scripted HTTP endpoint: a status 0
// without a payload ends the round, -1 ends it, a burst is drained in one round, and a
// relay server that does not answer costs a few requests per turn, not an endless loop.
#include <gtest/gtest.h>

#include <atomic>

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
  for (const auto& request : endpoint.Requests()) EXPECT_EQ(request.target.rfind("/abc/44/", 0), 0u) << request.target;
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

}  // namespace
}  // namespace qep
