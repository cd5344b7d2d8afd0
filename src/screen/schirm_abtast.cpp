/*
 * Runs the presenting side's screen scan as a worker thread. Each Turn first applies a pending
 * pixel-format change and flow control, then decides whether to capture the monitor again, then
 * cuts and compares one strip, queues it if it changed, and moves on to the next strip. Captures
 * go into FullScreen under fullMutex_, which other threads read through CopyFullScreen. A capture
 * generation counter ensures each strip is cut and compared only once per capture, and a priority
 * request moves the scan to the strip under the pointer.
 */
#include "screen/schirm_abtast.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "screen/diff.h"
#include "support/errors.h"
#include "support/log.h"

namespace qep {

namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TSchirmAbtast::TSchirmAbtast(bool createSuspended, PixelFormat format, std::unique_ptr<ScreenCapture> capture,
                             std::unique_ptr<InputInjector> pointer, const ScannerTimings& timings)
    : WorkerThread(createSuspended),
      format_(format),
      wantedFormat_(format),
      timings_(timings),
      capture_(std::move(capture)),
      pointer_(std::move(pointer)),
      FullCaptureIntervalMs(timings.FullCaptureIntervalMs) {
  if (!capture_) throw SystemError("screen scanner without a screen");
  const ScreenRect screen = capture_->PrimaryScreen();
  // Width is capped at kMaxStripWidth and strip height at kMaxStripHeight; with six strips, a
  // 1080-row screen gives 180-row strips when that is below the cap.
  width_ = std::min(screen.width, kMaxStripWidth);
  height_ = screen.height;
  stripHeight_ = std::min(height_ / kStripCount, kMaxStripHeight);
  if (width_ <= 0 || stripHeight_ <= 0) throw SystemError("screen too small for the screen scanner");
  for (int k = 0; k < kStripCount; ++k) {
    StripTop[k] = k * stripHeight_;
    Strips[k] = StripImage(width_, stripHeight_, format_);
    SentStrips[k] = StripImage(width_, stripHeight_, format_);
  }
  SetPauseMs(timings_.TurnPauseMs);
}

TSchirmAbtast::~TSchirmAbtast() { StopAndJoin(); }

std::string_view TSchirmAbtast::LogCategory() const { return logcat::kLive; }

StripImage TSchirmAbtast::CopyFullScreen() const {
  std::lock_guard lock(fullMutex_);
  StripImage copy;
  if (FullScreen.empty()) return copy;
  ConvertXrgb32(FullScreen.data(), width_, height_, std::size_t(width_) * 4, format_, copy);
  return copy;
}

void TSchirmAbtast::AktSchirmVollst() {
  const Monitor monitor = capture_->MonitorOfWindow(OwnerWindow.load());
  CaptureRect = monitor.bounds;
  const FrameView frame = capture_->Capture(CaptureRect);
  // A failed capture empties FullScreen, so a later CutStrip raises too instead of cutting missing
  // pixels.
  if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0) {
    std::lock_guard lock(fullMutex_);
    FullScreen.clear();
    throw SystemError("noint Fehler in AktSchirmVollst");
  }
  std::lock_guard lock(fullMutex_);
  // What the monitor does not cover keeps its old content; what does not fit is cut off.
  if (FullScreen.empty()) FullScreen.assign(std::size_t(width_) * std::size_t(height_), 0);
  // Only the overlap of the frame and the picture is copied; frame.stride is in bytes and may be
  // longer than a row.
  const int w = std::min(frame.width, width_), h = std::min(frame.height, height_);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(frame.pixels) + std::size_t(y) * frame.stride;
    std::memcpy(&FullScreen[std::size_t(y) * std::size_t(width_)], row, std::size_t(w) * 4);
  }
  LastFullCapture = NowMs();
  // A new generation marks every strip as due to be cut again.
  ++captureGeneration_;
  ++captures_;
}

void TSchirmAbtast::CutStrip(int k) {
  std::lock_guard lock(fullMutex_);
  if (FullScreen.empty()) throw SystemError("noint Fehler im Bitmap neu erstellen für nächsten Durchlauf");
  ConvertXrgb32(&FullScreen[std::size_t(StripTop[k]) * std::size_t(width_)], width_, stripHeight_,
                std::size_t(width_) * 4, format_, Strips[k]);
  if (Strips[k].Empty()) throw SystemError("noint Fehler im Bitmap neu erstellen für nächsten Durchlauf");
  // Lets Turn skip this strip until the next capture.
  cutGeneration_[k] = captureGeneration_;
}

void TSchirmAbtast::RequestPriorityScan(bool requested) {
  if (requested) lastInputMs_ = NowMs();
  PriorityRequested = requested;
}

int TSchirmAbtast::StripOfRow(int y) const {
  if (y >= StripTop[kStripCount - 1]) return kStripCount - 1;
  for (int k = 0; k < kStripCount - 1; ++k) {
    if (StripTop[k] <= y && y <= StripTop[k + 1]) return k;
  }
  return -1;
}

void TSchirmAbtast::Queue(std::unique_ptr<MemoryStream> part) {
  if (OutputQueue != nullptr && part && part->Size() > 0) OutputQueue->Append(std::move(part));
}

void TSchirmAbtast::TakeWantedFormat() {
  const PixelFormat wanted = wantedFormat_.load();
  if (wanted == format_) return;
  {
    // Taken under the lock because CopyFullScreen reads format_ from other threads.
    std::lock_guard lock(fullMutex_);
    format_ = wanted;
  }
  for (int k = 0; k < kStripCount; ++k) {
    Strips[k] = StripImage(width_, stripHeight_, format_);
    SentStrips[k] = StripImage(width_, stripHeight_, format_);
  }
  // Zero generations force each strip to be cut anew in the new format.
  cutGeneration_.fill(0);
  // Parts in the old format need not reach the partner any more: the whole screen follows.
  if (OutputQueue != nullptr) OutputQueue->Clear();
  CurrentStrip = 0;
  PriorityStrip = -1;
  FullRefreshPending = true;
}

void TSchirmAbtast::Turn() {
  TakeWantedFormat();
  // Flow control: the partner does not keep up; start afresh with the whole screen.
  if (CurrentStrip == 0 && OutputQueue != nullptr && OutputQueue->Count() >= timings_.FlowControlLimit) {
    ++flowStops_;
    if (!SleepMs(timings_.FlowControlRestMs)) return;
    OutputQueue->Clear();
    FullRefreshPending = true;
    return;
  }

  // The fast cadence holds while the viewer is working with the screen: until a while
  // after the last click or key, however many turns that is.
  FullCaptureIntervalMs = NowMs() - lastInputMs_.load() < timings_.FastCadenceMs ? timings_.FastCaptureIntervalMs
                                                                                 : timings_.FullCaptureIntervalMs;

  if (FullRefreshPending) {
    AktSchirmVollst();
    std::array<std::unique_ptr<MemoryStream>, kStripCount> parts;
    for (int k = 0; k < kStripCount; ++k) {
      CutStrip(k);
      // SentStrips takes each strip before it is encoded, so later comparisons start from what
      // this refresh sends; all parts are encoded before any is queued.
      SentStrips[k] = Strips[k];
    }
    for (int k = 0; k < kStripCount; ++k) parts[k] = EncodeScreenPart(k, Strips[k], SentStrips[k], false);
    for (auto& part : parts) Queue(std::move(part));
    FullRefreshPending = false;
  }

  if (PriorityRequested.exchange(false)) {
    int px = 0, py = 0;
    if (pointer_) pointer_->PointerPosition(px, py);
    // Except for a typed key, the row two pixels above the pointer is used.
    if (PriorityMode != 1) py -= 2;
    PriorityStrip = StripOfRow(py);
  } else if (NowMs() - LastFullCapture >= FullCaptureIntervalMs.load()) {
    if (changes_) changes_->TakeChanged();  // this capture holds whatever was reported
    AktSchirmVollst();
  } else if (changes_ && NowMs() - LastFullCapture >= timings_.ChangeCaptureIntervalMs &&
             changes_->TakeChanged()) {
    // Something was drawn: capture now rather than at the next tick of the cadence. The
    // change is taken only when a capture may follow, so none is lost to the bound.
    AktSchirmVollst();
  }

  if (PriorityStrip >= 0) {
    StripChanged.fill(false);
    const int strip = PriorityStrip;
    PriorityStrip = -1;
    // Takes a fresh capture, and the strip is sent without the change test.
    AktSchirmVollst();
    CurrentStrip = strip;
    StripChanged[CurrentStrip] = true;
    CutStrip(CurrentStrip);
  } else {
    StripChanged[CurrentStrip] = false;
    // Strips already cut from the current capture were compared at that time and are skipped.
    if (cutGeneration_[CurrentStrip] != captureGeneration_) {
      CutStrip(CurrentStrip);
      StripChanged[CurrentStrip] = StripChangedTest(SentStrips[CurrentStrip], Strips[CurrentStrip]);
    }
  }

  if (StripChanged[CurrentStrip]) {
    Queue(EncodeScreenPart(CurrentStrip, Strips[CurrentStrip], SentStrips[CurrentStrip], true));
    // This becomes the baseline for the next comparison of this strip.
    SentStrips[CurrentStrip] = Strips[CurrentStrip];
  }

  CurrentStrip = (CurrentStrip + 1) % kStripCount;
  // On a slow link, the thread rests after each full round.
  if (CurrentStrip == 0 && LowBandwidth) SleepMs(timings_.LowBandwidthRestMs);
}

}  // namespace qep
