/*
 * Chooses monitors by rectangle geometry alone: the most overlap first, then the smallest gap, and
 * the primary flag for the default.
 */
#include "platform/services/monitors.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qep {

namespace {

// Products are taken in 64 bits; {0,0,100,100} and {50,50,100,100} overlap 50 by 50, which is
// 2500.
std::int64_t OverlapArea(const ScreenRect& a, const ScreenRect& b) {
  const std::int64_t w = std::min(a.Right(), b.Right()) - std::max(a.x, b.x);
  const std::int64_t h = std::min(a.Bottom(), b.Bottom()) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the closest points of two rectangles (0 when they touch).
std::int64_t GapSquared(const ScreenRect& a, const ScreenRect& b) {
  // For a at {0,0,100,100} and b at {130,140,10,10}, dx is 30 and dy is 40, giving 2500.
  const std::int64_t dx = std::max({0, b.x - a.Right(), a.x - b.Right()});
  const std::int64_t dy = std::max({0, b.y - a.Bottom(), a.y - b.Bottom()});
  return dx * dx + dy * dy;
}

}  // namespace

const Monitor* MonitorForRect(const std::vector<Monitor>& monitors, const ScreenRect& rect) {
  const Monitor* best = nullptr;
  std::int64_t bestOverlap = 0;
  for (const Monitor& m : monitors) {
    const std::int64_t overlap = OverlapArea(m.bounds, rect);
    // Strictly greater keeps the first of equally overlapping monitors; a zero-area rectangle
    // overlaps none and goes to the nearest.
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = &m;
    }
  }
  if (best != nullptr) return best;
  std::int64_t bestGap = std::numeric_limits<std::int64_t>::max();
  for (const Monitor& m : monitors) {
    const std::int64_t gap = GapSquared(m.bounds, rect);
    if (gap < bestGap) {
      bestGap = gap;
      best = &m;
    }
  }
  return best;
}

const Monitor* PrimaryMonitor(const std::vector<Monitor>& monitors) {
  for (const Monitor& m : monitors) {
    if (m.primary) return &m;
  }
  return monitors.empty() ? nullptr : &monitors.front();
}

}  // namespace qep
