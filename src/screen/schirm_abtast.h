// TSchirmAbtast, the screen scanner of the presenting side. Its thread copies the monitor
// that holds the console's window into a full-screen picture at a slow cadence (every
// 1500 ms, every 500 ms until 10 s after the last click or key arrived), cuts it into six
// horizontal strips, compares each strip with what the partner last received, and puts
// every changed strip, encoded as a screen part, into the part queue. A click or key asks
// for the strip under the pointer at once, and so does a change the window system reports
// (at most every 20 ms), so drawing reaches the partner without waiting for the cadence.
// When the partner cannot keep up (18 parts
// waiting when a round starts) the queue is thrown away and, after a rest, the whole
// screen is sent again.
//
// The scanner is a worker thread of its own, not a channel: it talks to no relay server.
// The scanner's thread captures through its own capture object (its own connection to
// the window system), so nothing is handed to the UI thread. The geometry (primary screen
// W x H, strips W x H div 6) is fixed for the life of the object; the pixel format can be
// changed while it runs (the viewer's choice of colour depth), which sends the whole
// screen again in the new format.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/services/input_injector.h"
#include "platform/services/screen_capture.h"
#include "platform/services/screen_changes.h"
#include "screen/part_queue.h"
#include "screen/screen_part.h"
#include "screen/strip_image.h"
#include "support/worker_thread.h"

namespace qep {

// Intervals of the scanner; the defaults are the product's, tests shorten them.
struct ScannerTimings {
  int TurnPauseMs = 1;
  int FullCaptureIntervalMs = 1500;
  int FastCaptureIntervalMs = 500;
  int FlowControlRestMs = 5000;
  int LowBandwidthRestMs = 5000;
  std::size_t FlowControlLimit = 18;
  // How long the fast cadence lasts after the viewer's last click or key. Counted in time,
  // not in turns: a turn takes about a millisecond, so whatever a click causes a little
  // later (a menu opening, a program's answer) would otherwise wait for the slow cadence.
  int FastCadenceMs = 10000;
  // With a change source: the least time between two captures that a reported change
  // starts, so a change is captured at once but drawing without pause costs no more.
  int ChangeCaptureIntervalMs = 20;
};

class TSchirmAbtast final : public WorkerThread, public PriorityScanTarget {
 public:
  // `capture` and `pointer` (which reads the pointer's row for priority scans; may be
  // null) are used on the scanner's thread only once it runs. Raises SystemError when
  // the screen is too small to be cut into strips.
  TSchirmAbtast(bool createSuspended, PixelFormat format, std::unique_ptr<ScreenCapture> capture,
                std::unique_ptr<InputInjector> pointer, const ScannerTimings& timings = {});
  ~TSchirmAbtast() override;
  const char* ClassName() const override { return "TSchirmAbtast"; }

  void SetOutputQueue(TPartQueue* queue) { OutputQueue = queue; }
  // Before the first resume; without one (null) the scanner captures at its cadence only.
  void SetChangeSource(std::unique_ptr<ScreenChangeSource> changes) { changes_ = std::move(changes); }
  void SetOwnerWindow(WindowId window) { OwnerWindow = window; }
  void SetFullRefresh(bool pending) { FullRefreshPending = pending; }
  void RequestFullRefresh() { FullRefreshPending = true; }
  void SetPriorityMode(int mode) override { PriorityMode = std::uint8_t(mode); }
  // Also restarts the fast cadence: it is counted from the moment the input arrived.
  void RequestPriorityScan(bool requested) override;

  // A copy of the last full capture in the scanner's pixel format (empty before the
  // first capture). Any thread.
  StripImage CopyFullScreen() const;
  // Captures the monitor of the owner window into the full-screen picture.
  void AktSchirmVollst();

  // Strip of a screen row for priority scans: a row on a border belongs to the upper
  // strip; -1 above the screen.
  int StripOfRow(int y) const;

  int StripWidth() const { return width_; }
  int StripHeight() const { return stripHeight_; }
  int ScreenHeight() const { return height_; }
  // The format of the strips from the next turn on. A change drops the parts still queued
  // (they are in the old format) and sends every strip whole. Any thread.
  void SetPixelFormat(PixelFormat format) { wantedFormat_ = format; }
  PixelFormat Format() const { return wantedFormat_.load(); }
  int FullCaptureInterval() const { return FullCaptureIntervalMs.load(); }
  std::uint64_t Captures() const { return captures_.load(); }
  std::uint64_t FlowControlStops() const { return flowStops_.load(); }

  std::atomic<bool> LowBandwidth{false};

 protected:
  void Turn() override;
  std::string_view LogCategory() const override;

 private:
  void CutStrip(int k);
  void Queue(std::unique_ptr<MemoryStream> part);
  void TakeWantedFormat();

  PixelFormat format_;  // the scanner's thread's; changed under fullMutex_
  std::atomic<PixelFormat> wantedFormat_;
  const ScannerTimings timings_;
  std::unique_ptr<ScreenCapture> capture_;
  std::unique_ptr<InputInjector> pointer_;
  std::unique_ptr<ScreenChangeSource> changes_;
  int width_ = 0, height_ = 0, stripHeight_ = 0;

  std::atomic<bool> FullRefreshPending{true};
  mutable std::mutex fullMutex_;
  std::vector<std::uint32_t> FullScreen;  // W x H, 0x00RRGGBB, kept in full colour
  std::int64_t LastFullCapture = 0;       // steady-clock milliseconds
  std::array<StripImage, kStripCount> Strips;
  std::array<StripImage, kStripCount> SentStrips;
  std::array<int, kStripCount> StripTop{};
  TPartQueue* OutputQueue = nullptr;
  std::array<bool, kStripCount> StripChanged{};
  int CurrentStrip = 0;
  int PriorityStrip = -1;
  std::atomic<bool> PriorityRequested{false};
  std::atomic<int> FullCaptureIntervalMs;
  // Steady-clock milliseconds of the last click or key; far in the past before the first.
  std::atomic<std::int64_t> lastInputMs_{INT64_MIN / 2};
  std::atomic<std::uint8_t> PriorityMode{0};
  std::atomic<WindowId> OwnerWindow{0};
  ScreenRect CaptureRect;

  // Which capture each strip was last cut from: a strip already compared against the
  // current capture cannot have changed, so it is not cut and compared again.
  std::uint64_t captureGeneration_ = 0;
  std::array<std::uint64_t, kStripCount> cutGeneration_{};
  std::atomic<std::uint64_t> captures_{0};
  std::atomic<std::uint64_t> flowStops_{0};
};

}  // namespace qep
