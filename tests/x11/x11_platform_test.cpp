// The X11 services against a private Xvfb: what a test client draws is what the capture
// returns, injected input arrives at a test client as real events, and the cursor and
// the lock-key state read back as the server holds them.
// GoogleTest comes before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
// clang-format on

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "platform/services/key_table.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_screen_capture.h"
#include "screen/cursor_picture.h"
#include "screen/strip_image.h"
#include "wait.h"
#include "xvfb_server.h"

namespace qep {
namespace {

constexpr int kScreenW = 1280, kScreenH = 800;

class X11Platform : public ::testing::Test {
 protected:
  // Every test shares this one server, so whatever a test draws on the root window or leaves in
  // the lock-key state is still there for the tests after it.
  static void SetUpTestSuite() { server_ = std::make_unique<test::XvfbServer>(kScreenW, kScreenH); }
  static void TearDownTestSuite() { server_.reset(); }

  // Each test gets its own client connection. Closing it in TearDown lets the server drop the
  // windows that connection created, even those a failed assertion left behind.
  void SetUp() override {
    client_ = XOpenDisplay(server_->Display().c_str());
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override { XCloseDisplay(client_); }

  const std::string& Name() const { return server_->Display(); }
  Window Root() const { return DefaultRootWindow(client_); }

  // XSync waits until the server has carried out the fill, so a capture made over another
  // connection right afterwards already sees the new pixels.
  void Fill(Drawable d, unsigned long colour, int x, int y, int w, int h) {
    GC gc = XCreateGC(client_, d, 0, nullptr);
    XSetForeground(client_, gc, colour);
    XFillRectangle(client_, d, gc, x, y, unsigned(w), unsigned(h));
    XFreeGC(client_, gc);
    XSync(client_, False);
  }

  // With override_redirect and no window manager, the window lands exactly at (x, y).
  // StructureNotifyMask is added so the MapNotify awaited below reaches this client.
  Window MakeWindow(int x, int y, int w, int h, unsigned long background, long events) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = background;
    attrs.event_mask = events | StructureNotifyMask | ExposureMask;
    attrs.override_redirect = True;
    Window w_ = XCreateWindow(client_, Root(), x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect, &attrs);
    XMapWindow(client_, w_);
    WaitForEvent(w_, MapNotify);
    return w_;
  }

  // The next event of the given type for the window, waiting up to two seconds.
  bool WaitForEvent(Window w, int type, XEvent* out = nullptr) {
    XEvent event;
    const bool seen = test::WaitUntil(
        [&] {
          // The round trip makes sure that events caused by every request sent so far have reached
          // the queue before it is searched.
          XSync(client_, False);
          return XCheckTypedWindowEvent(client_, w, type, &event) == True;
        },
        std::chrono::seconds(2), std::chrono::milliseconds(5));
    if (seen && out != nullptr) *out = event;
    return seen;
  }

  static std::unique_ptr<test::XvfbServer> server_;
  Display* client_ = nullptr;
};

std::unique_ptr<test::XvfbServer> X11Platform::server_;

// The whole screen is painted black first, since earlier tests may have left drawing on the shared
// root. The red rectangle then covers columns 10–109 and rows 20–69, so (109, 69) is its last
// pixel and (110, 69) is already black.
TEST_F(X11Platform, CaptureReturnsWhatWasDrawnWithAndWithoutSharedMemory) {
  Fill(Root(), 0x000000, 0, 0, kScreenW, kScreenH);
  Fill(Root(), 0xFF0000, 10, 20, 100, 50);
  Fill(Root(), 0x00FF00, 300, 200, 40, 40);
  Fill(Root(), 0x336699, 1200, 700, 80, 100);
  for (bool shm : {true, false}) {
    auto capture = MakeX11ScreenCapture({Name(), shm});
    const FrameView whole = capture->Capture({0, 0, kScreenW, kScreenH});
    ASSERT_EQ(whole.width, kScreenW);
    ASSERT_EQ(whole.height, kScreenH);
    EXPECT_EQ(whole.Pixel(10, 20), 0xFF0000u) << shm;
    EXPECT_EQ(whole.Pixel(109, 69), 0xFF0000u) << shm;
    EXPECT_EQ(whole.Pixel(110, 69), 0x000000u) << shm;
    EXPECT_EQ(whole.Pixel(320, 220), 0x00FF00u) << shm;
    EXPECT_EQ(whole.Pixel(1279, 799), 0x336699u) << shm;

    // Straight into the codec's two pixel formats.
    StripImage strip;
    // Converts the top 100 rows. There (50, 30) lies in the red rectangle and (200, 30) lies
    // outside it.
    ConvertXrgb32(whole.pixels, kScreenW, 100, whole.stride, PixelFormat::Rgb565, strip);
    EXPECT_EQ(strip.PixelRgb(50, 30), 0xFF0000u);
    EXPECT_EQ(strip.PixelRgb(200, 30), 0x000000u);
    // Starts at screen row 700, so the strip holds rows 700–799, where the 0x336699 rectangle
    // spans columns 1200–1279 and every row.
    ConvertXrgb32(whole.pixels + std::size_t(700) * whole.stride / 4, kScreenW, 100, whole.stride,
                  PixelFormat::Palette8, strip);
    // Strip row 49 (99 - 50) and column 1250 fall inside that rectangle. The expected palette
    // index has the form 36·r + 6·g + b with r, g, b = 1, 2, 3.
    EXPECT_EQ(strip.Pixels()[std::size_t(99 - 50) * strip.Stride() + 1250], 36 * 1 + 6 * 2 + 3);

    // A part of the screen (the whole frame is gone now: a frame lives until the next
    // capture), and one that reaches past its edge (clipped).
    const FrameView part = capture->Capture({295, 195, 20, 10});
    EXPECT_EQ(part.width, 20);
    // Local (4, 4) is screen (299, 199), just outside the green square that starts at (300, 200).
    // Local (5, 5) is that square's first pixel.
    EXPECT_EQ(part.Pixel(4, 4), 0x000000u);
    EXPECT_EQ(part.Pixel(5, 5), 0x00FF00u);
    // The request reaches 40 pixels past the right and bottom edges. Only the 10×10 part from
    // (1270, 790) to (1279, 799) is returned.
    const FrameView edge = capture->Capture({1270, 790, 50, 50});
    EXPECT_EQ(edge.width, 10);
    EXPECT_EQ(edge.height, 10);
  }
}

TEST_F(X11Platform, CaptureOutsideTheScreenRaises) {
  auto capture = MakeX11ScreenCapture({Name(), true});
  // Starting at x = 1290, the area shares no pixel with the 1280-wide screen. It throws rather
  // than returning an empty frame.
  EXPECT_ANY_THROW(capture->Capture({kScreenW + 10, 0, 100, 100}));
}

// Xvfb offers a single monitor; the choice among several is tested on plain geometry.
TEST_F(X11Platform, MonitorsFromRandrAndTheMonitorOfAWindow) {
  auto capture = MakeX11ScreenCapture({Name(), true});
  const std::vector<Monitor> monitors = capture->Monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].bounds, (ScreenRect{0, 0, kScreenW, kScreenH}));
  EXPECT_EQ(capture->PrimaryScreen(), (ScreenRect{0, 0, kScreenW, kScreenH}));

  const Window w = MakeWindow(900, 100, 200, 150, 0x0000FF, 0);
  EXPECT_EQ(capture->WindowBounds(w), (ScreenRect{900, 100, 200, 150}));
  EXPECT_EQ(capture->MonitorOfWindow(w).bounds, monitors[0].bounds);
  // At x = 2000 the window shares no area with any monitor, and the single monitor is still
  // returned.
  XMoveWindow(client_, w, 2000, 100);  // off the screen: the nearest monitor
  XSync(client_, False);
  EXPECT_EQ(capture->MonitorOfWindow(w).bounds, monitors[0].bounds);
  XDestroyWindow(client_, w);
  XSync(client_, False);
  EXPECT_EQ(capture->WindowBounds(w), ScreenRect{}) << "a window that is gone has no bounds";
  // A window id that no longer exists still yields the single monitor rather than an error.
  EXPECT_EQ(capture->MonitorOfWindow(w).bounds, monitors[0].bounds);
}

TEST_F(X11Platform, CaptureWithoutAWindowShowsWhatLiesBeneath) {
  // Clearing repaints the root with the new green background, so green is what lies under the red
  // window.
  XSetWindowBackground(client_, Root(), 0x00FF00);
  XClearWindow(client_, Root());
  const Window w = MakeWindow(300, 300, 100, 100, 0xFF0000, 0);
  auto capture = MakeX11ScreenCapture({Name(), true});
  EXPECT_EQ(capture->Capture({0, 0, kScreenW, kScreenH}).Pixel(350, 350), 0xFF0000u);
  const FrameView without = capture->CaptureWithout(w);
  // The capture excludes the window, and the check after it shows the window is mapped again
  // afterwards.
  EXPECT_EQ(without.Pixel(350, 350), 0x00FF00u);
  XWindowAttributes attrs{};
  XGetWindowAttributes(client_, w, &attrs);
  EXPECT_EQ(attrs.map_state, IsViewable) << "the window comes back";
  XDestroyWindow(client_, w);
}

TEST_F(X11Platform, PointerAndButtonsArriveAtTheWindowUnderThePointer) {
  const Window w = MakeWindow(50, 50, 200, 200, 0xFFFFFF, ButtonPressMask | ButtonReleaseMask);
  auto injector = MakeX11InputInjector(Name());
  // The pointer at (120, 130) lies inside the window at (50, 50), so events report it at window
  // coordinates (70, 80).
  injector->SetPointerPosition(120, 130);
  int x = 0, y = 0;
  injector->PointerPosition(x, y);
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 130);
  struct Case {
    MouseButton button;
    unsigned number;
  };
  for (const Case c : {Case{MouseButton::Left, 1}, Case{MouseButton::Right, 3}}) {
    injector->ButtonDown(c.button);
    XEvent press;
    ASSERT_TRUE(WaitForEvent(w, ButtonPress, &press));
    EXPECT_EQ(press.xbutton.button, c.number);
    EXPECT_EQ(press.xbutton.x, 70);
    EXPECT_EQ(press.xbutton.y, 80);
    injector->ButtonUp(c.button);
    XEvent release;
    ASSERT_TRUE(WaitForEvent(w, ButtonRelease, &release));
    EXPECT_EQ(release.xbutton.button, c.number);
  }
  XDestroyWindow(client_, w);
}

TEST_F(X11Platform, KeyStrokesArriveWithTheirModifiers) {
  const Window w = MakeWindow(400, 50, 200, 200, 0xFFFFFF, KeyPressMask | KeyReleaseMask);
  // Input focus on the window makes the injected key events go to it.
  XSetInputFocus(client_, w, RevertToParent, CurrentTime);
  XSync(client_, False);
  auto injector = MakeX11InputInjector(Name());
  struct Case {
    const char* what;
    int code;
    KeyModifiers held;
    KeySym expected;
    unsigned state;
    const char* text;
  };
  const Case cases[] = {
      {"A", 'A', {}, XK_a, 0, "a"},
      {"Shift+A", 'A', {true, false, false}, XK_a, ShiftMask, "A"},
      {"Ctrl+C", 'C', {false, true, false}, XK_c, ControlMask, "\x03"},
      {"Left with the extended flag", vk::kLeft, {}, XK_Left, 0, ""},
      {"semicolon: Shift and the comma key of the reference layout",
       vk::kOemComma,
       {true, false, false},
       XK_semicolon,
       0,
       ";"},
      {"Shift+1", '1', {true, false, false}, XK_1, ShiftMask, "!"},
  };
  for (const auto& c : cases) {
    PressKey(*injector, c.code, c.held);
    // Skip the modifier presses; the key's own press carries the held modifiers.
    XEvent event;
    bool found = false;
    // Presses come in order, so those of injected modifiers are passed over until the wanted key
    // appears. Index 0 of XLookupKeysym gives the unshifted keysym, which is why Shift+A is looked
    // for as XK_a.
    while (WaitForEvent(w, KeyPress, &event)) {
      if (XLookupKeysym(&event.xkey, 0) == c.expected) {
        found = true;
        break;
      }
    }
    ASSERT_TRUE(found) << c.what;
    // Only Shift, Control and Mod1 are compared, so lock modifiers such as Num Lock do not affect
    // the result.
    EXPECT_EQ(event.xkey.state & (ShiftMask | ControlMask | Mod1Mask), c.state) << c.what;
    char text[8] = {};
    const int n = XLookupString(&event.xkey, text, sizeof text, nullptr, nullptr);
    EXPECT_EQ(std::string(text, std::size_t(n)), c.text) << c.what;
    // Drains the releases and any other key events of this case, so the next case's search starts
    // on an empty queue.
    XSync(client_, False);
    XEvent rest;
    while (XCheckWindowEvent(client_, w, KeyPressMask | KeyReleaseMask, &rest)) {
    }
  }
  XDestroyWindow(client_, w);
}

TEST_F(X11Platform, CursorShapeAndItsChange) {
  auto cursors = MakeX11CursorSource(Name());
  auto injector = MakeX11InputInjector(Name());
  const Window w = MakeWindow(700, 400, 100, 100, 0xFFFFFF, 0);
  injector->SetPointerPosition(10, 10);
  // At (10, 10) the pointer is over the root window, not over the window created above.
  auto before = cursors->Read();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->x, 10);
  EXPECT_EQ(before->y, 10);

  Cursor beam = XCreateFontCursor(client_, XC_xterm);
  XDefineCursor(client_, w, beam);
  XSync(client_, False);
  // (750, 450) lies inside the window spanning 700–799 by 400–499, so the text-beam cursor applies
  // there.
  injector->SetPointerPosition(750, 450);
  // The cursor follows the pointer on the server's side; give it the moment it needs.
  std::optional<CursorImage> over;
  // The result is not asserted here. The ASSERT_TRUE and the comparison of x below catch a
  // timeout.
  test::WaitUntil(
      [&] {
        over = cursors->Read();
        return over && over->x == 750;
      },
      std::chrono::seconds(2), std::chrono::milliseconds(1));
  ASSERT_TRUE(over);
  EXPECT_NE(over->serial, before->serial) << "a new shape has a new serial";
  EXPECT_EQ(over->x, 750);
  EXPECT_TRUE(over->Visible());
  injector->SetPointerPosition(760, 460);
  // The pointer stays inside the same window, so the shape and with it the serial must not change.
  EXPECT_EQ(cursors->Read()->serial, over->serial) << "moving does not change the shape";

  // The cursor image is turned into a 32×32 picture and read back. The hot spot must stay within
  // those 32 pixels.
  const auto picture = DrawCursorPicture({over->width, over->height, over->argb}, over->hotX, over->hotY);
  const ArgbPicture back = ReadCursorPicture(picture.bmp);
  EXPECT_EQ(back.width, 32);
  EXPECT_EQ(back.height, 32);
  EXPECT_EQ(back.argb[0], 0u) << "the corner of a text beam is transparent (magenta)";
  EXPECT_LT(picture.hotX, 32);
  EXPECT_LT(picture.hotY, 32);
  XFreeCursor(client_, beam);
  XDestroyWindow(client_, w);
}

TEST_F(X11Platform, ScrollLockIndicator) {
  auto keyboard = MakeX11KeyboardState(Name());
  ASSERT_EQ(test::RunWithDisplay(Name(), {"xset", "-led", "named", "Scroll Lock"}), 0);
  EXPECT_FALSE(keyboard->ScrollLockOn());
  ASSERT_EQ(test::RunWithDisplay(Name(), {"xset", "led", "named", "Scroll Lock"}), 0);
  EXPECT_TRUE(keyboard->ScrollLockOn());
  // Turns the LED off again, so later tests on the shared server start with Scroll Lock off.
  test::RunWithDisplay(Name(), {"xset", "-led", "named", "Scroll Lock"});
}

TEST_F(X11Platform, VirtualKeyOfAPhysicalKey) {
  auto keyboard = MakeX11KeyboardState(Name());
  struct Case {
    KeySym keysym;
    VirtualKey key;
  };
  const Case cases[] = {
      {XK_a, {'A', false}},
      {XK_5, {'5', false}},
      {XK_Left, {vk::kLeft, true}},
      {XK_F5, {0x74, false}},
      {XK_semicolon, {vk::kOem1, false}},
      {XK_KP_Home, {vk::kHome, false}},
  };
  for (const auto& c : cases) {
    // The keycode is looked up through the test client on the same server, so the keyboard service
    // sees the same key mapping.
    const KeyCode code = XKeysymToKeycode(client_, c.keysym);
    ASSERT_NE(code, 0) << c.keysym;
    EXPECT_EQ(keyboard->VirtualKeyOfKeycode(code), c.key) << c.keysym;
  }
  // X keycodes run from 8 to 255, so keycode 3 has no key and yields no virtual key.
  EXPECT_FALSE(keyboard->VirtualKeyOfKeycode(3));
}

}  // namespace
}  // namespace qep
