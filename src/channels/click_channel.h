// The click channel. The partner view turns button events into one-digit click codes in
// the click list; TMausKlickPut sends everything in the list as one line batch, and keeps
// a batch whose send failed for the next turn.
// TMausKlickGet replays a batch as button events at the
// pointer's position, refuses it while the pointer is over the presenting console's own
// window (showing the unavailable cursor for two seconds), and asks the screen scanner
// to look at the strip under the pointer after a release and while a button is held.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channels/live_context.h"
#include "channels/live_queues.h"
#include "channels/thread_komm_basis.h"
#include "platform/services/input_injector.h"

namespace qep {

// Click codes of the view.
namespace click {
inline constexpr int kRightDown = 1, kRightUp = 2, kLeftDown = 3, kLeftUp = 4, kCtrlLeftDown = 5, kCtrlLeftUp = 6;
inline constexpr int kDoubleClick = 7, kShiftLeftDown = 8, kShiftLeftUp = 9;
}  // namespace click

// A batch of text lines (protocol/records.h) in a stream, as the channel threads send it.
MemoryStream BuildLineBatch(const std::vector<std::string>& lines);

// A failed send of a click or key batch must not lose it: a lost release leaves a button
// pressed on the partner. `send` is tried once; when it raises or gives false the lines go
// back to the front of the list, ahead of what was added meanwhile, and the next turn
// sends them again. Returns whether the batch went.
bool SendOrPutBack(TLineQueue& list, std::vector<std::string>& lines, const std::function<bool()>& send);
// The pause after a failed send before the batch is tried again.
inline constexpr int kResendPauseMs = 100;

struct GuardRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  // Edges included; a rectangle that was never set (empty) guards nothing, so a pointer
  // resting in the screen's corner is not mistaken for one over the console's window.
  bool Contains(Point p) const {
    if (right <= left || bottom <= top) return false;
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
};

class TMausKlickPut final : public TThreadKommBasis {
 public:
  explicit TMausKlickPut(bool createSuspended);
  ~TMausKlickPut() override;
  const char* ClassName() const override { return "TMausKlickPut"; }
  void SetClickList(TLineQueue* list) { ClickList = list; }
  // Sends that failed and kept their batch for the next turn.
  std::uint64_t BatchesKept() const { return batchesKept_.load(); }

 protected:
  void Turn() override;

 private:
  TLineQueue* ClickList = nullptr;
  std::atomic<std::uint64_t> batchesKept_{0};
};

class TMausKlickGet final : public TThreadKommBasis {
 public:
  TMausKlickGet(bool createSuspended, std::unique_ptr<InputInjector> injector);
  ~TMausKlickGet() override;
  const char* ClassName() const override { return "TMausKlickGet"; }

  void SetContext(TLiveContext* context) { Context = context; }
  void SetGuardRect(const GuardRect& rect);
  void SetBlocked(bool blocked) { Blocked = blocked; }
  // How long the refusal cursor shows (2000 ms; tests shorten it).
  void SetRefusalMs(int ms) { refusalMs_ = ms; }

  // The turn after fetching: replays (or refuses) a batch and asks for priority scans.
  void HandleBatch(const MemoryStream& payload);
  void ReplayClicks();
  bool ButtonHeld() const { return buttonHeld_; }

 protected:
  void Turn() override;

 private:
  std::vector<std::string> Received;
  bool buttonHeld_ = false;
  bool Released = false;
  std::atomic<bool> Blocked{false};
  mutable std::mutex guardMutex_;
  GuardRect guard_;
  TLiveContext* Context = nullptr;
  std::unique_ptr<InputInjector> injector_;
  int refusalMs_ = 2000;
};

}  // namespace qep
