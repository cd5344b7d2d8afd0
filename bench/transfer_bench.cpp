// Throughput of a file transfer through the relay server on loopback: a file of random
// bytes (not compressible, so packing stores it) is packed, cut into enciphered parts,
// sent by TTeileUpld, fetched by TTeileDwld, joined and unpacked, with the real qepserver
// in between. The size is the argument in MB; bench/transfer_compare.sh runs it next to
// curl through nginx. peak_rss_MB is the largest resident size of the process, which
// holds both sides (the relay server runs in its own process).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "crypto/crypt_rijndael.h"
#include "transfer/datei_transfer.h"
#include "transfer/teile_dwld.h"
#include "transfer/teile_upld.h"
#include "transfer_relay.h"

namespace qep {
namespace {

namespace fs = std::filesystem;

struct Done {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
  void Add() {
    std::lock_guard<std::mutex> lock(mutex);
    ++count;
    cv.notify_all();
  }
  void WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return count >= n; });
  }
};

// A file of random bytes of the size, written in slices so that making it adds nothing to
// the peak memory.
fs::path PayloadFile(std::size_t size) {
  const fs::path folder = fs::temp_directory_path() / ("qep-transfer-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "payload.bin";
  std::mt19937_64 random(5);
  std::ofstream out(file, std::ios::binary);
  std::vector<std::uint64_t> words(1 << 17);
  for (std::size_t left = size; left > 0;) {
    for (auto& w : words) w = random();
    const std::size_t n = std::min(left, words.size() * 8);
    out.write(reinterpret_cast<const char*>(words.data()), std::streamsize(n));
    left -= n;
  }
  return file;
}

void BM_TransferThroughRelay(benchmark::State& state) {
  const std::size_t size = std::size_t(state.range(0)) << 20;
  const fs::path file = PayloadFile(size);
  const fs::path folder = file.parent_path();
  double phases[4] = {};
  {
    test::TransferRelay relay;
    const test::JoinedRoom room = test::OpenJoinedRoom(relay);
    Done uploads, downloads;
    TransferContext context;
    context.DesktopFolder = [folder] { return (folder / "desktop").string(); };
    TransferTimings timings;
    timings.PartPollPause = std::chrono::milliseconds(1);
    int round = 0;
    // Where the time of a round goes, from the upload's start: packed (progress 1), last
    // part posted (progress 3), files unpacked on the receiving side, confirmed to the sender.
    using Clock = std::chrono::steady_clock;
    std::mutex phaseMutex;
    Clock::time_point start, packed, posted, landed, confirmed;
    context.DownloadFinished = [&] {
      {
        std::lock_guard<std::mutex> lock(phaseMutex);
        landed = Clock::now();
      }
      downloads.Add();
    };
    context.UploadFinished = [&] {
      {
        std::lock_guard<std::mutex> lock(phaseMutex);
        confirmed = Clock::now();
      }
      uploads.Add();
    };
    for (auto _ : state) {
      ++round;
      TTeileUpld upload;
      TTeileDwld download;
      for (TransferThread* t : {static_cast<TransferThread*>(&upload), static_cast<TransferThread*>(&download)}) {
        t->Endpoint = RelayAt("127.0.0.1", relay.HttpPortText());
        t->Context = &context;
        t->Timings = timings;
      }
      // Direction 0: from the console to the partner; 1: from the partner to the console.
      const bool fromPartner = state.range(1) == 1;
      upload.Endpoint.SessionId = fromPartner ? room.partner : room.console;
      upload.SenderKind = fromPartner ? 1 : 0;
      download.Endpoint.SessionId = fromPartner ? room.console : room.partner;
      upload.Files = std::vector<std::string>{file.string()};
      upload.OnProgress = [&](std::int32_t kind, std::int32_t) {
        std::lock_guard<std::mutex> lock(phaseMutex);
        if (kind == 1) packed = Clock::now();
        if (kind == 3) posted = Clock::now();
      };
      start = Clock::now();
      upload.Start();
      // What the partner's loop does: start the download once the status shows the file.
      for (;;) {
        const std::string status = DecryptFromHex(relay.Get("/" + download.Endpoint.SessionId + "/32/CO/"));
        if (status.size() > 5 && status[5] == '0') break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      download.Start();
      downloads.WaitFor(round);
      uploads.WaitFor(round);
      upload.Stop();
      download.Stop();
      state.PauseTiming();
      {
        const auto ms = [&start](Clock::time_point t) {
          return std::chrono::duration<double, std::milli>(t - start).count();
        };
        std::lock_guard<std::mutex> lock(phaseMutex);
        phases[0] += ms(packed);
        phases[1] += ms(posted);
        phases[2] += ms(landed);
        phases[3] += ms(confirmed);
      }
      fs::remove_all(folder / "desktop");
      state.ResumeTiming();
    }
  }
  fs::remove_all(folder);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
  const double rounds = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["packed_ms"] = phases[0] / rounds;
  state.counters["posted_ms"] = phases[1] / rounds;
  state.counters["landed_ms"] = phases[2] / rounds;
  state.counters["confirmed_ms"] = phases[3] / rounds;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

// The parts of the work that do not touch the network, for the same file: packing and
// enciphering the parts; deciphering, joining and unpacking.
void BM_PackAndSplit(benchmark::State& state) {
  const std::size_t size = std::size_t(state.range(0)) << 20;
  const fs::path file = PayloadFile(size);
  for (auto _ : state) {
    TDateiTransfer transfer;
    transfer.PackFileList({file.string()});
    transfer.SplitIntoParts();
    benchmark::DoNotOptimize(transfer.Parts.size());
  }
  fs::remove_all(file.parent_path());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

void BM_JoinAndUnpack(benchmark::State& state) {
  const std::size_t size = std::size_t(state.range(0)) << 20;
  const fs::path file = PayloadFile(size);
  TDateiTransfer sender;
  sender.PackFileList({file.string()});
  sender.SplitIntoParts();
  const fs::path out = file.parent_path() / "out";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    TDateiTransfer receiver;
    receiver.SetExpectedSize(sender.PackageSize);
    for (const auto& part : sender.Parts) receiver.Parts.push_back(std::make_unique<MemoryStream>(part->View()));
    state.ResumeTiming();
    receiver.JoinParts();
    receiver.UnpackTo(out.string());
  }
  fs::remove_all(file.parent_path());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

BENCHMARK(BM_PackAndSplit)->Arg(50)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JoinAndUnpack)->Arg(50)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arguments: MB, direction (0 console to partner, 1 partner to console).
BENCHMARK(BM_TransferThroughRelay)
    ->Args({50, 0})
    ->Args({50, 1})
    ->Args({10, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// A large file once (bench/transfer_compare.sh build-release 1024): time and peak memory.
BENCHMARK(BM_TransferThroughRelay)->Args({1024, 0})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qep

BENCHMARK_MAIN();
