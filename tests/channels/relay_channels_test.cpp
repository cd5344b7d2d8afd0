// The channel threads against the real qepserver on loopback, with the presenting side on
// a private Xvfb display: the viewer's strips equal the presenting display's capture and
// follow its changes, the pointer, clicks and keys sent from the viewing side arrive on
// the presenting display as real input (and nothing arrives while remote control is off),
// and the presenting side's cursor lands in the view's cursor layer at its hot spot.
#include <gtest/gtest.h>

#include <mutex>

#include "channels/click_channel.h"
#include "channels/cursor_channel.h"
#include "channels/key_channel.h"
#include "channels/pointer_channel.h"
#include "channels/screen_part_channel.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_screen_capture.h"
#include "relay_fixture.h"
#include "screen/schirm_abtast.h"
#include "xvfb_server.h"
// Xlib last: its macros (None, Bool, TrueColor) would break the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
// clang-format on

namespace qep {
namespace {

using namespace std::chrono_literals;

constexpr int kW = 640, kH = 480;

class SafeView : public PartnerViewTarget {
 public:
  void PaintStrip(int, int, const StripImage&) override {}
  void SetCursorShape(const ArgbPicture& p) override {
    std::lock_guard lock(mutex);
    shapeWidth = p.width;
  }
  void MoveCursorLayer(double l, double t, double, double) override {
    std::lock_guard lock(mutex);
    left = l;
    top = t;
    ++moves;
  }
  std::mutex mutex;
  int shapeWidth = 0, moves = 0;
  double left = 0, top = 0;
};

class RelayChannels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<test::RelayServer>(std::vector<std::string>{"Anna@1234"});
    displayA_ = std::make_unique<test::XvfbServer>(kW, kH);
    displayB_ = std::make_unique<test::XvfbServer>(kW, kH);
  }
  static void TearDownTestSuite() {
    server_.reset();
    displayA_.reset();
    displayB_.reset();
  }
  void SetUp() override {
    relay_ = RelayAt("127.0.0.1", server_->HttpPortText());
    sides_ = test::OpenRoom(relay_);
    a_ = XOpenDisplay(displayA_->Display().c_str());
    ASSERT_NE(a_, nullptr);
  }
  void TearDown() override { XCloseDisplay(a_); }

  void Fill(unsigned long colour, int x, int y, int w, int h) {
    GC gc = XCreateGC(a_, DefaultRootWindow(a_), 0, nullptr);
    XSetForeground(a_, gc, colour);
    XFillRectangle(a_, DefaultRootWindow(a_), gc, x, y, unsigned(w), unsigned(h));
    XFreeGC(a_, gc);
    XSync(a_, False);
  }

  // What the viewer must hold for strip k: display A's pixels of that strip, reduced.
  StripImage ExpectedStrip(int k, int stripHeight, PixelFormat format) {
    auto capture = MakeX11ScreenCapture({displayA_->Display(), false});
    const FrameView frame = capture->Capture({0, k * stripHeight, kW, stripHeight});
    StripImage strip;
    ConvertXrgb32(frame.pixels, frame.width, frame.height, frame.stride, format, strip);
    return strip;
  }

  template <class T>
  void Http(T& thread, bool presenter, int pauseMs) {
    test::SetUpHttpChannel(thread, server_->HttpPortText(), presenter ? sides_.presenterId : sides_.viewerId,
                           presenter ? sides_.presenterNumber : sides_.viewerNumber, pauseMs);
  }

  static std::unique_ptr<test::RelayServer> server_;
  static std::unique_ptr<test::XvfbServer> displayA_, displayB_;
  RelayEndpoint relay_;
  test::RoomSides sides_;
  Display* a_ = nullptr;
};

std::unique_ptr<test::RelayServer> RelayChannels::server_;
std::unique_ptr<test::XvfbServer> RelayChannels::displayA_;
std::unique_ptr<test::XvfbServer> RelayChannels::displayB_;

class ScreenThroughRelay : public RelayChannels, public ::testing::WithParamInterface<PixelFormat> {};

TEST_P(ScreenThroughRelay, ViewerStripsEqualPresenterCaptureAndFollowChanges) {
  const PixelFormat format = GetParam();
  Fill(0x204080, 0, 0, kW, kH);
  Fill(0xF0E010, 40, 30, 200, 150);
  Fill(0x10C060, 300, 250, 250, 200);

  TPartQueue queue;
  ScannerTimings timings;
  timings.FullCaptureIntervalMs = 100;
  timings.FastCaptureIntervalMs = 50;
  auto scanner = std::make_unique<TSchirmAbtast>(true, format, MakeX11ScreenCapture({displayA_->Display(), true}),
                                                 MakeX11InputInjector(displayA_->Display()), timings);
  scanner->SetOutputQueue(&queue);
  scanner->RequestFullRefresh();
  auto put = std::make_unique<TSchirmTeilPut>(true);
  Http(*put, true, 1);
  put->SetQueue(&queue);
  auto get = std::make_unique<TSchirmTeilGet>(true);
  Http(*get, false, 5);
  get->SetStripHeight(scanner->StripHeight());
  const int sh = scanner->StripHeight();

  scanner->Resume();
  put->Resume();
  get->Resume();
  auto stripsMatch = [&] {
    for (int k = 0; k < kStripCount; ++k) {
      const StripImage expected = ExpectedStrip(k, sh, format);
      const StripImage got = get->StripCopy(k);
      if (got.Empty() || !std::ranges::equal(got.Bmp(), expected.Bmp())) return false;
    }
    return true;
  };
  EXPECT_TRUE(test::WaitUntil(stripsMatch, 10s)) << "the viewer's strips never matched display A";

  // A change in strip 3 only travels as a part of its own.
  const auto before = get->PartsPainted();
  Fill(0xFF0000, 100, 3 * sh + 10, 60, 20);
  EXPECT_TRUE(test::WaitUntil(stripsMatch, 10s)) << "a change on display A did not reach the viewer";
  EXPECT_GT(get->PartsPainted(), before);

  // An unchanging screen sends nothing: the scanner looks at it again and again, and no
  // part follows the last one of the change.
  ASSERT_TRUE(test::WaitUntil([&] { return queue.Count() == 0; }, 5s));
  auto scansLater = [&](std::uint64_t scans) {
    const auto from = scanner->Captures();
    return test::WaitUntil([&] { return scanner->Captures() >= from + scans; }, 5s);
  };
  ASSERT_TRUE(scansLater(2));
  const auto sent = put->PartsSent();
  ASSERT_TRUE(scansLater(4));
  EXPECT_EQ(put->PartsSent(), sent);
  EXPECT_EQ(queue.Count(), 0u);

  scanner->Pause();
  put->Pause();
  get->Pause();
  scanner.reset();
  put.reset();
  get.reset();
}

INSTANTIATE_TEST_SUITE_P(Formats, ScreenThroughRelay,
                         ::testing::Values(PixelFormat::Palette8, PixelFormat::Rgb565), [](const auto& p) {
                           return p.param == PixelFormat::Palette8 ? "Colours256" : "TrueColour";
                         });

Window MakeInputWindow(Display* d, int x, int y, int w, int h) {
  XSetWindowAttributes attrs{};
  attrs.background_pixel = 0xFFFFFF;
  attrs.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask;
  attrs.override_redirect = True;
  const Window win =
      XCreateWindow(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect, &attrs);
  XMapWindow(d, win);
  XSync(d, False);
  XEvent event;
  XWindowEvent(d, win, StructureNotifyMask, &event);
  XSetInputFocus(d, win, RevertToParent, CurrentTime);
  XSync(d, False);
  return win;
}

// Collects the events of the window for a while.
std::vector<XEvent> EventsOf(Display* d, Window w, int timeoutMs,
                             const std::function<bool(const std::vector<XEvent>&)>& enough) {
  std::vector<XEvent> events;
  test::WaitUntil(
      [&] {
        XSync(d, False);
        XEvent e;
        while (XCheckWindowEvent(d, w, ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask, &e)) {
          events.push_back(e);
        }
        return enough(events);
      },
      std::chrono::milliseconds(timeoutMs));
  return events;
}

TEST_F(RelayChannels, PointerClicksAndKeysArriveOnPresenterDisplay) {
  const Window target = MakeInputWindow(a_, 100, 100, 300, 200);
  TLiveContext viewerContext, presenterContext;
  ViewGeometry identity;
  identity.valid = true;
  identity.foreground = true;
  identity.windowWidth = kW;
  identity.windowHeight = kH;
  viewerContext.SetViewGeometry(identity);
  TLineQueue clicks, keys;

  auto mausPut = std::make_unique<TMausPut>(true, MakeX11InputInjector(displayB_->Display()));
  Http(*mausPut, false, 1);
  mausPut->SetContext(&viewerContext);
  mausPut->SetPartnerWidth(kW);
  mausPut->SetPartnerStripHeight(kH / 6);
  auto mausGet = std::make_unique<TMausGet>(true, MakeX11InputInjector(displayA_->Display()));
  Http(*mausGet, true, 5);
  mausGet->SetContext(&presenterContext);
  auto klickPut = std::make_unique<TMausKlickPut>(true);
  Http(*klickPut, false, 1);
  klickPut->SetClickList(&clicks);
  auto klickGet = std::make_unique<TMausKlickGet>(true, MakeX11InputInjector(displayA_->Display()));
  Http(*klickGet, true, 5);
  klickGet->SetContext(&presenterContext);
  auto tastenPut = std::make_unique<TTastenPut>(true);
  Http(*tastenPut, false, 1);
  tastenPut->SetKeyList(&keys);
  auto tastenGet = std::make_unique<TTastenGet>(true, MakeX11InputInjector(displayA_->Display()));
  Http(*tastenGet, true, 5);
  tastenGet->SetContext(&presenterContext);
  for (TThreadKommBasis* t : std::initializer_list<TThreadKommBasis*>{
           mausPut.get(), mausGet.get(), klickPut.get(), klickGet.get(), tastenPut.get(), tastenGet.get()}) {
    t->Resume();
  }

  auto pointerB = MakeX11InputInjector(displayB_->Display());
  auto pointerA = MakeX11InputInjector(displayA_->Display());
  pointerB->SetPointerPosition(200, 150);
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        int x = 0, y = 0;
        pointerA->PointerPosition(x, y);
        return x == 200 && y == 150;
      },
      5s))
      << "display A's pointer did not follow the viewer's";

  clicks.Append("3");
  clicks.Append("4");
  auto clickEvents = EventsOf(a_, target, 5000, [](const auto& ev) { return ev.size() >= 2; });
  ASSERT_GE(clickEvents.size(), 2u);
  EXPECT_EQ(clickEvents[0].type, ButtonPress);
  EXPECT_EQ(clickEvents[0].xbutton.button, 1u);
  EXPECT_EQ(clickEvents[0].xbutton.x, 100);
  EXPECT_EQ(clickEvents[1].type, ButtonRelease);

  keys.Append(MakeKeyRecord('A', {true, false, false}));
  keys.Append(MakeKeyRecord(vk::kLeft, {}));
  auto keyEvents = EventsOf(a_, target, 5000, [](const auto& ev) {
    int presses = 0;
    for (const XEvent& e : ev) presses += e.type == KeyPress;
    return presses >= 3;  // Shift, A, Left
  });
  std::vector<std::pair<KeySym, unsigned>> pressed;
  for (XEvent& e : keyEvents) {
    if (e.type == KeyPress)
      pressed.emplace_back(XLookupKeysym(&e.xkey, 0), e.xkey.state & (ShiftMask | ControlMask));
  }
  ASSERT_EQ(pressed.size(), 3u);
  EXPECT_EQ(pressed[1], (std::pair<KeySym, unsigned>{XK_a, ShiftMask}));
  EXPECT_EQ(pressed[2], (std::pair<KeySym, unsigned>{XK_Left, 0u}));

  // Remote control off: records are fetched and dropped.
  mausGet->SetBlocked(true);
  klickGet->SetBlocked(true);
  tastenGet->SetBlocked(true);
  pointerB->SetPointerPosition(300, 200);
  clicks.Append("3");
  clicks.Append("4");
  keys.Append(MakeKeyRecord('B', {}));
  EXPECT_TRUE(test::WaitUntil([&] { return clicks.Empty() && keys.Empty(); }, 3s));
  // The records are on the server now; a turn that each fetching thread begins from here
  // on fetches them (and drops them). A turn in hand may be a fetch the server holds for
  // its hold (2.5 s) when the records went to the turn before.
  const auto mausTurns = mausGet->Turns(), klickTurns = klickGet->Turns(), tastenTurns = tastenGet->Turns();
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        return mausGet->Turns() >= mausTurns + 2 && klickGet->Turns() >= klickTurns + 2 &&
               tastenGet->Turns() >= tastenTurns + 2;
      },
      15s));
  int x = 0, y = 0;
  pointerA->PointerPosition(x, y);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 150);
  EXPECT_TRUE(EventsOf(a_, target, 200, [](const auto&) { return false; }).empty());

  // Switched on again, the newest pointer position held back is applied.
  mausGet->SetBlocked(false);
  pointerB->SetPointerPosition(310, 210);
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        pointerA->PointerPosition(x, y);
        return x == 310 && y == 210;
      },
      5s));
  XDestroyWindow(a_, target);
}

TEST_F(RelayChannels, PresenterCursorLandsInViewLayerAtHotSpot) {
  const Cursor crosshair = XCreateFontCursor(a_, XC_crosshair);
  XDefineCursor(a_, DefaultRootWindow(a_), crosshair);
  XSync(a_, False);
  auto pointerA = MakeX11InputInjector(displayA_->Display());
  pointerA->SetPointerPosition(200, 150);

  TLiveContext presenterContext;
  SafeView view;
  auto put = std::make_unique<TMausInfoPut>(true, MakeX11CursorSource(displayA_->Display()));
  Http(*put, true, 1);
  put->SetContext(&presenterContext);
  auto get = std::make_unique<TMausInfoGet>(true);
  Http(*get, false, 5);
  get->SetViewer(&view);
  put->Resume();
  get->Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return get->Layer().hasShape; }, 5s));
  pointerA->SetPointerPosition(250, 170);
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        const auto layer = get->Layer();
        auto source = MakeX11CursorSource(displayA_->Display());
        const auto cursor = source->Read();
        return cursor && layer.left == 250 - cursor->hotX - 2 && layer.top == 170 - cursor->hotY - 2;
      },
      5s));
  {
    std::lock_guard lock(view.mutex);
    EXPECT_EQ(view.shapeWidth, kCursorPictureSize);
  }
  put.reset();
  get.reset();
  XUndefineCursor(a_, DefaultRootWindow(a_));
  XFreeCursor(a_, crosshair);
}

}  // namespace
}  // namespace qep
