// TDirectBridge on its own: pushed screen parts are held (in order, bounded) until the
// viewing side's receivers are attached and go to them before the next pushed record; a
// strip height that arrived meanwhile reaches the receiver too; once attached, records
// pass straight through. Within the live channels, a paused viewing side holds again and
// its next start hands on what came meanwhile without waiting for a further record.
#include "channels/direct_bridge.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "channels/live_channels.h"
#include "wait.h"

#include "crypto/crypt_rijndael.h"
#include "screen/screen_part.h"
#include "screen/strip_image.h"

namespace qep {
namespace {

// One stored screen part (enciphered, as it travels) of a strip of one colour.
std::string Part(int strip, std::uint32_t colour) {
  const int w = 32, h = 8;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w * h), colour);
  StripImage image;
  ConvertXrgb32(pixels.data(), w, h, static_cast<std::size_t>(w) * 4, PixelFormat::Rgb565, image);
  const auto plain = EncodeScreenPart(strip, image, StripImage(), false);
  return EncryptStreamCopy(*plain)->ToString();
}

TEST(DirectBridgeTest, PartsPushedBeforeTheViewerStartsAreHeldAndHandedOnInOrder) {
  TDirectBridge bridge;
  TSchirmTeilGet get(true);
  get.SetDirectMode(true);
  bridge.SetPartnerStripHeight(8);
  bridge.ReceivePart(Part(0, 0x00FF0000));
  bridge.ReceivePart(Part(1, 0x0000FF00));
  EXPECT_EQ(bridge.Held(), 2u);
  EXPECT_EQ(get.PartsPainted(), 0u);

  bridge.Attach(&get, nullptr);
  EXPECT_EQ(get.PartsPainted(), 0u);  // nothing is handed on from the attaching thread
  bridge.ReceivePart(Part(2, 0x000000FF));
  EXPECT_EQ(bridge.Held(), 0u);
  EXPECT_EQ(get.PartsPainted(), 3u);
  EXPECT_FALSE(get.StripCopy(0).Empty());
  EXPECT_FALSE(get.StripCopy(1).Empty());
  EXPECT_FALSE(get.StripCopy(2).Empty());
}

TEST(DirectBridgeTest, HoldingIsBoundedAndTheOldestGiveWay) {
  TDirectBridge bridge;
  const std::string part = Part(0, 0x00123456);
  for (std::size_t i = 0; i < TDirectBridge::kMaxHeldRecords + 40; ++i) bridge.ReceivePart(part);
  EXPECT_EQ(bridge.Held(), TDirectBridge::kMaxHeldRecords);
  // A record larger than everything that may be held is not kept at all.
  bridge.ReceivePart(std::string(TDirectBridge::kMaxHeldBytes + 1, 'x'));
  EXPECT_LE(bridge.Held(), TDirectBridge::kMaxHeldRecords);
}

TEST(DirectBridgeTest, AReceiverThatCannotTakeAHeldPartDoesNotStopTheOthers) {
  TDirectBridge bridge;
  TSchirmTeilGet get(true);
  get.SetDirectMode(true);
  get.SetStripHeight(8);
  bridge.ReceivePart("not a screen part");
  bridge.ReceivePart(Part(4, 0x00FFFFFF));
  bridge.Attach(&get, nullptr);
  bridge.ReceivePart(Part(5, 0x00000000));
  EXPECT_EQ(get.PartsPainted(), 2u);
  EXPECT_EQ(bridge.Held(), 0u);
}

class CountingView : public PartnerViewTarget {
 public:
  void PaintStrip(int strip, int, const StripImage&) override {
    std::lock_guard lock(mutex_);
    strips_.push_back(strip);
  }
  void SetCursorShape(const ArgbPicture&) override {}
  void MoveCursorLayer(double, double, double, double) override {}
  std::vector<int> Strips() const {
    std::lock_guard lock(mutex_);
    return strips_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> strips_;
};

// After a direction switch the viewing side starts with a fresh, empty picture: what the
// new presenter pushed before that start (its complete first screen) must be painted after
// it, not into the picture that the start replaces.
TEST(DirectBridgeTest, PartsPushedWhileTheViewingSideIsPausedArePaintedAtItsNextStart) {
  using namespace std::chrono_literals;
  CountingView view;
  TLiveChannels channels(LivePlatform{}, &view);
  LiveSessionParams params;
  params.DirectMode = true;
  params.PartnerWidth = 32;
  params.PartnerStripHeight = 8;
  channels.StartViewer(params);
  channels.DirectTarget().ReceivePart(Part(0, 0x00FF0000));
  ASSERT_EQ(view.Strips(), std::vector<int>{0});

  channels.Pause(false);
  channels.DirectTarget().ReceivePart(Part(1, 0x0000FF00));
  channels.DirectTarget().ReceivePart(Part(2, 0x000000FF));
  EXPECT_EQ(view.Strips(), std::vector<int>{0}) << "painted while the viewing side was paused";

  channels.StartViewer(params);
  EXPECT_TRUE(test::WaitUntil([&] { return view.Strips().size() == 3; }, 10s))
      << "the held parts were not handed on at the start";
  EXPECT_EQ(view.Strips(), (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace qep
