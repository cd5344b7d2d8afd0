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

class LiveSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { desktops_ = std::make_unique<TwoDesktops>(kAW, kAH, kBW, kBH); }
  static void TearDownTestSuite() { desktops_.reset(); }

  void SetUp() override {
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
  std::unique_ptr<TFmMain> window_;
  TLiveSession* live_ = nullptr;
};

std::unique_ptr<TwoDesktops> LiveSessionTest::desktops_;

TEST_F(LiveSessionTest, SupportSessionViewsAndSteersThePartnersDesktop) {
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

  window.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }, 5s));
  auto pointerB = MakeX11InputInjector(desktops_->B().Display());

  // The partner has not allowed remote control yet: the pointer does not follow.
  PointAt(*pointerB, 300, 350);
  LetTimePass(800ms);  // time enough for the pointer to follow, were it allowed to
  EXPECT_FALSE(PointerOfAIs(300, 350));

  // The partner allows it with the button of its compact panel (a real click on A).
  auto pointerA = MakeX11InputInjector(desktops_->A().Display());
  pointerA->SetPointerPosition(kAW / 30 + 209 + 12, 3 + 11);
  pointerA->ButtonDown(MouseButton::Left);
  pointerA->ButtonUp(MouseButton::Left);
  // The partner has handled the click once its panel holds the focus.
  ASSERT_TRUE(WaitUntil(
      [&] {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(a_, &focus, &revert);
        return focus != None && focus != PointerRoot;
      },
      5s));
  // Display A has no window manager: keys go to the window under the pointer, as with a
  // desktop whose focus follows the mouse (the click gave the partner's panel the focus).
  XSetInputFocus(a_, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(a_, False);
  if (const char* dump = std::getenv("QEP_E2E_DUMP")) {
    auto capture = MakeX11ScreenCapture({desktops_->A().Display(), false});
    const FrameView frame = capture->Capture({0, 0, kAW, kAH});
    QImage(reinterpret_cast<const uchar*>(frame.pixels), frame.width, frame.height, int(frame.stride),
           QImage::Format_RGB32)
        .save(dump);
  }

  PointAt(*pointerB, 300, 350);
  ASSERT_TRUE(WaitUntil([&] { return PointerOfAIs(300, 350); }, 5s))
      << "display A's pointer did not follow " << [&] {
           const ViewGeometry v = live_->Channels()->Context().View();
           int bx = 0, by = 0;
           pointerB->PointerPosition(bx, by);
           return std::to_string(v.valid) + " fg" + std::to_string(v.foreground) + " win " +
                  std::to_string(v.windowLeft) + "," + std::to_string(v.windowTop) + " " +
                  std::to_string(v.windowWidth) + "x" + std::to_string(v.windowHeight) + " origin " +
                  std::to_string(v.originX) + "," + std::to_string(v.originY) + " B " + std::to_string(bx) + "," +
                  std::to_string(by);
         }();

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
  const auto cursor = MakeX11CursorSource(desktops_->A().Display())->Read();
  ASSERT_TRUE(cursor);
  const CursorPictureResult drawn =
      DrawCursorPicture(ArgbPicture{cursor->width, cursor->height, cursor->argb}, cursor->hotX, cursor->hotY);
  EXPECT_TRUE(WaitUntil(
      [&] {
        const QRectF layer = live_->View()->CursorLayerRect();
        return layer.left() == 300 - drawn.hotX - 2 && layer.top() == 350 - drawn.hotY - 2;
      },
      5s))
      << live_->View()->CursorLayerRect().left() << "," << live_->View()->CursorLayerRect().top();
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
  // A click while the switch's notice shows only brings the notice forward; the user
  // switches back once it has closed by itself.
  ASSERT_TRUE(WaitUntil([&] { return !window.NoticeVisible(); }, 15s));
  window.btWechsOnlFensterClick();
  ASSERT_TRUE(WaitUntil([&] { return !window.Session().Presenting() && !window.Session().SwitchRunning(); }, 10s));
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 10s));
  EXPECT_TRUE(live_->Channels()->ViewerRunning());
  Fill(0x80FF80, 500, 300, 120, 60);
  EXPECT_TRUE(WaitUntil([&] { return ViewerMatchesA(40, &why); }, 20s)) << "after switching back: " << why;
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
TEST_F(LiveSessionTest, PresentSessionShowsTheConsolesDesktopOnThePartnersScreen) {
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

}  // namespace
}  // namespace qep::test
