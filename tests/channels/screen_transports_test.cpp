// The screen's whole way in the three transports, with real capture on a private Xvfb
// display, the real codec and the real qepserver: the presenting side's scanner and
// screen-part sender, and the viewing side's receiver, over HTTP, over the fast channel,
// and in direct mode (the sender on the fast channel, the receiver idle while the server
// pushes into the console's direct listener). In each the viewer's strips come to equal
// the presenting display and follow a change.
#include <gtest/gtest.h>

#include <algorithm>

#include "channels/screen_part_channel.h"
#include "fast_relay_server.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_screen_capture.h"
#include "ports.h"
#include "relay_fixture.h"
#include "screen/schirm_abtast.h"
#include "transport/direct_listener.h"
#include "xvfb_server.h"
// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>

namespace qep {
namespace {

using namespace std::chrono_literals;

constexpr int kW = 640, kH = 480;

enum class Transport { Http, Fast, Direct };

// What the direct listener receives goes to the screen-part receiver, as the live
// channels' bridge hands it on once the viewing side runs.
class ToReceiver : public DirectReceivers {
 public:
  explicit ToReceiver(TSchirmTeilGet& get) : get_(get) {}
  void ReceivePart(const std::string& payload) override { get_.ReceivePart(MemoryStream(payload)); }
  void SetPartnerStripHeight(int stripHeight) override { get_.SetStripHeight(stripHeight); }
  void ApplyCursorRecord(const std::string&) override {}

 private:
  TSchirmTeilGet& get_;
};

class ScreenTransports : public ::testing::TestWithParam<Transport> {
 protected:
  static void SetUpTestSuite() {
    relay_ = std::make_unique<test::RelayWithFastPort>();
    display_ = std::make_unique<test::XvfbServer>(kW, kH);
  }
  static void TearDownTestSuite() {
    relay_.reset();
    display_.reset();
  }
  void SetUp() override {
    RoomRequest request;
    request.OperatorText = "AB";
    request.OperatorId = "screen";
    request.Presenting = false;
    const RoomAnswer room = RequestSessionRoom(relay_->Relay(), request);
    const JoinAnswer joined = JoinRoom(relay_->Relay(), test::JoinCodeOf(room.SessionNumber), "partner");
    viewerId_ = room.SessionId;
    viewerNumber_ = room.SessionNumber;
    presenterId_ = joined.SessionId;
    presenterNumber_ = joined.SessionNumber;
    ASSERT_FALSE(presenterId_.empty());
    d_ = XOpenDisplay(display_->Display().c_str());
    ASSERT_NE(d_, nullptr);
  }
  void TearDown() override { XCloseDisplay(d_); }

  void Fill(unsigned long colour, int x, int y, int w, int h) {
    GC gc = XCreateGC(d_, DefaultRootWindow(d_), 0, nullptr);
    XSetForeground(d_, gc, colour);
    XFillRectangle(d_, DefaultRootWindow(d_), gc, x, y, unsigned(w), unsigned(h));
    XFreeGC(d_, gc);
    XSync(d_, False);
  }

  StripImage ExpectedStrip(int k, int stripHeight) {
    auto capture = MakeX11ScreenCapture({display_->Display(), false});
    const FrameView frame = capture->Capture({0, k * stripHeight, kW, stripHeight});
    StripImage strip;
    ConvertXrgb32(frame.pixels, frame.width, frame.height, frame.stride, PixelFormat::Palette8, strip);
    return strip;
  }

  void SetTransport(TThreadKommBasis& thread, bool fast, const std::string& id, std::int64_t number, int pauseMs) {
    if (fast) {
      SessionEndpoint endpoint = RelayAt("127.0.0.1", "0");
      endpoint.FastPort = std::to_string(relay_->FastPort());
      endpoint.SessionId = id;
      endpoint.SessionNumber = number;
      thread.Setup(endpoint, true);
      thread.SetPauseMs(pauseMs);
    } else {
      test::SetUpHttpChannel(thread, std::to_string(relay_->HttpPort()), id, number, pauseMs);
    }
  }

  static inline std::unique_ptr<test::RelayWithFastPort> relay_;
  static inline std::unique_ptr<test::XvfbServer> display_;
  std::string viewerId_, presenterId_;
  std::int64_t viewerNumber_ = 0, presenterNumber_ = 0;
  Display* d_ = nullptr;
};

TEST_P(ScreenTransports, ViewerStripsEqualThePresentingDisplayAndFollowAChange) {
  const auto transport = GetParam();
  Fill(0x204080, 0, 0, kW, kH);
  Fill(0xF0E010, 40, 30, 200, 150);

  auto get = std::make_unique<TSchirmTeilGet>(true);
  std::unique_ptr<ToReceiver> receivers;
  std::unique_ptr<TDirectListener> listener;
  if (transport == Transport::Direct) {
    get->SetDirectMode(true);
    receivers = std::make_unique<ToReceiver>(*get);
    listener = std::make_unique<TDirectListener>(receivers.get());
    const int free = test::FreePort();
    const int port = listener->Open(free, free, "127.0.0.1");
    ASSERT_GT(port, 0);
    ASSERT_TRUE(AnnounceDirectPort(relay_->Relay(), viewerId_, port, viewerNumber_));
  } else {
    SetTransport(*get, transport == Transport::Fast, viewerId_, viewerNumber_, 5);
  }

  TPartQueue queue;
  ScannerTimings timings;
  timings.FullCaptureIntervalMs = 100;
  timings.FastCaptureIntervalMs = 50;
  auto scanner = std::make_unique<TSchirmAbtast>(true, PixelFormat::Palette8,
                                                 MakeX11ScreenCapture({display_->Display(), true}),
                                                 MakeX11InputInjector(display_->Display()), timings);
  scanner->SetOutputQueue(&queue);
  scanner->RequestFullRefresh();
  auto put = std::make_unique<TSchirmTeilPut>(true);
  SetTransport(*put, transport != Transport::Http, presenterId_, presenterNumber_, 1);
  put->SetQueue(&queue);
  const int sh = scanner->StripHeight();
  get->SetStripHeight(sh);

  scanner->Resume();
  put->Resume();
  get->Resume();
  auto stripsMatch = [&] {
    for (int k = 0; k < kStripCount; ++k) {
      const StripImage expected = ExpectedStrip(k, sh);
      const StripImage got = get->StripCopy(k);
      if (got.Empty() || !std::ranges::equal(got.Bmp(), expected.Bmp())) return false;
    }
    return true;
  };
  EXPECT_TRUE(test::WaitUntil(stripsMatch, 10s)) << "the viewer's strips never matched the display";
  const auto before = get->PartsPainted();
  Fill(0xFF0000, 100, 3 * sh + 10, 60, 20);
  EXPECT_TRUE(test::WaitUntil(stripsMatch, 10s)) << "a change on the display did not reach the viewer";
  EXPECT_GT(get->PartsPainted(), before);
  if (transport == Transport::Direct) {
    // Every part came through the one connection the server keeps into the listener.
    EXPECT_EQ(listener->OpenConnections(), 1u);
  }

  scanner->Pause();
  put->Pause();
  get->Pause();
  if (listener) listener->Close();
  scanner.reset();
  put.reset();
  get.reset();
}

INSTANTIATE_TEST_SUITE_P(Transports, ScreenTransports,
                         ::testing::Values(Transport::Http, Transport::Fast, Transport::Direct),
                         [](const auto& p) {
                           return p.param == Transport::Http   ? "Http"
                                  : p.param == Transport::Fast ? "FastChannel"
                                                               : "Direct";
                         });

}  // namespace
}  // namespace qep
