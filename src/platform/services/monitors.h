// Monitors of the desktop and the choice of the monitor a window is on. The choice is
// plain geometry, kept apart from the X server so that it is tested on any layout.
#pragma once

#include <string>
#include <vector>

namespace qep {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int Right() const { return x + width; }    // exclusive
  int Bottom() const { return y + height; }  // exclusive
  bool operator==(const ScreenRect&) const = default;
};

struct Monitor {
  std::string name;
  ScreenRect bounds;
  bool primary = false;
};

// The monitor that holds the rectangle (the one it overlaps most), or, when it overlaps
// none, the monitor nearest to it. Null only for an empty list.
const Monitor* MonitorForRect(const std::vector<Monitor>& monitors, const ScreenRect& rect);

// The primary monitor, else the first; null for an empty list.
const Monitor* PrimaryMonitor(const std::vector<Monitor>& monitors);

}  // namespace qep
