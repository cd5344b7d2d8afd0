// Change-to-paint latency of the live session beside x11vnc, on one private Xvfb desktop.
// A rectangle under the pointer changes colour; the time runs from the drawing until the
// viewer holds the new picture:
//   - ours: the presenting side's scanner (with its XDamage wake) -> screen-part sender ->
//     the real qepserver on loopback (HTTP, fast port, or pushed to the viewer's direct
//     listener) -> the viewer's receiver, timed
//     until the receiver's strip equals a capture of the changed strip; once with no input
//     ("idle") and once with a click's priority request right after the drawing;
//   - x11vnc on the same desktop, read by a small RFB client of our own (raw encoding,
//     incremental requests as a viewer sends them), timed until an update carries the new
//     colour at the probe pixel.
// Prints median, 90th percentile and maximum of each series in milliseconds.
//
// Usage: change_latency [samples]   (default 24; needs Xvfb, qepserver and x11vnc)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "channels/direct_bridge.h"
#include "channels/screen_part_channel.h"
#include "child_process.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_screen_capture.h"
#include "platform/x11/x11_screen_changes.h"
#include "ports.h"
#include "relay_server.h"
#include "screen/schirm_abtast.h"
#include "session/partner_join.h"
#include "transport/direct_listener.h"
#include "transport/relay_commands.h"
#include "wait.h"
#include "xvfb_server.h"
// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>

namespace qep {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kW = 1280, kH = 720;
constexpr int kProbeX = 640, kProbeY = 300;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A different colour for every sample, away from black so that 8-bit palettes tell them apart.
unsigned long NextColour() {
  static unsigned long colour = 0x102030;
  colour = (colour + 0x404040) & 0xFFFFFF;
  return colour;
}

void Draw(Display* x, unsigned long colour) {
  GC gc = XCreateGC(x, DefaultRootWindow(x), 0, nullptr);
  XSetForeground(x, gc, colour);
  XFillRectangle(x, DefaultRootWindow(x), gc, kProbeX - 40, kProbeY - 20, 80, 40);
  XFreeGC(x, gc);
  XSync(x, False);
}

struct Series {
  std::string name;
  std::vector<double> ms;
};

void Print(const Series& s) {
  std::vector<double> v = s.ms;
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))]; };
  std::printf("| %-28s | %3zu | %8.1f | %8.1f | %8.1f |\n", s.name.c_str(), v.size(), at(0.5), at(0.9), v.back());
}

// --- ours -----------------------------------------------------------------------------

enum class Mode { Http, Fast, Direct };

const char* NameOf(Mode mode) { return mode == Mode::Http ? "HTTP" : mode == Mode::Fast ? "fast port" : "direct"; }

Series MeasureOurs(const std::string& display, Mode mode, bool afterClick, int samples) {
  test::RelayServer server(std::vector<std::string>{"Anna@1234"});
  RelayEndpoint relay = RelayAt("127.0.0.1", server.HttpPortText());
  relay.FastPort = server.FastPortText();
  RoomRequest request;
  request.OperatorText = "1234";
  request.OperatorId = "bench";
  const RoomAnswer room = RequestSessionRoom(relay, request);
  std::string code = std::to_string(room.SessionNumber);
  code = std::string(code.rbegin(), code.rbegin() + 6);
  const JoinAnswer partner = JoinRoom(relay, code, "bench");

  Display* x = XOpenDisplay(display.c_str());
  TPartQueue queue;
  auto scanner = std::make_unique<TSchirmAbtast>(
      true, PixelFormat::Palette8, MakeX11ScreenCapture({display, true}), MakeX11InputInjector(display));
  scanner->SetOutputQueue(&queue);
  scanner->SetChangeSource(MakeX11ScreenChangeSource(display));
  auto put = std::make_unique<TSchirmTeilPut>(true);
  SessionEndpoint partnerSide = relay;
  partnerSide.SessionId = partner.SessionId;
  partnerSide.SessionNumber = partner.SessionNumber;
  // In direct mode the sender posts on the fast port and the server pushes to the viewer.
  put->Setup(partnerSide, mode != Mode::Http);
  put->SetQueue(&queue);
  auto get = std::make_unique<TSchirmTeilGet>(true);
  SessionEndpoint consoleSide = relay;
  consoleSide.SessionId = room.SessionId;
  consoleSide.SessionNumber = room.SessionNumber;
  get->Setup(consoleSide, mode == Mode::Fast);
  get->SetStripHeight(scanner->StripHeight());
  TDirectBridge bridge;
  TDirectListener listener(&bridge);
  if (mode == Mode::Direct) {
    get->SetDirectMode(true);
    bridge.Attach(get.get(), nullptr);
    const int free = test::FreePort();
    if (listener.Open(free, free, "127.0.0.1") <= 0) throw std::runtime_error("no port for the direct listener");
    if (!AnnounceDirectPort(relay, room.SessionId, listener.Port(), room.SessionNumber)) {
      throw std::runtime_error("the relay did not take the direct port");
    }
  }
  scanner->Resume();
  put->Resume();
  get->Resume();
  auto pointer = MakeX11InputInjector(display);
  pointer->SetPointerPosition(kProbeX, kProbeY);
  const int strip = kProbeY / scanner->StripHeight();
  auto capture = MakeX11ScreenCapture({display, false});
  auto expectedStrip = [&] {
    StripImage expected;
    const FrameView f = capture->Capture({0, strip * scanner->StripHeight(), kW, scanner->StripHeight()});
    ConvertXrgb32(f.pixels, f.width, f.height, f.stride, PixelFormat::Palette8, expected);
    return expected;
  };
  // The first full picture has arrived when the receiver's strip equals the screen.
  const StripImage first = expectedStrip();
  if (!test::WaitUntil([&] { return get->StripCopy(strip).Bmp().size() == first.Bmp().size(); }, 20s, 5ms)) {
    throw std::runtime_error("the first picture did not arrive");
  }

  Series series{std::string("ours, ") + NameOf(mode) + (afterClick ? ", after a click" : ", idle"), {}};
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(200ms);  // paces the samples apart
    Draw(x, NextColour());
    const auto start = Clock::now();
    if (afterClick) {
      scanner->SetPriorityMode(0);
      scanner->RequestPriorityScan(true);
    }
    const StripImage expected = expectedStrip();
    if (!test::WaitUntil([&] { return std::ranges::equal(get->StripCopy(strip).Bmp(), expected.Bmp()); }, 10s,
                         1ms)) {
      throw std::runtime_error("a change did not arrive within 10 s");
    }
    series.ms.push_back(Ms(Clock::now() - start));
  }
  listener.Close();
  bridge.Attach(nullptr, nullptr);
  get.reset();
  put.reset();
  scanner.reset();
  XCloseDisplay(x);
  return series;
}

// --- x11vnc through a small RFB client --------------------------------------------------

class RfbClient {
 public:
  explicit RfbClient(unsigned short port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("no VNC server");
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char version[12];
    Read(version, 12);
    Write("RFB 003.008\n", 12);
    const std::uint8_t count = U8();
    std::vector<std::uint8_t> types(count);
    Read(types.data(), count);
    if (std::find(types.begin(), types.end(), 1) == types.end())
      throw std::runtime_error("VNC server wants a password");
    const std::uint8_t none = 1;
    Write(&none, 1);
    if (U32() != 0) throw std::runtime_error("VNC security failed");
    const std::uint8_t shared = 1;
    Write(&shared, 1);
    width_ = U16();
    height_ = U16();
    std::uint8_t format[16];
    Read(format, 16);
    std::vector<char> name(U32());
    Read(name.data(), name.size());
    // 32-bit true colour, little-endian, 0x00RRGGBB; raw encoding only.
    const std::uint8_t setFormat[20] = {0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
    Write(setFormat, sizeof setFormat);
    const std::uint8_t setEncodings[8] = {2, 0, 0, 1, 0, 0, 0, 0};
    Write(setEncodings, sizeof setEncodings);
    Request(false);
  }
  ~RfbClient() { close(fd_); }

  void WaitForUpdate() {
    ReadUntil([] { return true; });
  }

  // Reads server messages until an update has set the probe pixel to `colour`, asking for
  // the next incremental update after each one as a viewer does.
  void WaitForColour(std::uint32_t colour) {
    ReadUntil([&] { return (probe_ & 0xFFFFFF) == colour; });
  }

 private:
  template <class Done>
  void ReadUntil(const Done& done) {
    while (true) {
      const std::uint8_t type = U8();
      if (type == 0) {
        U8();
        const int rects = U16();
        for (int r = 0; r < rects; ++r) ReadRect();
        Request(true);
        if (done()) return;
      } else if (type == 2) {
        // bell
      } else if (type == 3) {
        std::uint8_t pad[3];
        Read(pad, 3);
        std::vector<char> text(U32());
        Read(text.data(), text.size());
      } else {
        throw std::runtime_error("unexpected RFB message " + std::to_string(type));
      }
    }
  }

  void ReadRect() {
    const int x = U16(), y = U16(), w = U16(), h = U16();
    const std::uint32_t encoding = U32();
    if (encoding == 0xFFFFFF21u) return;  // desktop size, no pixels
    if (encoding != 0) throw std::runtime_error("unexpected encoding " + std::to_string(encoding));
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4);
    Read(pixels.data(), pixels.size());
    if (kProbeX >= x && kProbeX < x + w && kProbeY >= y && kProbeY < y + h) {
      std::memcpy(&probe_, &pixels[(std::size_t(kProbeY - y) * std::size_t(w) + std::size_t(kProbeX - x)) * 4], 4);
    }
  }
  void Request(bool incremental) {
    std::uint8_t m[10] = {3,
                          std::uint8_t(incremental ? 1 : 0),
                          0,
                          0,
                          0,
                          0,
                          std::uint8_t(width_ >> 8),
                          std::uint8_t(width_),
                          std::uint8_t(height_ >> 8),
                          std::uint8_t(height_)};
    Write(m, sizeof m);
  }
  void Read(void* data, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
      const ssize_t n = recv(fd_, p, size, 0);
      if (n <= 0) throw std::runtime_error("VNC connection lost");
      p += n;
      size -= std::size_t(n);
    }
  }
  void Write(const void* data, std::size_t size) {
    if (send(fd_, data, size, MSG_NOSIGNAL) != ssize_t(size)) throw std::runtime_error("VNC write failed");
  }
  std::uint8_t U8() {
    std::uint8_t v;
    Read(&v, 1);
    return v;
  }
  int U16() {
    std::uint8_t b[2];
    Read(b, 2);
    return (b[0] << 8) | b[1];
  }
  std::uint32_t U32() {
    std::uint8_t b[4];
    Read(b, 4);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  }

  int fd_ = -1;
  int width_ = 0, height_ = 0;
  std::uint32_t probe_ = 0;
};

Series MeasureX11vnc(const std::string& display, int samples) {
  const unsigned short port = test::FreePort();
  test::ChildProcess vnc({"x11vnc", "-display", display, "-rfbport", std::to_string(port), "-localhost", "-nopw",
                          "-shared", "-forever", "-quiet", "-noxrecord"},
                         {}, "/dev/null");
  std::unique_ptr<RfbClient> client;
  if (!test::WaitUntil(
          [&] {
            try {
              client = std::make_unique<RfbClient>(port);
              return true;
            } catch (const std::exception&) {
              return false;
            }
          },
          20s, 50ms)) {
    throw std::runtime_error("x11vnc did not answer");
  }
  Display* x = XOpenDisplay(display.c_str());
  Series series{"x11vnc + RFB client", {}};
  client->WaitForUpdate();  // the first full picture
  // One change that is not counted: x11vnc sets up its polling with the first one.
  const unsigned long warmUp = NextColour();
  Draw(x, warmUp);
  client->WaitForColour(std::uint32_t(warmUp));
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(200ms);  // paces the samples apart
    const unsigned long colour = NextColour();
    Draw(x, colour);
    const auto start = Clock::now();
    client->WaitForColour(std::uint32_t(colour));
    series.ms.push_back(Ms(Clock::now() - start));
  }
  XCloseDisplay(x);
  return series;
}

}  // namespace
}  // namespace qep

int main(int argc, char** argv) {
  using namespace qep;
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 24;
  try {
    test::XvfbServer display(kW, kH);
    std::vector<Series> all;
    all.push_back(MeasureX11vnc(display.Display(), samples));
    for (const Mode mode : {Mode::Http, Mode::Fast, Mode::Direct}) {
      for (const bool afterClick : {false, true})
        all.push_back(MeasureOurs(display.Display(), mode, afterClick, samples));
    }
    std::printf("| path | samples | median ms | p90 ms | max ms |\n|---|---|---|---|---|\n");
    for (const Series& s : all) Print(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "change_latency: %s\n", e.what());
    return 1;
  }
  return 0;
}
