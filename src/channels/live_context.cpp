/*
 * Maps a local screen point into the partner's screen coordinates using the view geometry the UI
 * thread last published; the arithmetic runs in long long, so offsets and scaling cannot overflow
 * before the final range check turns an out-of-int result into nothing.
 */
#include "channels/live_context.h"

#include <cmath>
#include <limits>

namespace qep {

std::optional<Point> MapToPartner(const ViewGeometry& view, int x, int y, int partnerWidth,
                                  int partnerStripHeight) {
  if (!view.valid || view.minimised || !view.foreground) return std::nullopt;
  const long long left = view.windowLeft, top = view.windowTop;
  // Both bounds are inclusive, so a point exactly on the window's right or bottom edge still maps.
  if (x < left || x > left + view.windowWidth || y < top || y > top + view.windowHeight) return std::nullopt;
  long long px = (long long)x - view.originX + view.scrollX;
  long long py = (long long)y - view.originY + view.scrollY;
  if (view.scaled) {
    // A stretched view without a picture yet maps nowhere (no division by zero).
    if (view.displayRight <= 0 || view.displayBottom <= 0) return std::nullopt;
    // For example, partnerWidth 1920 and displayRight 960 give fx 2.0, so a scrolled offset of 100
    // becomes 200; truncation rounds toward zero.
    const double fx = double(partnerWidth) / double(view.displayRight);
    const double fy = double(6LL * partnerStripHeight) / double(view.displayBottom);
    px = (long long)std::trunc(double(px) * fx);
    py = (long long)std::trunc(double(py) * fy);
  }
  constexpr long long kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  if (px > kMax || px < kMin || py > kMax || py < kMin) return std::nullopt;
  return Point{int(px), int(py)};
}

}  // namespace qep
