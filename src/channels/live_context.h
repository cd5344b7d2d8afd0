// What the live channels share with the window side of the console, without knowing any
// widget: the geometry of the partner view as the UI thread last published it (the
// pointer sender maps the local pointer with it), the left edge of the monitor that holds
// the presenting console's window, the screen scanner's priority requests, the refusal
// cursor of the click guard, and the target into which the viewing side's receivers
// paint strips and the partner's cursor. Every member is safe to use from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "screen/cursor_picture.h"
#include "screen/part_queue.h"
#include "screen/strip_image.h"

namespace qep {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// The view as the UI thread shows it, in screen coordinates of the local desktop.
struct ViewGeometry {
  bool valid = false;
  int windowLeft = 0, windowTop = 0, windowWidth = 0, windowHeight = 0;  // the main window
  bool minimised = false;
  bool foreground = false;
  int originX = 0, originY = 0;  // the scroll box's top-left corner on the screen
  int scrollX = 0, scrollY = 0;  // scroll positions
  bool scaled = false;
  int displayRight = 0, displayBottom = 0;  // right and bottom edge of the displayed picture
};

// The partner position under the local screen point (x, y), or nothing when the point is
// outside the main window, the console is minimised or not in the foreground, or a
// stretched view has no picture yet. PW and PSH are the partner's width and strip height.
std::optional<Point> MapToPartner(const ViewGeometry& view, int x, int y, int partnerWidth,
                                  int partnerStripHeight);

// Where the viewing side's receivers deliver: called from receiver threads (or from a
// connection thread of the direct listener); implementations hand the work to their UI
// thread themselves.
class PartnerViewTarget {
 public:
  virtual ~PartnerViewTarget() = default;
  // Strip `strip` of the partner's screen, to be drawn with its top-left corner at
  // (0, top) of the view's picture.
  virtual void PaintStrip(int strip, int top, const StripImage& image) = 0;
  // A new picture for the cursor layer (transparent where the cursor is).
  virtual void SetCursorShape(const ArgbPicture& picture) = 0;
  // The cursor layer's place in picture coordinates.
  virtual void MoveCursorLayer(double left, double top, double right, double bottom) = 0;
};

class TLiveContext {
 public:
  void SetViewGeometry(const ViewGeometry& view) {
    std::lock_guard lock(mutex_);
    view_ = view;
  }
  ViewGeometry View() const {
    std::lock_guard lock(mutex_);
    return view_;
  }
  void SetRefusalCursor(std::function<void(bool show)> show) {
    std::lock_guard lock(mutex_);
    refusalCursor_ = std::move(show);
  }
  // Shows (true) or takes back (false) the unavailable cursor over the whole screen.
  void ShowRefusalCursor(bool show) const {
    std::function<void(bool)> call;
    {
      std::lock_guard lock(mutex_);
      call = refusalCursor_;
    }
    if (call) call(show);
  }

  // Presenting side: left edge of the monitor that holds the console's main window.
  std::atomic<int> MonitorLeft{0};
  // The screen scanner once it exists.
  std::atomic<PriorityScanTarget*> Scanner{nullptr};

 private:
  mutable std::mutex mutex_;
  ViewGeometry view_;
  std::function<void(bool)> refusalCursor_;
};

}  // namespace qep
