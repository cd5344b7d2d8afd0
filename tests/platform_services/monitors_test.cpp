/*
 * Tests MonitorForRect, which picks the monitor holding most of a window or else the nearest one,
 * and PrimaryMonitor, which takes the marked monitor or else the first. Both return nullptr for an
 * empty list.
 */
#include "platform/services/monitors.h"

#include <gtest/gtest.h>

namespace qep {
namespace {

// Two monitors side by side, the right one lower and primary.
const std::vector<Monitor> kTwo = {
    {"left", {0, 0, 1920, 1080}, false},
    {"right", {1920, 200, 1280, 1024}, true},
};

TEST(MonitorForRect, HoldingThenNearest) {
  struct Case {
    const char* what;
    ScreenRect window;
    const char* expected;
  };
  // Rects are x, y, width, height. A window spanning 1800..2200 has 120 pixels on the left monitor
  // and 280 on the right. The one in the gap at 1850,1150 is 70 below the left monitor but only 30
  // left of the right one, so the right wins.
  const Case cases[] = {
      {"inside the left", {100, 100, 400, 300}, "left"},
      {"inside the right", {2000, 300, 400, 300}, "right"},
      {"mostly on the right", {1800, 300, 400, 300}, "right"},
      {"mostly on the left", {1600, 300, 400, 300}, "left"},
      {"off to the far right", {5000, 400, 100, 100}, "right"},
      {"above the left", {500, -900, 200, 200}, "left"},
      {"below both, nearer the right", {2500, 1500, 100, 100}, "right"},
      {"in the gap under the left monitor", {1850, 1150, 40, 40}, "right"},
  };
  for (const auto& c : cases) {
    const Monitor* m = MonitorForRect(kTwo, c.window);
    ASSERT_NE(m, nullptr) << c.what;
    EXPECT_EQ(m->name, c.expected) << c.what;
  }
  EXPECT_EQ(MonitorForRect({}, {0, 0, 10, 10}), nullptr);
}

TEST(PrimaryMonitor, MarkedOneElseFirst) {
  EXPECT_EQ(PrimaryMonitor(kTwo)->name, "right");
  EXPECT_EQ(PrimaryMonitor({{"a", {}, false}, {"b", {}, false}})->name, "a");
  EXPECT_EQ(PrimaryMonitor({}), nullptr);
}

}  // namespace
}  // namespace qep
