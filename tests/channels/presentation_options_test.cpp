// The presentation options as the partner receives them: the colour depth and the
// low-bandwidth rest change what the screen scanner sends, measured on the parts it queues.
#include <gtest/gtest.h>

#include "platform/services/memory_platform.h"
#include "screen/part_queue.h"
#include "screen/schirm_abtast.h"
#include "screen/screen_part.h"
#include "wait.h"

namespace qep {
namespace {

using namespace std::chrono_literals;

// A screen whose every capture shows new content: a pattern of many colours that shifts.
class ChangingCapture final : public ScreenCapture {
 public:
  ChangingCapture(int width, int height) : screen_(width, height), width_(width), height_(height) { Paint(); }
  std::vector<Monitor> Monitors() override { return screen_.Monitors(); }
  ScreenRect PrimaryScreen() override { return screen_.PrimaryScreen(); }
  ScreenRect WindowBounds(WindowId window) override { return screen_.WindowBounds(window); }
  FrameView Capture(const ScreenRect& area) override {
    Paint();
    return screen_.Capture(area);
  }
  FrameView CaptureWithout(WindowId window) override {
    Paint();
    return screen_.CaptureWithout(window);
  }

 private:
  void Paint() {
    ++round_;
    for (int y = 0; y < height_; y += 8) {
      for (int x = 0; x < width_; x += 8) {
        const auto seed = static_cast<std::uint32_t>(x * 7919 + y * 104729 + round_ * 31);
        screen_.Fill({x, y, 8, 8}, (seed * 2654435761u) & 0xFFFFFF);
      }
    }
  }
  MemoryScreenCapture screen_;
  int width_, height_;
  int round_ = 0;
};

ScannerTimings Quick() {
  ScannerTimings t;
  t.FullCaptureIntervalMs = 20;
  t.FastCaptureIntervalMs = 10;
  t.FlowControlRestMs = 20;
  t.LowBandwidthRestMs = 60000;  // once resting, the scanner sends nothing more in this test
  return t;
}

std::size_t FirstRoundBytes(PixelFormat format) {
  TPartQueue queue;
  TSchirmAbtast scanner(true, format, std::make_unique<ChangingCapture>(320, 240), nullptr, Quick());
  scanner.SetOutputQueue(&queue);
  scanner.RequestFullRefresh();
  scanner.Resume();
  EXPECT_TRUE(test::WaitUntil([&] { return queue.Count() >= 6; }, 30s));
  scanner.Pause();
  EXPECT_TRUE(scanner.WaitUntilIdle(5000));
  std::size_t bytes = 0;
  for (int k = 0; k < 6 && queue.Count() > 0; ++k) {
    bytes += queue.CopyOldest()->Bytes().size();
    queue.RemoveOldest();
  }
  return bytes;
}

TEST(PresentationOptions, TrueColourSendsMoreBytesThan256Colours) {
  const std::size_t palette = FirstRoundBytes(PixelFormat::Palette8);
  const std::size_t trueColour = FirstRoundBytes(PixelFormat::Rgb565);
  RecordProperty("palette8_bytes", std::to_string(palette));
  RecordProperty("rgb565_bytes", std::to_string(trueColour));
  EXPECT_GT(palette, 0u);
  EXPECT_GT(trueColour, palette + palette / 4) << "256 colours " << palette << ", True Color " << trueColour;
}

TEST(PresentationOptions, LowBandwidthRestsAfterEachRoundWhileTheScreenKeepsChanging) {
  TPartQueue normalQueue, restingQueue;
  TSchirmAbtast normal(true, PixelFormat::Palette8, std::make_unique<ChangingCapture>(320, 240), nullptr, Quick());
  TSchirmAbtast resting(true, PixelFormat::Palette8, std::make_unique<ChangingCapture>(320, 240), nullptr,
                        Quick());
  normal.SetOutputQueue(&normalQueue);
  resting.SetOutputQueue(&restingQueue);
  resting.LowBandwidth = true;  // what the menu entry sets on a running scanner
  normal.Resume();
  resting.Resume();
  // The normal scanner sends round after round of the changing screen (what it sent is
  // taken away, as the sender would) ...
  std::size_t normalSent = 0;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        for (; normalQueue.Count() > 0; ++normalSent) normalQueue.RemoveOldest();
        return normalSent >= 36;
      },
      30s));
  // ... while the resting one has sent the whole screen and one round, and waits.
  EXPECT_GE(restingQueue.Count(), 6u);
  EXPECT_LE(restingQueue.Count(), 12u);
  normal.Pause();
  EXPECT_TRUE(normal.WaitUntilIdle(5000));
}

// The strip a stored part gives when applied whole; an empty strip for anything else.
StripImage WholeStripOf(const MemoryStream& stored) {
  StripImage strip;
  const auto part = DecodeStoredScreenPart(stored.Bytes());
  if (part && part->type == kPartWholeStrip) ApplyScreenPart(*part, strip);
  return strip;
}

// The viewer chooses another depth while the scanner runs: what was queued in the old
// format goes, and the whole screen follows in the new one, strip by strip.
TEST(PresentationOptions, ARunningScannerSendsTheWholeScreenAgainInTheNewDepth) {
  auto capture = std::make_unique<MemoryScreenCapture>(320, 240);
  capture->Fill({0, 0, 320, 240}, 0x3060A0);
  capture->Fill({40, 60, 100, 100}, 0xE0C020);
  TPartQueue queue;
  TSchirmAbtast scanner(true, PixelFormat::Palette8, std::move(capture), nullptr, Quick());
  scanner.SetOutputQueue(&queue);
  scanner.Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return queue.Count() >= 6; }, 30s));
  ASSERT_EQ(WholeStripOf(*queue.CopyOldest()).Format(), PixelFormat::Palette8);

  scanner.SetPixelFormat(PixelFormat::Rgb565);
  EXPECT_EQ(scanner.Format(), PixelFormat::Rgb565);
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        const auto oldest = queue.CopyOldest();
        return queue.Count() >= 6 && oldest && WholeStripOf(*oldest).Format() == PixelFormat::Rgb565;
      },
      30s));
  scanner.Pause();
  ASSERT_TRUE(scanner.WaitUntilIdle(5000));
  // The screen did not change: the six whole strips in the new depth are all there is.
  ASSERT_EQ(queue.Count(), 6u);
  for (int k = 0; k < kStripCount; ++k) {
    const auto part = DecodeStoredScreenPart(queue.CopyOldest()->Bytes());
    ASSERT_TRUE(part);
    EXPECT_EQ(part->strip, k);
    const StripImage strip = WholeStripOf(*queue.CopyOldest());
    EXPECT_EQ(strip.Format(), PixelFormat::Rgb565) << k;
    EXPECT_EQ(strip.Width(), 320) << k;
    queue.RemoveOldest();
  }
  EXPECT_EQ(scanner.CopyFullScreen().Format(), PixelFormat::Rgb565);
}

}  // namespace
}  // namespace qep
