// A real session between two desktops. Display A is the partner's desktop: a known
// picture, an xterm whose shell writes what is typed into a file, and the partner's
// qepconsole (--join) presenting it. Display B is the operator's desktop: the console
// runs in this process in Support mode and views A. The test checks what a user sees and
// what arrives: the viewer's picture equals A (after the colour reduction), a change on A
// reaches it, nothing steers A while the partner has not allowed remote control, and once
// allowed the pointer, a click and typed text with Shift, Ctrl and an arrow key arrive in
// the xterm, whose cursor shape shows in the view's cursor layer. Under a window manager
// the viewer's window modes drive its scaling, the window fits the picture and stays on
// the screen, and the partner's viewer after a switch opens on its screen, scaled.
#include <gtest/gtest.h>

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>

#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "config/language.h"
#include "config/registry_settings.h"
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
#include <X11/Xatom.h>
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
    const char* locale = std::getenv("QEP_E2E_LOCALE");  // DEU unless a look in another language is wanted
    options.LocaleCode = locale != nullptr ? locale : "DEU";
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
                                           {"LANG", std::getenv("QEP_E2E_LOCALE") != nullptr &&
                                                            std::string(std::getenv("QEP_E2E_LOCALE")) == "ENU"
                                                        ? "en_US.UTF-8"
                                                        : "de_DE.UTF-8"}});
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
  // How many partner pixels one pixel of the view covers, across and down (1 at 1:1).
  std::pair<double, double> ViewFactors() const {
    const ViewGeometry v = live_->Channels()->Context().View();
    if (!v.scaled || v.displayRight <= 0 || v.displayBottom <= 0) return {1.0, 1.0};
    return {double(window_->Session().PartnerWidth()) / v.displayRight,
            double(6 * window_->Session().PartnerStripHeight()) / v.displayBottom};
  }

  void PointAt(InputInjector& pointerB, int px, int py) {
    auto* image = window_->findChild<QLabel*>("img32ViewerSchrm");
    const auto [fx, fy] = ViewFactors();
    for (int step = 3; step >= 0; --step) {
      const QPoint global = image->mapToGlobal(
          QPoint(int(std::lround((px - 4 * step) / fx)), int(std::lround((py - 3 * step) / fy))));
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
    // The window manager may still be placing or sizing a window that just changed its
    // mode: the hand points again at where the view shows the point now.
    for (int attempt = 0; attempt < 5; ++attempt) {
      PointAt(pointerB, px, py);
      // A scaled view reaches the partner's pixels only as closely as one of its own covers.
      const auto [fx, fy] = ViewFactors();
      if (WaitUntil([&] { return PointerOfAIs(px, py, int(std::ceil(fx)), int(std::ceil(fy))); }, 2s)) {
        return ::testing::AssertionSuccess();
      }
    }
    const ViewGeometry v = live_->Channels()->Context().View();
    int bx = 0, by = 0;
    pointerB.PointerPosition(bx, by);
    return ::testing::AssertionFailure()
           << "display A's pointer did not follow to " << px << "," << py << ": view valid " << v.valid
           << " foreground " << v.foreground << " window " << v.windowLeft << "," << v.windowTop << " "
           << v.windowWidth << "x" << v.windowHeight << " origin " << v.originX << "," << v.originY << ", B at "
           << bx << "," << by << ", A at " << [this] {
                auto pointerA = MakeX11InputInjector(desktops_->A().Display());
                int ax = -1, ay = -1;
                pointerA->PointerPosition(ax, ay);
                return std::to_string(ax) + "," + std::to_string(ay);
              }() << ", scaled " << v.scaled << " display " << v.displayRight << "x" << v.displayBottom;
  }

  bool PointerOfAIs(int x, int y, int slackX = 0, int slackY = 0) {
    auto pointerA = MakeX11InputInjector(desktops_->A().Display());
    int ax = -1, ay = -1;
    pointerA->PointerPosition(ax, ay);
    return std::abs(ax - x) <= slackX && std::abs(ay - y) <= slackY;
  }

  // The console's session in `mode` with the partner joined, live once the partner is there.
  TFmMain& StartLiveSession(const RelayServer& relay, int mode) {
    TFmMain& window = OpenConsole(relay);
    EXPECT_TRUE(WaitUntil(
        [&] { return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled(); }));
    window.rbtnsSitzmodus(mode);
    window.rbtnStartClick();
    EXPECT_TRUE(WaitUntil(
        [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); }));
    StartPartner(relay, JoinCodeOf(window.Session().SessionNumber()));
    EXPECT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 20s));
    return window;
  }

  // With QEP_E2E_DUMP set, the whole screen of a desktop as its user sees it, saved as
  // <QEP_E2E_DUMP>.<name>.png (for looking at the windows, not for checking them).
  void DumpScreen(const XvfbServer& desktop, int width, int height, const char* name) {
    const char* dump = std::getenv("QEP_E2E_DUMP");
    if (dump == nullptr) return;
    auto capture = MakeX11ScreenCapture({desktop.Display(), false});
    const FrameView frame = capture->Capture({0, 0, width, height});
    QImage(reinterpret_cast<const uchar*>(frame.pixels), frame.width, frame.height, int(frame.stride),
           QImage::Format_RGB32)
        .save(QString(dump) + "." + name + ".png");
  }

  // The property's bytes (32-bit items as longs, as Xlib hands them), empty when missing.
  static std::vector<unsigned char> WindowProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> bytes;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
      const std::size_t unit = format == 32 ? sizeof(long) : std::size_t(format / 8);
      bytes.assign(data, data + count * unit);
    }
    if (data != nullptr) XFree(data);
    return bytes;
  }

  // A managed window as the user sees it: its caption and its frame on the root window.
  struct ManagedWindow {
    Window id = None;
    std::string title;
    QRect client, frame;
  };
  static ManagedWindow Managed(Display* display, Window window) {
    ManagedWindow managed;
    managed.id = window;
    const auto name = WindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False));
    managed.title.assign(name.begin(), name.end());
    XWindowAttributes attrs{};
    XGetWindowAttributes(display, window, &attrs);
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    managed.client = QRect(x, y, attrs.width, attrs.height);
    long extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
    const auto raw = WindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False));
    if (raw.size() == sizeof(extents)) std::memcpy(extents, raw.data(), sizeof(extents));
    managed.frame = managed.client.adjusted(int(-extents[0]), int(-extents[2]), int(extents[1]), int(extents[3]));
    return managed;
  }
  // The first mapped window of the display whose caption contains `part`.
  static std::optional<ManagedWindow> FindWindow(Display* display, const std::string& part) {
    std::vector<Window> pending{DefaultRootWindow(display)};
    const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    while (!pending.empty()) {
      const Window window = pending.back();
      pending.pop_back();
      const auto name = WindowProperty(display, window, nameAtom);
      XWindowAttributes attrs{};
      if (std::string(name.begin(), name.end()).find(part) != std::string::npos &&
          XGetWindowAttributes(display, window, &attrs) && attrs.map_state == IsViewable) {
        return Managed(display, window);
      }
      Window root = None, parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display, window, &root, &parent, &children, &count) && children != nullptr) {
        pending.insert(pending.end(), children, children + count);
        XFree(children);
      }
    }
    return std::nullopt;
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
  TFmMain& window = StartLiveSession(relay, kModeSupport);
  ASSERT_EQ(window.Session().SessionState(), kSessionLive);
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

  // The partner has not allowed remote control yet: the pointer does not follow, and the
  // console says so.
  EXPECT_EQ(window.Session().PartnerControlState(), PartnerControl::NotYetAllowed);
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

  // The console shows that the partner has enabled it (the partner reports every 1.5 s).
  const auto* mark = window.findChild<QWidget*>("ImgPartnerFernst");
  EXPECT_TRUE(WaitUntil([&] { return window.Session().PartnerControlState() == PartnerControl::Allowed; }, 10s));
  EXPECT_TRUE(mark->isVisible());
  EXPECT_EQ(mark->toolTip().toStdString(), "Der Partner hat die Fernsteuerung\nfreigegeben.");
  EXPECT_NE(window.findChild<QLabel*>("img32ViewerSchrm")->cursor().shape(), Qt::ForbiddenCursor);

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
  // A click while the switch's notice shows only brings the notice forward; the user
  // switches back once it has closed by itself.
  ASSERT_TRUE(WaitUntil([&] { return !window.NoticeVisible(); }, 15s));
  window.btWechsOnlFensterClick();
  ASSERT_TRUE(WaitUntil([&] { return !window.Session().Presenting() && !window.Session().SwitchRunning(); }, 10s));
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 10s));
  EXPECT_TRUE(live_->Channels()->ViewerRunning());
  Fill(0x80FF80, 500, 300, 120, 60);
  EXPECT_TRUE(WaitUntil([&] { return ViewerMatchesA(40, &why); }, 20s)) << "after switching back: " << why;
  // The viewer comes back with the keyboard focus, under a window manager too: typing
  // steers at once, without a click into the view first.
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

// Under a window manager the partner's bar leaves the keyboard to the partner's program:
// the partner works in its xterm and allows remote control with its bar's button; the
// operator then types without clicking anywhere on the partner's desktop, and the text
// arrives in the xterm, not in the partner's console window.
TEST_P(LiveSessionTest, ThePresentingBarLeavesTheKeyboardToThePartnersProgram) {
  if (!GetParam()) GTEST_SKIP() << "without a window manager the keys go to the window under the pointer";
  RelayServer relay({"Anna Berger"});
  StartXterm();
  TFmMain& window = StartLiveSession(relay, kModeSupport);
  ASSERT_EQ(window.Session().SessionState(), kSessionLive);
  std::string why;
  ASSERT_TRUE(WaitUntil([&] { return ViewerMatchesA(40, &why); }, 15s)) << why;
  ASSERT_EQ(RunWithDisplay(desktops_->A().Display(),
                           {"xdotool", "search", "--sync", "--class", "xterm", "windowactivate", "--sync"}),
            0);
  AllowRemoteControlOnA();
  // The partner's hand leaves the bar (steering passes only while the pointer is off it),
  // without a click anywhere.
  MakeX11InputInjector(desktops_->A().Display())->SetPointerPosition(kAW / 2, kAH - 40);
  ASSERT_TRUE(
      WaitUntil([&] { return window.Session().PartnerControlState() == PartnerControl::Allowed; }, 10s));
  ASSERT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }, 5s));
  window.findChild<QWidget*>("scbSchirm")->setFocus();
  auto keysB = MakeX11InputInjector(desktops_->B().Display());
  for (int key : {'O', 'K'}) PressKey(*keysB, key, {});
  PressKey(*keysB, vk::kReturn, {});
  PressKey(*keysB, 'D', {false, true, false});  // ends cat: the file is complete
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(typed_) == "ok\n"; }, 10s)) << "typed: [" << ReadFile(typed_) << "]";
  window.btEnde1Click();
  ASSERT_TRUE(WaitUntil([&] { return window.Closed(); }, 10s));
  live_->Shutdown();
}

// The viewer's window under a window manager, as a user meets it: the console views the
// smaller desktop A in a window that fits the picture at 1:1 below a title bar that is on
// the screen; scaling gives the window the picture's proportions, 1:1 fits it to the
// picture again (the view shows the picture, not a strip of background); full screen shows
// the picture at 1:1 on the panels' colour; windowed again keeps the user's 1:1. After a
// direction switch the partner views the larger desktop B in a window on its screen, scaled,
// with the caption that names the product once.
TEST_P(LiveSessionTest, ViewerWindowModesUnderAWindowManager) {
  if (!GetParam()) GTEST_SKIP() << "frames and placement come from the window manager";
  RelayServer relay({"Anna Berger"});
  TFmMain& window = StartLiveSession(relay, kModeSupport);
  ASSERT_EQ(window.Session().SessionState(), kSessionLive);
  TPartnerView& view = *live_->View();
  auto* scroll = window.findChild<QScrollArea*>("scbSchirm");
  // The partner has not enabled remote control: the bar says so, the pointer shows it.
  const auto* mark = window.findChild<QWidget*>("ImgPartnerFernst");
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(mark->isVisible());
  EXPECT_NE(mark->toolTip().indexOf("noch nicht freigegeben"), -1) << mark->toolTip().toStdString();
  EXPECT_EQ(window.findChild<QLabel*>("img32ViewerSchrm")->cursor().shape(), Qt::ForbiddenCursor);
  Display* b = XOpenDisplay(desktops_->B().Display().c_str());
  ASSERT_NE(b, nullptr);
  const QRect screenB(0, 0, kBW, kBH);
  auto frameOnB = [&] { return Managed(b, Window(window.winId())).frame; };
  auto frameText = [&] {
    const QRect f = frameOnB();
    return std::to_string(f.left()) + "," + std::to_string(f.top()) + " " + std::to_string(f.width()) + "x" +
           std::to_string(f.height()) + " client " + std::to_string(window.width()) + "x" +
           std::to_string(window.height());
  };
  const std::string title =
      "ZIZUROZUVU  |||  Partnerschirm: 800 x 600  |||  Sitzung Nr.: " + std::to_string(window.ProcessNumber());
  EXPECT_EQ(window.windowTitle().toStdString(), title);

  std::string why;
  EXPECT_TRUE(WaitUntil([&] { return ViewerMatchesA(40, &why); }, 15s)) << why;

  // Windowed at 1:1: the window is the picture's size (plus the 1:1 view's extra column
  // and two rows), its frame and title bar on the screen.
  EXPECT_FALSE(view.Scaled());
  EXPECT_TRUE(WaitUntil([&] { return window.size() == QSize(kAW + 1, kAH + 2); }, 5s))
      << window.width() << "x" << window.height();
  EXPECT_TRUE(
      WaitUntil([&] { return screenB.contains(frameOnB()) && frameOnB().top() < window.geometry().top(); }, 5s))
      << "frame " << frameOnB().top() << " client " << window.geometry().top();
  DumpScreen(desktops_->B(), kBW, kBH, "windowed-1to1");

  // Scaled: the window takes the picture's proportions and stays on the screen.
  auto* scale = window.findChild<QAbstractButton*>("btSkalieren");
  scale->click();
  EXPECT_TRUE(view.Scaled());
  EXPECT_TRUE(WaitUntil([&] { return std::abs(window.width() * kAH - window.height() * kAW) <= 2 * kAW; }, 5s))
      << window.width() << "x" << window.height();
  EXPECT_TRUE(WaitUntil([&] { return screenB.contains(frameOnB()); }, 5s)) << frameText();
  DumpScreen(desktops_->B(), kBW, kBH, "windowed-scaled");

  // Back to 1:1: the window fits the picture again, no scroll bars, no strip around it.
  scale->click();
  EXPECT_FALSE(view.Scaled());
  EXPECT_TRUE(view.ScalingOffByUser());
  EXPECT_TRUE(WaitUntil([&] { return window.size() == QSize(kAW + 1, kAH + 2); }, 5s))
      << window.width() << "x" << window.height();
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  EXPECT_EQ(scroll->viewport()->size(), QSize(kAW + 1, kAH + 2));
  EXPECT_TRUE(WaitUntil([&] { return screenB.contains(frameOnB()); }, 5s)) << frameText();

  // Full screen: borderless over the monitor, 1:1, the picture on the panels' colour.
  window.btFenstModClick();
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(view.Scaled());
  EXPECT_TRUE(WaitUntil([&] { return window.geometry() == screenB; }, 5s));
  auto screenPixelOfB = [&](int x, int y) {
    auto capture = MakeX11ScreenCapture({desktops_->B().Display(), false});
    return capture->Capture({x, y, 1, 1}).Pixel(0, 0);
  };
  EXPECT_TRUE(WaitUntil([&] { return screenPixelOfB(kBW - 20, kBH - 20) == 0xEDEEF4u; }, 5s))
      << std::hex << screenPixelOfB(kBW - 20, kBH - 20);
  DumpScreen(desktops_->B(), kBW, kBH, "full-screen");

  // Windowed again: scaling comes back on with the window, then the user's 1:1 holds.
  window.btFenstModClick();
  EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(view.Scaled());
  EXPECT_TRUE(WaitUntil([&] { return window.size() == QSize(kAW + 1, kAH + 2); }, 5s))
      << window.width() << "x" << window.height();
  EXPECT_TRUE(WaitUntil([&] { return screenB.contains(frameOnB()); }, 5s)) << frameText();

  // The partner views B (1024 x 768) on its 800 x 600 screen: a window, on the screen,
  // scaled (B's bottom right corner is in it), with the product named once in its caption.
  Display* b2 = XOpenDisplay(desktops_->B().Display().c_str());
  ASSERT_NE(b2, nullptr);
  {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = 0x33CC99;
    attrs.override_redirect = True;
    const Window corner =
        XCreateWindow(b2, DefaultRootWindow(b2), kBW - 120, kBH - 100, 120, 100, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixel | CWOverrideRedirect, &attrs);
    XMapWindow(b2, corner);
    XSync(b2, False);
  }
  // The partner is live (it presents) before the switch.
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadFile(partnerFiles_.Path() / "events.log").find("state\t2") != std::string::npos; }, 15s));
  window.btWechsOnlFensterClick();
  ASSERT_TRUE(WaitUntil([&] { return window.Session().Presenting() && !window.Session().SwitchRunning(); }, 10s));
  Display* a = XOpenDisplay(desktops_->A().Display().c_str());
  ASSERT_NE(a, nullptr);
  // Found when the window manager has framed it; the caption and the frame then settle.
  std::optional<ManagedWindow> partnerViewer;
  const std::string partnerTitle = "ZIZUROZUVU  |||  Partnerschirm: 1024 x 768  |||  Sitzung Nr.: ";
  std::string readFailure;
  auto partnerViewerRight = [&] {
    partnerViewer = FindWindow(a, "Partnerschirm: 1024 x 768");
    if (!partnerViewer || partnerViewer->frame == partnerViewer->client) return false;
    const QRect client = partnerViewer->client.intersected(QRect(0, 0, kAW, kAH));
    if (partnerViewer->title.find(partnerTitle) != 0 ||
        partnerViewer->title.find("ZIZUrozuvu") != std::string::npos ||
        !QRect(0, 0, kAW, kAH).contains(partnerViewer->frame) || client.isEmpty()) {
      return false;
    }
    try {
      auto capture = MakeX11ScreenCapture({desktops_->A().Display(), false});
      const FrameView shown = capture->Capture({client.left(), client.top(), client.width(), client.height()});
      for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
          if (shown.Pixel(x, y) == 0x33CC99) return true;
        }
      }
    } catch (const std::exception& failure) {
      readFailure = failure.what();  // a read while the window is reconfigured; the next one is taken
    }
    return false;
  };
  EXPECT_TRUE(WaitUntil(partnerViewerRight, 20s)) << [&] {
    if (!partnerViewer) {
      return "no partner viewer window; the partner's log: " + ReadFile(partnerFiles_.Path() / "events.log");
    }
    const QRect f = partnerViewer->frame, c = partnerViewer->client;
    return readFailure + " [" + partnerViewer->title + "] frame " + std::to_string(f.left()) + "," +
           std::to_string(f.top()) + " " + std::to_string(f.width()) + "x" + std::to_string(f.height()) +
           " client " + std::to_string(c.width()) + "x" + std::to_string(c.height());
  }();
  DumpScreen(desktops_->A(), kAW, kAH, "partner-after-switch");
  XCloseDisplay(a);
  XCloseDisplay(b2);
  XCloseDisplay(b);
  EXPECT_EQ(boxes_.Count(), 0u);
  window.btEnde1Click();
  ASSERT_TRUE(WaitUntil([&] { return window.Closed(); }, 10s));
  live_->Shutdown();
}

// Before this console has presented there is no scanner: the low-bandwidth item keeps its
// check mark and nothing is stored.
TEST_P(LiveSessionTest, TheLowBandwidthItemWithoutAScannerChangesNothing) {
  if (GetParam()) GTEST_SKIP() << "needs no window manager; runs on the bare desktop";
  RelayServer relay({"Anna Berger"});
  TFmMain& window = OpenConsole(relay);
  auto* lowBandwidth = window.findChild<QAction*>("meitOptPraesGerBandBr");
  ASSERT_NE(lowBandwidth, nullptr);
  lowBandwidth->setChecked(true);  // as a click on the checkable item leaves it
  window.meitOptPraesGerBandBrClick();
  EXPECT_FALSE(lowBandwidth->isChecked());
  EXPECT_EQ(ReadRegText("OptWebKonfGerBandbr"), "");
}

// A snapshot that never reaches the relay is not a success: the user is told why, and the
// caller learns it (the session then shows the partner's next snapshot again).
TEST_P(LiveSessionTest, ASnapshotThatDoesNotArriveIsReported) {
  if (GetParam()) GTEST_SKIP() << "needs no window manager; runs on the bare desktop";
  struct Case {
    const char* what;
    std::function<SessionEndpoint(const RelayServer&)> endpoint;
  };
  if (!LanguageStore()) FillLanguageStore(CreateLanguageStore());
  LanguageStore()->SetLanguage("DE");
  RelayServer relay({"Anna Berger"});
  auto endpointAt = [](const std::string& port) {
    SessionEndpoint endpoint;
    endpoint.Server = "127.0.0.1";
    endpoint.Port = port;
    endpoint.SessionId = "0123456789abcdef0123456789abcdef";
    return endpoint;
  };
  const std::vector<Case> cases = {
      {"no relay listens", [&](const RelayServer&) { return endpointAt(std::to_string(FreePort())); }},
      {"the relay knows no such session",
       [&](const RelayServer& server) { return endpointAt(server.HttpPortText()); }},
  };
  for (const Case& c : cases) {
    boxes_.Clear();
    TaskScope scope;
    bool failed = false;
    StartSequence(SendScreenSnapshot(c.endpoint(relay), false, nullptr, [&failed] { failed = true; }), scope);
    ASSERT_TRUE(WaitUntil([&] { return boxes_.Count() > 0; }, 10s)) << c.what;
    EXPECT_TRUE(failed) << c.what;
    EXPECT_EQ(boxes_.Calls()[0].caption, "Hinweis") << c.what;
    EXPECT_EQ(boxes_.Calls()[0].text.find("Der Schirm konnte nicht zum Partner übertragen werden!\r\n"), 0u)
        << boxes_.Calls()[0].text;
  }
}

// The mirrored case: the console presents its desktop (display B) in Present mode and the
// partner views it on display A. What the partner's user sees is read from display A's
// screen: the partner's view shows B's panes in their colours (chosen from the 256-colour
// palette, so the reduction keeps them exact, and the scaling picks pixels without blending),
// and a pane drawn later appears there too.
TEST_P(LiveSessionTest, PresentSessionShowsTheConsolesDesktopOnThePartnersScreen) {
  // The pixels are read from display A's screen: under a window manager the partner's view
  // has a frame and is placed by the manager, so the exact count holds on a bare desktop
  // only. Nothing is steered here.
  if (GetParam()) GTEST_SKIP() << "reads exact pixels of the partner's view; runs on the bare desktop";
  RelayServer relay({"Anna Berger"});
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
  TFmMain& window = StartLiveSession(relay, kModePresent);
  ASSERT_EQ(window.Session().SessionState(), kSessionLive);
  // The low-bandwidth item reaches the scanner and is stored; clicked again, it is off.
  auto* lowBandwidth = window.findChild<QAction*>("meitOptPraesGerBandBr");
  ASSERT_NE(lowBandwidth, nullptr);
  ASSERT_TRUE(
      WaitUntil([&] { return lowBandwidth->isEnabled() && live_->Channels()->Scanner() != nullptr; }, 10s));
  lowBandwidth->trigger();
  EXPECT_TRUE(lowBandwidth->isChecked());
  EXPECT_TRUE(live_->Channels()->Scanner()->LowBandwidth);
  EXPECT_EQ(ReadRegText("OptWebKonfGerBandbr"), "True");
  lowBandwidth->trigger();
  EXPECT_FALSE(live_->Channels()->Scanner()->LowBandwidth);
  EXPECT_EQ(ReadRegText("OptWebKonfGerBandbr"), "False");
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
  // A's screen is narrower than B's: the partner's window shows B scaled to about three
  // quarters (its width less a twenty-fourth of A's), so a pane covers about 0.56 of its
  // pixels there, in its exact colour.
  auto shownScaled = [&](std::uint32_t colour, int pixels) {
    const int shown = countOnA(colour);
    return shown >= pixels / 2 && shown <= pixels * 62 / 100;
  };
  EXPECT_TRUE(WaitUntil([&] { return shownScaled(0xCC3366, 200 * 120); }, 20s))
      << countOnA(0xCC3366) << " pixels of the first pane on A";
  paneOnB(0x33CC99, 300, 200, 100, 80);
  EXPECT_TRUE(WaitUntil([&] { return shownScaled(0x33CC99, 100 * 80); }, 20s))
      << countOnA(0x33CC99) << " pixels of the second pane on A";
  EXPECT_EQ(boxes_.Count(), 0u);
  XCloseDisplay(b);
  window.btEnde1Click();
  ASSERT_TRUE(WaitUntil([&] { return window.Closed(); }, 10s));
  live_->Shutdown();
}

// The operator chooses the presentation options while the partner presents: the partner's
// scanner (another process) follows at once. Measured on what the operator's receiver gets:
// the whole screen comes again in the chosen depth (True Color the larger), and with the
// low-bandwidth rest a screen that keeps changing costs a fraction of what it cost before.
TEST_P(LiveSessionTest, PresentationOptionsChosenByTheViewerChangeWhatThePartnerSends) {
  if (GetParam()) GTEST_SKIP() << "no steering or window placement here; runs on the bare desktop";
  // A many-coloured band on A, so the depth shows in the compressed sizes.
  const GC gc = XCreateGC(a_, DefaultRootWindow(a_), 0, nullptr);
  std::mt19937 colours(4711);
  for (int y = 250; y < 550; y += 2) {
    for (int x = 0; x < kAW; x += 2) {
      XSetForeground(a_, gc, colours() & 0xFFFFFF);
      XFillRectangle(a_, DefaultRootWindow(a_), gc, x, y, 2, 2);
    }
  }
  XFreeGC(a_, gc);
  XSync(a_, False);
  RelayServer relay({"Anna Berger"});
  TFmMain& window = StartLiveSession(relay, kModeSupport);
  ASSERT_EQ(window.Session().SessionState(), kSessionLive);
  ASSERT_FALSE(window.Session().Presenting());
  TSchirmTeilGet* receiver = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        receiver = live_->Channels()->ScreenReceiver();
        return receiver != nullptr && ViewerMatchesA(0);
      },
      30s));
  auto item = [&](const char* name) { return window.MainMenu()->findChild<QAction*>(name); };
  // The options are offered to the viewing operator while the session is live.
  window.AdjustMenu(window.CurrentMenuSituation());
  ASSERT_TRUE(item("meitTrueColor")->isEnabled());
  ASSERT_TRUE(item("meitsubFarbtiefeAction")->isEnabled());
  ASSERT_TRUE(item("meitsubFarbtiefeAction")->isVisible());

  auto stripsIn = [&](PixelFormat format) {
    for (int k = 0; k < kStripCount; ++k) {
      const StripImage strip = receiver->StripCopy(k);
      if (strip.Empty() || strip.Format() != format) return false;
    }
    return true;
  };
  // The bytes until every strip has come again in the depth the item chooses.
  auto wholeScreenAfter = [&](const char* name, PixelFormat format) -> std::uint64_t {
    const std::uint64_t before = receiver->BytesReceived();
    item(name)->trigger();
    EXPECT_TRUE(WaitUntil([&] { return stripsIn(format); }, 20s)) << name;
    return receiver->BytesReceived() - before;
  };
  const std::uint64_t trueColour = wholeScreenAfter("meitTrueColor", PixelFormat::Rgb565);
  const std::uint64_t palette = wholeScreenAfter("meit256", PixelFormat::Palette8);
  RecordProperty("true_colour_bytes", std::to_string(trueColour));
  RecordProperty("palette8_bytes", std::to_string(palette));
  EXPECT_GT(palette, 0u);
  EXPECT_GT(trueColour, palette + palette / 4) << "256 colours " << palette << ", True Color " << trueColour;
  EXPECT_TRUE(WaitUntil([&] { return ViewerMatchesA(0); }, 20s)) << "the picture is exact in 256 colours again";

  // A pane that changes ten times a second for three seconds, as the partner's scanner sends it.
  auto bytesWhileChanging = [&] {
    const std::uint64_t before = receiver->BytesReceived();
    for (int change = 0; change < 30; ++change) {
      Fill(change % 2 == 0 ? 0x80E0F0 : 0xF080E0, 420, 80, 320, 140);
      LetTimePass(100ms);  // pacing of the changes, not synchronisation
    }
    return receiver->BytesReceived() - before;
  };
  const std::uint64_t normal = bytesWhileChanging();
  QAction* lowBandwidth = item("meitOptPraesGerBandBr");
  ASSERT_TRUE(lowBandwidth->isEnabled());
  lowBandwidth->trigger();
  EXPECT_TRUE(lowBandwidth->isChecked()) << "the item reaches the partner's scanner and keeps its mark";
  EXPECT_EQ(ReadRegText("OptWebKonfGerBandbr"), "True");
  const std::uint64_t resting = bytesWhileChanging();
  RecordProperty("changing_bytes", std::to_string(normal));
  RecordProperty("changing_bytes_low_bandwidth", std::to_string(resting));
  EXPECT_GT(normal, 4 * resting) << "without the rest " << normal << ", with it " << resting;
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
