// The live screen path as the partner sees it: bytes on the wire per screen change for
// typical content in both formats (what the scanner queues for one change, enciphered as
// the sender posts it), and the time from a change on the presenting desktop to its paint
// in the viewer's strips, through the real qepserver on loopback, at the normal cadence
// and after a click (priority scan).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "channels/screen_part_channel.h"
#include "crypto/crypt_rijndael.h"
#include "platform/x11/x11_input.h"
#include "platform/x11/x11_screen_capture.h"
#include "relay_server.h"
#include "screen/diff.h"
#include "screen/schirm_abtast.h"
#include "screen/screen_part.h"
#include "session/partner_join.h"
#include "synthetic_screen.h"
#include "transport/relay_commands.h"
#include "xvfb_server.h"
// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>

namespace qep {
namespace {

constexpr int kW = 1920, kH = 1080;

using Frame = std::vector<std::uint32_t>;

std::array<StripImage, kStripCount> Cut(const Frame& frame, PixelFormat format) {
  std::array<StripImage, kStripCount> strips;
  const int sh = kH / kStripCount;
  for (int k = 0; k < kStripCount; ++k) {
    ConvertXrgb32(frame.data() + std::size_t(k) * sh * kW, kW, sh, std::size_t(kW) * 4, format, strips[k]);
  }
  return strips;
}

Frame MovedWindow(Frame frame, int dx) {
  for (int y = 300; y < 600; ++y) {
    for (int x = 600; x < 1000; ++x)
      frame[std::size_t(y) * kW + std::size_t(x + dx)] = (x - 600 < 4 || y - 300 < 24) ? 0x00304080 : 0x00E8E8E8;
  }
  return frame;
}

// Bytes the sender posts for the change from `before` to `after` (the bodies of the
// screen-part posts; HTTP adds about 200 bytes of headers per part).
void ChangeBytes(benchmark::State& state, PixelFormat format, const Frame& before, const Frame& after) {
  const auto sent = Cut(before, format);
  std::size_t bytes = 0, parts = 0;
  for (auto _ : state) {
    bytes = 0;
    parts = 0;
    const auto now = Cut(after, format);
    for (int k = 0; k < kStripCount; ++k) {
      if (!StripChangedTest(sent[k], now[k])) continue;
      const auto part = EncodeScreenPart(k, now[k], sent[k], true);
      if (!part) continue;
      bytes += EncryptStreamCopy(*part)->Size();
      ++parts;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["wire_bytes"] = double(bytes);
  state.counters["parts"] = double(parts);
}

const Frame& Document() {
  static const Frame frame = bench::DocumentFrame(kW, kH);
  return frame;
}

void BM_TextTyped(benchmark::State& state) {
  ChangeBytes(state, PixelFormat(state.range(0)), Document(), bench::WithTextLineChanged(Document(), kW, 400));
}
void BM_WindowMoved(benchmark::State& state) {
  ChangeBytes(state, PixelFormat(state.range(0)), MovedWindow(Document(), 0), MovedWindow(Document(), 40));
}
void BM_FullPictureChange(benchmark::State& state) {
  ChangeBytes(state, PixelFormat(state.range(0)), Document(), bench::DocumentFrame(kW, kH, 400));
}
BENCHMARK(BM_TextTyped)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowMoved)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPictureChange)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// Change on a private Xvfb -> scanner -> sender -> qepserver -> receiver, timed until the
// receiver's strip holds the new colour. Argument 1: a click asks for a priority scan.
void BM_ChangeToPaint(benchmark::State& state) {
  const bool afterClick = state.range(0) == 1;
  test::XvfbServer display(1280, 720);
  test::RelayServer server(std::vector<std::string>{"Anna@1234"});
  const RelayEndpoint relay = RelayAt("127.0.0.1", server.HttpPortText());
  RoomRequest request;
  request.OperatorText = "1234";
  request.OperatorId = "bench";
  const RoomAnswer room = RequestSessionRoom(relay, request);
  std::string code = std::to_string(room.SessionNumber);
  code = std::string(code.rbegin(), code.rbegin() + 6);
  const JoinAnswer partner = JoinRoom(relay, code, "bench");

  Display* x = XOpenDisplay(display.Display().c_str());
  TPartQueue queue;
  auto scanner =
      std::make_unique<TSchirmAbtast>(true, PixelFormat::Palette8, MakeX11ScreenCapture({display.Display(), true}),
                                      MakeX11InputInjector(display.Display()));
  scanner->SetOutputQueue(&queue);
  auto put = std::make_unique<TSchirmTeilPut>(true);
  SessionEndpoint partnerSide = relay;
  partnerSide.SessionId = partner.SessionId;
  put->Setup(partnerSide, false);
  put->SetQueue(&queue);
  auto get = std::make_unique<TSchirmTeilGet>(true);
  SessionEndpoint consoleSide = relay;
  consoleSide.SessionId = room.SessionId;
  get->Setup(consoleSide, false);
  get->SetStripHeight(scanner->StripHeight());
  scanner->Resume();
  put->Resume();
  get->Resume();
  auto pointer = MakeX11InputInjector(display.Display());
  pointer->SetPointerPosition(640, 300);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the first full refresh

  unsigned long colour = 0x102030;
  for (auto _ : state) {
    colour = (colour + 0x404040) & 0xFFFFFF;
    GC gc = XCreateGC(x, DefaultRootWindow(x), 0, nullptr);
    XSetForeground(x, gc, colour);
    XFillRectangle(x, DefaultRootWindow(x), gc, 600, 280, 80, 40);
    XFreeGC(x, gc);
    XSync(x, False);
    const auto start = std::chrono::steady_clock::now();
    if (afterClick) {
      scanner->SetPriorityMode(0);
      scanner->RequestPriorityScan(true);
    }
    StripImage expected;
    {
      auto capture = MakeX11ScreenCapture({display.Display(), false});
      const FrameView f = capture->Capture({0, 2 * scanner->StripHeight(), 1280, scanner->StripHeight()});
      ConvertXrgb32(f.pixels, f.width, f.height, f.stride, PixelFormat::Palette8, expected);
    }
    while (true) {
      const StripImage got = get->StripCopy(2);
      if (!got.Empty() && std::ranges::equal(got.Bmp(), expected.Bmp())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  scanner.reset();
  put.reset();
  get.reset();
  XCloseDisplay(x);
}
BENCHMARK(BM_ChangeToPaint)->Arg(0)->Arg(1)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qep

BENCHMARK_MAIN();
