// ScreenChangeSource: tells the screen scanner that something was drawn on the screen
// since it last asked, so a change is captured at once instead of at the next tick of the
// capture cadence. The scanner still bounds how often it captures; the source only says
// whether there is anything to capture. Made for one thread (the scanner's), which polls
// it between turns: TakeChanged never blocks.
#pragma once

#include <atomic>

namespace qep {

class ScreenChangeSource {
 public:
  virtual ~ScreenChangeSource() = default;
  // True when the screen changed since the previous call (or since the source was made).
  virtual bool TakeChanged() = 0;
};

// For tests: changes are marked by hand, from any thread.
class MemoryScreenChanges final : public ScreenChangeSource {
 public:
  void Mark() { changed_ = true; }
  bool TakeChanged() override { return changed_.exchange(false); }

 private:
  std::atomic<bool> changed_{false};
};

}  // namespace qep
