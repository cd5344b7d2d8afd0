// The X11 screen change source on a private Xvfb: drawing is reported once, and taking the
// report re-arms it for the next drawing.
#include <gtest/gtest.h>

#include "platform/x11/x11_screen_changes.h"
#include "wait.h"
#include "xvfb_server.h"
// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>

namespace qep {
namespace {

using namespace std::chrono_literals;

TEST(X11ScreenChanges, DrawingIsReportedOnceAndAgainAfterTheNextDrawing) {
  test::XvfbServer display(320, 240);
  auto changes = MakeX11ScreenChangeSource(display.Display());
  Display* x = XOpenDisplay(display.Display().c_str());
  ASSERT_NE(x, nullptr);
  auto draw = [&](unsigned long colour) {
    GC gc = XCreateGC(x, DefaultRootWindow(x), 0, nullptr);
    XSetForeground(x, gc, colour);
    XFillRectangle(x, DefaultRootWindow(x), gc, 10, 10, 50, 30);
    XFreeGC(x, gc);
    XSync(x, False);
  };
  changes->TakeChanged();  // the root window's first picture may count as drawn
  for (unsigned long colour : {0xFF0000ul, 0x00FF00ul}) {
    draw(colour);
    EXPECT_TRUE(test::WaitUntil([&] { return changes->TakeChanged(); }, 5s, 1ms)) << std::hex << colour;
    EXPECT_FALSE(changes->TakeChanged());
  }
  XCloseDisplay(x);
}

TEST(X11ScreenChanges, ADisplayThatCannotBeOpenedIsAnError) {
  EXPECT_ANY_THROW(MakeX11ScreenChangeSource(":987"));
}

}  // namespace
}  // namespace qep
