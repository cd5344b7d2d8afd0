// A real session between two desktops. Display A is the partner's desktop: a known
// picture, an xterm whose shell writes what is typed into a file, and the partner's
// qepconsole (--join) presenting it. Display B is the operator's desktop: the console
// runs in this process in Support mode and views A. The test checks what a user sees and
// what arrives: the viewer's picture equals A (after the colour reduction), a change on A
// reaches it, nothing steers A while the partner has not allowed remote control, and once
// allowed the pointer, a click and typed text with Shift, Ctrl and an arrow key arrive in
// the xterm, whose cursor shape shows in the view's cursor layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QScrollArea>

#include <fstream>
#include <sstream>

#include "console_fixture.h"
#include "platform/settings_store.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_screen_capture.h"
#include "screen/cursor_picture.h"
#include "screen/strip_image.h"
#include "session/session_status.h"
#include "ui/fm_akt_schirm_oper.h"
#include "ui/fm_main.h"
#include "ui/live_session.h"
#include "xvfb_server.h"
// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>

namespace qep::test {
namespace {

constexpr int kAW = 800, kAH = 600;   // the partner's desktop
constexpr int kBW = 1024, kBH = 768;  // the operator's desktop

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test runs on bare X servers and again with a window manager (openbox) on both
// desktops, as users have one: frames, placement and focus then go through the manager.
class LiveSessionTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { desktops_ = std::make_unique<TwoDesktops>(kAW, kAH, kBW, kBH); }
  static void TearDownTestSuite() { desktops_.reset(); }

  void SetUp() override {
    if (GetParam()) {
      managerA_ = std::make_unique<WindowManager>(desktops_->A().Display());
      managerB_ = std::make_unique<WindowManager>(desktops_->B().Display());
    }
    SetSettingsDirectory(settings_.Path());
    ::setenv("QEP_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    plainProgram_ = files_.Path() / "qepconsole-plain";
    std::ofstream(plainProgram_) << "a console program file without a customisation block";
    a_ = XOpenDisplay(desktops_->A().Display().c_str());
    ASSERT_NE(a_, nullptr);
    // The known picture: a solid desktop with three coloured panes.
    XSetWindowBackground(a_, DefaultRootWindow(a_), 0x3060A0);
    XClearWindow(a_, DefaultRootWindow(a_));
    Pane(0xE0C020, 40, 60, 300, 180);
    Pane(0x20A050, 420, 80, 320, 140);
    Pane(0xC03030, 600, 450, 150, 100);
    XSync(a_, False);
  }
  void TearDown() override {
    window_.reset();
    partner_.reset();
    xterm_.reset();
    XCloseDisplay(a_);
    SetSettingsDirectory({});
    managerA_.reset();
    managerB_.reset();
  }

  void Fill(unsigned long colour, int x, int y, int w, int h) { Pane(colour, x, y, w, h), XSync(a_, False); }

  void Pane(unsigned long colour, int x, int y, int w, int h) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = colour;
    attrs.override_redirect = True;
    const Window pane = XCreateWindow(a_, DefaultRootWindow(a_), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attrs);
    XMapWindow(a_, pane);
  }

  void StartXterm() {
    typed_ = files_.Path() / "typed.txt";
    xterm_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/xterm", "-geometry", "50x8+60+300", "-e",
                                                                "/bin/sh", "-c", "cat > " + typed_.string()},
                                       std::map<std::string, std::string>{{"DISPLAY", desktops_->A().Display()}});
  }

  TFmMain& OpenConsole(const RelayServer& relay) {
    ConsoleOptions options;
    options.ProgramFile = plainProgram_;
    options.LocaleCode = "DEU";
    options.Timings = SessionTimings::Quick();
    options.WatchScrollLock = false;
    options.Server = "127.0.0.1";
    options.Port = relay.HttpPortText();
    options.FastPort = std::to_string(FreePort());
    window_ = std::make_unique<TFmMain>(std::move(options));
    live_ = TLiveSession::Attach(*window_);
    window_->show();
    return *window_;
  }

  void StartPartner(const RelayServer& relay, const std::string& code) {
    partner_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{QEPCONSOLE_PATH, "--join", code, "--name", "Kunde", "--server", "127.0.0.1",
                                 "--port", relay.HttpPortText(), "--fast-port", std::to_string(FreePort()),
                                 "--quick-waits", "--settings-dir", (partnerFiles_.Path() / "settings").string()},
        std::map<std::string, std::string>{{"DISPLAY", desktops_->A().Display()},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"QEP_EVENT_LOG", (partnerFiles_.Path() / "events.log").string()},
                                           {"QEP_RUNTIME_DIR", partnerRuntime_.Path().string()},
                                           {"LANG", "de_DE.UTF-8"}});
  }

  // Rows from `top` down of the viewer's picture equal display A reduced to 256 colours.
  bool ViewerMatchesA(int top, std::string* why = nullptr) {
    const QImage viewer = live_->View()->ViewerBitmap();
    if (viewer.width() != kAW || viewer.height() != kAH) {
      if (why) *why = "viewer picture " + std::to_string(viewer.width()) + "x" + std::to_string(viewer.height());
      return false;
    }
    auto capture = MakeX11ScreenCapture({desktops_->A().Display(), false});
    const FrameView frame = capture->Capture({0, top, kAW, kAH - top});
    StripImage reduced;
    ConvertXrgb32(frame.pixels, frame.width, frame.height, frame.stride, PixelFormat::Palette8, reduced);
    int wrong = 0;
    for (int y = 0; y < reduced.Height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(viewer.constScanLine(top + y));
      for (int x = 0; x < reduced.Width(); ++x) wrong += (row[x] & 0xFFFFFF) != reduced.PixelRgb(x, y);
    }
    if (why) *why = std::to_string(wrong) + " pixels differ";
    return wrong == 0;
  }

  // Puts display B's pointer over the given point of the partner's picture.
  // Moves there in a few steps, as a hand does.
  void PointAt(InputInjector& pointerB, int px, int py) {
    auto* image = window_->findChild<QLabel*>("img32ViewerSchrm");
    for (int step = 3; step >= 0; --step) {
      const QPoint global = image->mapToGlobal(QPoint(px - 4 * step, py - 3 * step));
      pointerB.SetPointerPosition(global.x(), global.y());
      LetTimePass(30ms);  // pacing, not synchronisation: a hand takes a moment per step
    }
  }

  // The partner allows remote control with the button of its compact panel (a real click
  // on A) and has handled it once its event log says so.
  void AllowRemoteControlOnA() {
    const std::string partnerLog = (partnerFiles_.Path() / "events.log").string();
    auto allowed = [&] {
      const std::string text = ReadFile(partnerLog);
      std::size_t count = 0;
      for (std::size_t at = text.find("remote\t1"); at != std::string::npos; at = text.find("remote\t1", at + 1))
        ++count;
      return count;
    };
    const std::size_t before = allowed();
    auto pointerA = MakeX11InputInjector(desktops_->A().Display());
    pointerA->SetPointerPosition(kAW / 30 + 209 + 12, 3 + 11);
    pointerA->ButtonDown(MouseButton::Left);
    pointerA->ButtonUp(MouseButton::Left);
    ASSERT_TRUE(WaitUntil([&] { return allowed() > before; }, 10s)) << "the partner did not allow remote control";
  }

  // Display A's pointer follows display B's over the view to the point of the picture.
  ::testing::AssertionResult PointerFollows(InputInjector& pointerB, int px, int py) {
    PointAt(pointerB, px, py);
    if (WaitUntil([&] { return PointerOfAIs(px, py); }, 5s)) return ::testing::AssertionSuccess();
    const ViewGeometry v = live_->Channels()->Context().View();
    int bx = 0, by = 0;
    pointerB.PointerPosition(bx, by);
    return ::testing::AssertionFailure()
           << "display A's pointer did not follow to " << px << "," << py << ": view valid " << v.valid
           << " foreground " << v.foreground << " window " << v.windowLeft << "," << v.windowTop << " "
           << v.windowWidth << "x" << v.windowHeight << " origin " << v.originX << "," << v.originY << ", B at "
           << bx << "," << by;
  }

  bool PointerOfAIs(int x, int y) {
    auto pointerA = MakeX11InputInjector(desktops_->A().Display());
    int ax = -1, ay = -1;
    pointerA->PointerPosition(ax, ay);
    return ax == x && ay == y;
  }

  static std::unique_ptr<TwoDesktops> desktops_;
  TempFolder settings_, runtime_, files_, partnerFiles_, partnerRuntime_;
  std::filesystem::path plainProgram_, typed_;
  MessageBoxRecorder boxes_;
  Display* a_ = nullptr;
  std::unique_ptr<ChildProcess> xterm_, partner_;
  std::unique_ptr<WindowManager> managerA_, managerB_;
  std::unique_ptr<TFmMain> window_;
  TLiveSession* live_ = nullptr;
};

std::unique_ptr<TwoDesktops> LiveSessionTest::desktops_;

TEST_P(LiveSessionTest, SupportSessionViewsAndSteersThePartnersDesktop) {
  RelayServer relay({"Anna Berger"});
  StartXterm();
  TFmMain& window = OpenConsole(relay);
  ASSERT_TRUE(WaitUntil(
      [&] { return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled(); }));
  window.rbtnsSitzmodus(kModeSupport);
  window.rbtnStartClick();
  ASSERT_TRUE(WaitUntil(
      [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); }));
  StartPartner(relay, JoinCodeOf(window.Session().SessionNumber()));
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 20s));
  EXPECT_EQ(window.Session().PartnerWidth(), kAW);
  // The transport hint names the state of the four viewing-side threads, one a line.
  window.ImgVerbIndDblClick();
  const QString hint = window.findChild<QWidget*>("ImgVerbInd")->toolTip();
  EXPECT_EQ(hint.count('\n'), 3) << hint.toStdString();
  EXPECT_FALSE(hint.trimmed().isEmpty());

  // The picture: below the partner's own compact panel, the viewer shows display A.
  std::string why;
  EXPECT_TRUE(WaitUntil([&] { return ViewerMatchesA(40, &why); }, 15s)) << why;

  auto pointerB = MakeX11InputInjector(desktops_->B().Display());
  // With a window manager the viewer is focused when it appears, as a user sees it; on a
  // bare display the test activates it.
  if (!GetParam()) window.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }, 5s));
  // Keys typed into the view must not reach a button of the bar that holds the focus (a
  // matter of the bar, handled there): the scroll box takes it, as after a button's click.
  window.findChild<QWidget*>("scbSchirm")->setFocus();

  // The partner has not allowed remote control yet: the pointer does not follow.
  PointAt(*pointerB, 300, 350);
  LetTimePass(800ms);  // time enough for the pointer to follow, were it allowed to
  EXPECT_FALSE(PointerOfAIs(300, 350));

  AllowRemoteControlOnA();
  // A bare display A has no window manager: keys go to the window under the pointer, as
  // with a desktop whose focus follows the mouse (the click gave the partner's panel the
  // focus). With openbox the xterm is given the focus as its user would, so that keys do
  // not land on the partner's own panel, which took the focus with the click.
  if (!GetParam()) {
    XSetInputFocus(a_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(a_, False);
  } else {
    ASSERT_EQ(RunWithDisplay(desktops_->A().Display(),
                             {"xdotool", "search", "--sync", "--class", "xterm", "windowactivate", "--sync"}),
              0);
  }
  if (const char* dump = std::getenv("QEP_E2E_DUMP")) {
    auto capture = MakeX11ScreenCapture({desktops_->A().Display(), false});
    const FrameView frame = capture->Capture({0, 0, kAW, kAH});
    QImage(reinterpret_cast<const uchar*>(frame.pixels), frame.width, frame.height, int(frame.stride),
           QImage::Format_RGB32)
        .save(dump);
  }

  ASSERT_TRUE(PointerFollows(*pointerB, 300, 350));

  // A click into the xterm, then typed text with Shift, an arrow key and Ctrl+D.
  pointerB->ButtonDown(MouseButton::Left);
  pointerB->ButtonUp(MouseButton::Left);
  for (int key : {'H', 'I'}) PressKey(*pointerB, key, {key == 'H', false, false});
  PressKey(*pointerB, ' ', {});
  PressKey(*pointerB, 'X', {});
  PressKey(*pointerB, vk::kLeft, {});
  PressKey(*pointerB, vk::kReturn, {});
  PressKey(*pointerB, 'D', {false, true, false});  // ends cat: the file is complete
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(typed_) == "Hi x\x1b[D\n"; }, 8s))
      << "typed: [" << ReadFile(typed_) << "]";

  if (const char* dump = std::getenv("QEP_E2E_DUMP")) {
    live_->View()->ViewerBitmap().save(QString(dump) + ".viewer.png");
    window.grab().save(QString(dump) + ".window.png");
  }
  // The change on A (the xterm's text, then the xterm gone) reaches the viewer.
  EXPECT_TRUE(WaitUntil([&] { return ViewerMatchesA(40, &why); }, 15s)) << why;
  if (const char* dump = std::getenv("QEP_E2E_DUMP"))
    live_->View()->ViewerBitmap().save(QString(dump) + ".end.png");

  // The partner's cursor shape is in the view's layer, placed by its hot spot.
  EXPECT_TRUE(WaitUntil([&] { return live_->View()->CursorLayerShown(); }, 5s));
  // The shape is read afresh on each look: the pointer's window on A (the xterm, which ends
  // with Ctrl+D) decides which cursor shows.
  auto cursorSource = MakeX11CursorSource(desktops_->A().Display());
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto cursor = cursorSource->Read();
        if (!cursor) return false;
        const CursorPictureResult drawn =
            DrawCursorPicture(ArgbPicture{cursor->width, cursor->height, cursor->argb}, cursor->hotX, cursor->hotY);
        const QRectF layer = live_->View()->CursorLayerRect();
        return layer.left() == 300 - drawn.hotX - 2 && layer.top() == 350 - drawn.hotY - 2;
      },
      5s))
      << live_->View()->CursorLayerRect().left() << "," << live_->View()->CursorLayerRect().top();

  // Full screen and back to the window: each gives the window a new frame, and steering
  // goes on in both.
  window.btFenstModClick();
  if (!GetParam()) window.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }, 5s)) << "full screen";
  EXPECT_TRUE(PointerFollows(*pointerB, 200, 150)) << "full screen";
  window.btFenstModClick();
  if (!GetParam()) window.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }, 5s)) << "windowed again";
  EXPECT_TRUE(PointerFollows(*pointerB, 260, 180)) << "windowed again";

  // A direction switch mid-session: the console presents its desktop, the partner views
  // it; switched back, the console views display A again and steers it.
  const std::string partnerLog = (partnerFiles_.Path() / "events.log").string();
  window.btWechsOnlFensterClick();
  ASSERT_TRUE(WaitUntil([&] { return window.Session().Presenting() && !window.Session().SwitchRunning(); }, 10s));
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(partnerLog).find("direction\t0") != std::string::npos; }, 15s));
  ASSERT_NE(live_->Channels()->Scanner(), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return live_->Channels()->Scanner()->Captures() > 0; }, 5s));
  EXPECT_TRUE(live_->Channels()->PresenterRunning());
  EXPECT_FALSE(live_->Channels()->ViewerRunning());
  LetTimePass(1500ms);  // pacing: the console presents for a while, as a user would, before switching back
  window.btWechsOnlFensterClick();
  ASSERT_TRUE(WaitUntil([&] { return !window.Session().Presenting() && !window.Session().SwitchRunning(); }, 10s));
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 10s));
  EXPECT_TRUE(live_->Channels()->ViewerRunning());
  Fill(0x80FF80, 500, 300, 120, 60);
  EXPECT_TRUE(WaitUntil([&] { return ViewerMatchesA(40, &why); }, 20s)) << "after switching back: " << why;
  // The window comes back without taking the focus from whatever the user had; a click
  // into the view gives it (the partner has not allowed control again, so the click stays here).
  if (!GetParam()) {
    window.activateWindow();
  } else {
    auto* image = window.findChild<QLabel*>("img32ViewerSchrm");
    const QPoint inside = image->mapToGlobal(QPoint(100, 200));
    pointerB->SetPointerPosition(inside.x(), inside.y());
    pointerB->ButtonDown(MouseButton::Left);
    pointerB->ButtonUp(MouseButton::Left);
  }
  ASSERT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }, 5s)) << "after switching back";
  // The pointer sender maps the pointer again (the partner, presenting anew, has not allowed
  // control yet, so A's pointer stays where it is).
  EXPECT_TRUE(WaitUntil([&] { return live_->Channels()->Context().View().foreground; }, 5s))
      << "after switching back";
  EXPECT_EQ(boxes_.Count(), 0u);

  // A snapshot of the console's desktop travels to the partner (whose loop fetches it),
  // and a snapshot shown here is saved as a BMP file into the received-files folder.
  live_->btSchrmOperSendClick();
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return RunWithDisplay(desktops_->A().Display(),
                              {"xdotool", "search", "--name", "Aktueller Schirm des Partners"}) == 0;
      },
      10s))
      << "the partner shows no snapshot window";
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 5s));
  const QImage own = live_->View()->ViewerBitmap();
  QByteArray bmp;
  {
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    own.save(&buffer, "BMP");
  }
  TFmAktSchirmOper* shown = ShowPartnerSnapshotWindow(&window, std::vector<std::uint8_t>(bmp.begin(), bmp.end()));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle().toStdString(), "Aktueller Schirm des Partners");
  EXPECT_EQ(ShowPartnerSnapshotWindow(&window, std::vector<std::uint8_t>(bmp.begin(), bmp.end())), shown);
  const std::string saved = shown->btSpeichernClick(files_.Path().string());
  ASSERT_FALSE(saved.empty());
  QImage reread(QString::fromStdString(saved));
  EXPECT_EQ(reread.size(), own.size());
  EXPECT_EQ(reread.pixel(100, 100), own.pixel(100, 100));

  window.btEnde1Click();
  ASSERT_TRUE(WaitUntil([&] { return window.Closed(); }, 10s));
  live_->Shutdown();
}

// The mirrored case: the console presents its desktop (display B) in Present mode and the
// partner views it on display A. What the partner's user sees is read from display A's
// screen: the partner's view shows B's panes in their colours (chosen from the 256-colour
// palette, so the reduction keeps them exact), and a pane drawn later appears there too.
TEST_P(LiveSessionTest, PresentSessionShowsTheConsolesDesktopOnThePartnersScreen) {
  // The pixels are read from display A's screen: under a window manager the partner's view
  // has a frame and is placed by the manager, so the exact count holds on a bare desktop
  // only. Nothing is steered here.
  if (GetParam()) GTEST_SKIP() << "reads exact pixels of the partner's view; runs on the bare desktop";
  RelayServer relay({"Anna Berger"});
  TFmMain& window = OpenConsole(relay);
  ASSERT_TRUE(WaitUntil(
      [&] { return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled(); }));
  Display* b = XOpenDisplay(desktops_->B().Display().c_str());
  ASSERT_NE(b, nullptr);
  auto paneOnB = [&](unsigned long colour, int x, int y, int w, int h) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = colour;
    attrs.override_redirect = True;
    const Window pane = XCreateWindow(b, DefaultRootWindow(b), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attrs);
    XMapWindow(b, pane);
    XSync(b, False);
  };
  paneOnB(0xCC3366, 60, 120, 200, 120);
  window.rbtnsSitzmodus(kModePresent);
  window.rbtnStartClick();
  ASSERT_TRUE(WaitUntil(
      [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); }));
  StartPartner(relay, JoinCodeOf(window.Session().SessionNumber()));
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 20s));
  EXPECT_TRUE(window.Session().Presenting());

  // Pixels of display A in the colour.
  auto countOnA = [&](std::uint32_t colour) {
    auto capture = MakeX11ScreenCapture({desktops_->A().Display(), false});
    const FrameView frame = capture->Capture({0, 0, kAW, kAH});
    int count = 0;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) count += frame.Pixel(x, y) == colour;
    }
    return count;
  };
  EXPECT_TRUE(WaitUntil([&] { return countOnA(0xCC3366) == 200 * 120; }, 20s))
      << countOnA(0xCC3366) << " pixels of the first pane on A";
  paneOnB(0x33CC99, 300, 200, 100, 80);
  EXPECT_TRUE(WaitUntil([&] { return countOnA(0x33CC99) == 100 * 80; }, 20s))
      << countOnA(0x33CC99) << " pixels of the second pane on A";
  EXPECT_EQ(boxes_.Count(), 0u);
  XCloseDisplay(b);
  window.btEnde1Click();
  ASSERT_TRUE(WaitUntil([&] { return window.Closed(); }, 10s));
  live_->Shutdown();
}

// (Xlib's Bool macro hides ::testing::Bool.)
INSTANTIATE_TEST_SUITE_P(Desktops, LiveSessionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& managed) {
                           return managed.param ? "Openbox" : "Bare";
                         });

}  // namespace
}  // namespace qep::test
