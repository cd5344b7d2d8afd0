// Capture of a 1920x1080 screen from a private Xvfb, through MIT shared memory and
// through XGetImage, alone and followed by the conversion into each strip format: the
// presenting side's cost per full capture.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/x11/x11_screen_capture.h"
#include "screen/strip_image.h"
#include "xvfb_server.h"

namespace qep {
namespace {

constexpr int kW = 1920, kH = 1080;

const std::string& Display() {
  static const auto server = std::make_unique<test::XvfbServer>(kW, kH);
  return server->Display();
}

// range(0): 1 shared memory, 0 XGetImage; range(1): 0 no conversion, 8 or 16 bits.
void BM_CaptureFrame(benchmark::State& state) {
  auto capture = MakeX11ScreenCapture({Display(), state.range(0) == 1});
  StripImage target;
  for (auto _ : state) {
    const FrameView frame = capture->Capture({0, 0, kW, kH});
    if (state.range(1) != 0) {
      ConvertXrgb32(frame.pixels, frame.width, frame.height, frame.stride,
                    state.range(1) == 8 ? PixelFormat::Palette8 : PixelFormat::Rgb565, target);
    }
    benchmark::DoNotOptimize(frame.pixels);
  }
  state.SetLabel(std::string(state.range(0) == 1 ? "XShmGetImage" : "XGetImage") + (state.range(1) == 0 ? ""
                                                                                    : state.range(1) == 8
                                                                                        ? " + to 8bpp"
                                                                                        : " + to 16bpp"));
}

BENCHMARK(BM_CaptureFrame)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 8})
    ->Args({1, 16})
    ->Args({0, 8})
    ->Args({0, 16})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qep

BENCHMARK_MAIN();
