// The screen path's codec steps on one 1920x180 strip (a sixth of a 1080-line screen) in
// both pixel formats, for three situations: nothing changed, one line of text changed,
// everything changed (the document scrolled). Peers: memcmp for the change test, memcpy
// for the conversion.
#include <benchmark/benchmark.h>

#include <cstring>

#include "crypto/crypt_rijndael.h"
#include "screen/diff.h"
#include "screen/screen_part.h"
#include "synthetic_screen.h"

namespace qep {
namespace {

constexpr int kW = 1920, kH = 180;

// The values are passed as `range(1)` and also index the names in `Label`, so their order must
// match that array.
enum Situation { kUnchanged = 0, kTextLine = 1, kEverything = 2 };

struct StripPair {
  StripImage older, newer;
};

// `older` is always the base document frame. "Text line" changes one line at row 90 of the 180,
// and "everything" draws a different frame with the extra argument 7. Both frames are packed
// XRGB32, so the stride is kW × 4 = 7680 bytes.
StripPair MakePair(PixelFormat format, int situation) {
  const auto base = bench::DocumentFrame(kW, kH);
  auto changed = base;
  if (situation == kTextLine) changed = bench::WithTextLineChanged(base, kW, 90);
  if (situation == kEverything) changed = bench::DocumentFrame(kW, kH, 7);
  StripPair pair;
  ConvertXrgb32(base.data(), kW, kH, kW * 4, format, pair.older);
  ConvertXrgb32(changed.data(), kW, kH, kW * 4, format, pair.newer);
  return pair;
}

// 8 selects `Palette8`; any other value, here 16, selects `Rgb565`.
PixelFormat FormatArg(const benchmark::State& state) {
  return state.range(0) == 8 ? PixelFormat::Palette8 : PixelFormat::Rgb565;
}

void Label(benchmark::State& state) {
  static const char* names[] = {"unchanged", "text line", "everything"};
  // `range(1)` must be 0–2 to index `names`; `StripArgs` only produces those.
  state.SetLabel(std::string(state.range(0) == 8 ? "8bpp " : "16bpp ") + names[state.range(1)]);
}

// Throughput is counted over the older strip's pixel bytes, so the 8 and 16-bit rates are per byte
// of strip data.
void BM_StripChangedTest(benchmark::State& state) {
  const StripPair pair = MakePair(FormatArg(state), int(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(StripChangedTest(pair.older, pair.newer));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(pair.older.Pixels().size()));
  Label(state);
}

// Always compares identical strips, so memcmp must scan every byte without an early exit: the most
// it can cost.
void BM_MemcmpPeer(benchmark::State& state) {
  const StripPair pair = MakePair(FormatArg(state), kUnchanged);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::memcmp(pair.older.Pixels().data(), pair.newer.Pixels().data(), pair.older.Pixels().size()));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(pair.older.Pixels().size()));
  state.SetLabel(state.range(0) == 8 ? "8bpp identical" : "16bpp identical");
}

// Old and new data are assigned once; each iteration re-encodes the same pair. `diff_bytes`
// reports the size of the last encoded diff.
void BM_DiffEncode(benchmark::State& state) {
  const StripPair pair = MakePair(FormatArg(state), int(state.range(1)));
  TDiff diff;
  diff.OldData.Assign(pair.older.Bmp());
  diff.NewData.Assign(pair.newer.Bmp());
  for (auto _ : state) {
    diff.Encode();
    benchmark::DoNotOptimize(diff.DiffData.Data());
  }
  state.counters["diff_bytes"] = double(diff.DiffData.Size());
  Label(state);
}

// `EncodeScreenPart` may return null (for instance when nothing changed), in which case
// `part_bytes` shows 0; the counter holds the last iteration's size.
void BM_EncodeScreenPart(benchmark::State& state) {
  const StripPair pair = MakePair(FormatArg(state), int(state.range(1)));
  std::size_t size = 0;
  for (auto _ : state) {
    auto part = EncodeScreenPart(2, pair.newer, pair.older, true);
    size = part ? part->Size() : 0;
    benchmark::DoNotOptimize(part);
  }
  state.counters["part_bytes"] = double(size);
  Label(state);
}

// The part is encoded and encrypted once. Each iteration restores the receiver to the old strip
// with timing paused, so every timed decode and apply starts from the same state. A part that
// fails to decode is not applied.
void BM_DecodeAndApply(benchmark::State& state) {
  const StripPair pair = MakePair(FormatArg(state), int(state.range(1)));
  const auto stored = EncodeScreenPart(2, pair.newer, pair.older, true);
  const MemoryStream wire(EncryptStreamCopy(*stored)->Bytes());
  StripImage receiver;
  for (auto _ : state) {
    state.PauseTiming();
    receiver = pair.older;
    state.ResumeTiming();
    auto part = DecodeScreenPart(wire);
    if (part) ApplyScreenPart(*part, receiver);
    benchmark::DoNotOptimize(receiver.Bmp().data());
  }
  Label(state);
}

// A whole 1920 × 1080 frame is converted each iteration; counted bytes are the 32-bit input,
// 8,294,400 per pass.
void BM_ConvertFrame(benchmark::State& state) {
  const int w = 1920, h = 1080;
  const auto frame = bench::DocumentFrame(w, h);
  StripImage target;
  for (auto _ : state) {
    ConvertXrgb32(frame.data(), w, h, std::size_t(w) * 4, FormatArg(state), target);
    benchmark::DoNotOptimize(target.Bmp().data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * w * h * 4);
  state.SetLabel(state.range(0) == 8 ? "1920x1080 to 8bpp" : "1920x1080 to 16bpp");
}

void BM_ConvertFramePeerMemcpy(benchmark::State& state) {
  const int w = 1920, h = 1080;
  const auto frame = bench::DocumentFrame(w, h);
  std::vector<std::uint32_t> target(frame.size());
  for (auto _ : state) {
    // One plain pass over the captured frame: the least any conversion must do.
    std::memcpy(target.data(), frame.data(), frame.size() * 4);
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * w * h * 4);
  state.SetLabel("memcpy of the 1920x1080 32-bit frame");
}

// Six runs per benchmark: 8 and 16 bits, each with the three situations.
void StripArgs(benchmark::internal::Benchmark* b) {
  for (int bits : {8, 16}) {
    for (int situation : {kUnchanged, kTextLine, kEverything}) b->Args({bits, situation});
  }
}

BENCHMARK(BM_StripChangedTest)->Apply(StripArgs);
// Only the unchanged pair is used, since the peer measures a full comparison.
BENCHMARK(BM_MemcmpPeer)->Args({8, 0})->Args({16, 0});
BENCHMARK(BM_DiffEncode)->Apply(StripArgs);
BENCHMARK(BM_EncodeScreenPart)->Apply(StripArgs);
BENCHMARK(BM_DecodeAndApply)->Apply(StripArgs);
BENCHMARK(BM_ConvertFrame)->Arg(8)->Arg(16);
BENCHMARK(BM_ConvertFramePeerMemcpy);

}  // namespace
}  // namespace qep

BENCHMARK_MAIN();
