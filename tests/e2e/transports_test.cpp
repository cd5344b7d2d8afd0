// A live session between two desktops in every transport: the partner's qepconsole
// presents display A, the operator's console in this process views it on display B. The
// viewer's picture must come to equal display A (reduced to 256 colours) and follow a
// change on it, with both sides on HTTP, both on the fast channel, the console in direct
// mode, and a mixed pair (the console forced to HTTP, the partner on the fast channel).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>

#include <fstream>
#include <thread>

#include "config/registry_settings.h"
#include "console_fixture.h"
#include "platform/settings_store.h"
#include "platform/x11/x11_screen_capture.h"
#include "screen/strip_image.h"
#include "session/session_status.h"
#include "ui/fm_main.h"
#include "ui/live_session.h"
#include "xvfb_server.h"
// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>

namespace qep::test {
namespace {

constexpr int kAW = 800, kAH = 600;   // the partner's desktop
constexpr int kBW = 1024, kBH = 768;  // the operator's desktop

enum class Way { Http, Fast, Direct, Mixed };

// Holds a port as another program's listener would, so the console's listener finds
// nothing free in its range.
class HeldPort {
 public:
  HeldPort() : port_(FreePort()) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<unsigned short>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
  }
  ~HeldPort() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int port_;
  int fd_ = -1;
};

class TransportsTest : public ::testing::TestWithParam<Way> {
 protected:
  static void SetUpTestSuite() { desktops_ = std::make_unique<TwoDesktops>(kAW, kAH, kBW, kBH); }
  static void TearDownTestSuite() { desktops_.reset(); }

  void SetUp() override {
    SetSettingsDirectory(settings_.Path());
    ::setenv("QEP_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    program_ = files_.Path() / "qepconsole-plain";
    std::ofstream(program_) << "a console program file without a customisation block";
    a_ = XOpenDisplay(desktops_->A().Display().c_str());
    ASSERT_NE(a_, nullptr);
    XSetWindowBackground(a_, DefaultRootWindow(a_), 0x3060A0);
    XClearWindow(a_, DefaultRootWindow(a_));
    Pane(0xE0C020, 40, 60, 300, 180);
    Pane(0x20A050, 420, 280, 320, 140);
    XSync(a_, False);
  }
  void TearDown() override {
    window_.reset();
    partner_.reset();
    XCloseDisplay(a_);
    SetSettingsDirectory({});
  }

  void Pane(unsigned long colour, int x, int y, int w, int h) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = colour;
    attrs.override_redirect = True;
    const Window pane = XCreateWindow(a_, DefaultRootWindow(a_), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attrs);
    XMapWindow(a_, pane);
    XSync(a_, False);
  }

  std::string ConsoleFastPort(Way way) const {
    return way == Way::Http ? std::to_string(FreePort()) : relay_.FastPortText();
  }
  std::string PartnerFastPort(Way way) const {
    return way == Way::Http ? std::to_string(FreePort()) : relay_.FastPortText();
  }

  bool ViewerMatchesA(int top, std::string* why) {
    const QImage viewer = live_->View()->ViewerBitmap();
    if (viewer.width() != kAW || viewer.height() != kAH) {
      *why = "viewer picture " + std::to_string(viewer.width()) + "x" + std::to_string(viewer.height());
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
    *why = std::to_string(wrong) + " pixels differ";
    return wrong == 0;
  }

  RelayServer relay_{{"Anna Berger"}};
  static inline std::unique_ptr<TwoDesktops> desktops_;
  TempFolder settings_, runtime_, files_, partnerFiles_, partnerRuntime_;
  std::filesystem::path program_;
  Display* a_ = nullptr;
  MessageBoxRecorder boxes_;
  std::unique_ptr<ChildProcess> partner_;
  std::unique_ptr<TFmMain> window_;
  TLiveSession* live_ = nullptr;
};

TEST_P(TransportsTest, TheViewerShowsThePartnersDesktopAndFollowsAChange) {
  const Way way = GetParam();
  if (way == Way::Mixed) WriteRegText("ProxyErzw", "True", kProxyKey);
  ConsoleOptions options;
  options.ProgramFile = program_;
  options.LocaleCode = "DEU";
  options.Timings = SessionTimings::Quick();
  options.WatchScrollLock = false;
  options.Server = "127.0.0.1";
  options.Port = relay_.HttpPortText();
  options.FastPort = ConsoleFastPort(way);
  window_ = std::make_unique<TFmMain>(std::move(options));
  live_ = TLiveSession::Attach(*window_);
  // Direct mode on a free port; on the fast channel without direct mode the listener
  // finds its one port taken and the console stays with fetching.
  HeldPort held;
  const int listenerPort = way == Way::Direct ? FreePort() : held.Port();
  window_->Session().DirectFirstPort = window_->Session().DirectLastPort = listenerPort;
  window_->show();
  TFmMain& window = *window_;
  ASSERT_TRUE(WaitUntil(
      [&] { return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled(); }));
  window.rbtnsSitzmodus(kModeSupport);
  window.rbtnStartClick();
  ASSERT_TRUE(WaitUntil(
      [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); }));
  EXPECT_EQ(window.Session().FastChannel, way == Way::Fast || way == Way::Direct);
  EXPECT_EQ(window.Session().DirectMode, way == Way::Direct);

  partner_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{QEPCONSOLE_PATH, "--join", JoinCodeOf(window.Session().SessionNumber()), "--name",
                               "Kunde", "--server", "127.0.0.1", "--port", relay_.HttpPortText(), "--fast-port",
                               PartnerFastPort(way), "--quick-waits", "--settings-dir",
                               (partnerFiles_.Path() / "settings").string()},
      std::map<std::string, std::string>{{"DISPLAY", desktops_->A().Display()},
                                         {"QT_QPA_PLATFORM", "xcb"},
                                         {"QEP_EVENT_LOG", (partnerFiles_.Path() / "events.log").string()},
                                         {"QEP_RUNTIME_DIR", partnerRuntime_.Path().string()},
                                         {"LANG", "de_DE.UTF-8"}});
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 20s));
  EXPECT_EQ(window.Session().PartnerWidth(), kAW);

  // Below the partner's own compact panel the viewer shows display A, and follows it.
  std::string why;
  EXPECT_TRUE(WaitUntil([&] { return ViewerMatchesA(40, &why); }, 15s)) << why;
  Pane(0xF08000, 100, 420, 200, 120);
  EXPECT_TRUE(WaitUntil([&] { return ViewerMatchesA(40, &why); }, 15s)) << "after the change: " << why;
  if (way == Way::Direct) {
    ASSERT_NE(window.Session().DirectListener(), nullptr);
    EXPECT_EQ(window.Session().DirectListener()->OpenConnections(), 1u);
  }
  EXPECT_EQ(boxes_.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, TransportsTest, ::testing::Values(Way::Http, Way::Fast, Way::Direct, Way::Mixed),
                         [](const auto& p) {
                           switch (p.param) {
                             case Way::Http:
                               return "BothOnHttp";
                             case Way::Fast:
                               return "BothOnTheFastChannel";
                             case Way::Direct:
                               return "ConsoleInDirectMode";
                             case Way::Mixed:
                               return "ConsoleForcedToHttp";
                           }
                           return "?";
                         });

}  // namespace
}  // namespace qep::test
