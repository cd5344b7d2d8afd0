// Throughput of a file transfer through the relay server on loopback: a file of random
// bytes (not compressible, so zlib does its full work) is packed, cut into enciphered
// parts, sent by TTeileUpld, fetched by TTeileDwld, joined and unpacked, with the real
// qepserver in between. The size is the argument in MB; bench/transfer_compare.sh runs it
// next to curl through nginx.
#include <benchmark/benchmark.h>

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

void BM_TransferThroughRelay(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("qep-transfer-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::size_t size = std::size_t(state.range(0)) << 20;
  const fs::path file = folder / "payload.bin";
  {
    std::mt19937_64 random(5);
    std::vector<std::uint64_t> words(size / 8);
    for (auto& w : words) w = random();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), std::streamsize(size));
  }
  {
    test::TransferRelay relay;
    const test::JoinedRoom room = test::OpenJoinedRoom(relay);
    Done uploads, downloads;
    TransferContext context;
    context.DesktopFolder = [folder] { return (folder / "desktop").string(); };
    context.UploadFinished = [&uploads] { uploads.Add(); };
    context.DownloadFinished = [&downloads] { downloads.Add(); };
    TransferTimings timings;
    timings.PartPollPause = std::chrono::milliseconds(1);
    int round = 0;
    for (auto _ : state) {
      ++round;
      TTeileUpld upload;
      TTeileDwld download;
      for (TransferThread* t : {static_cast<TransferThread*>(&upload), static_cast<TransferThread*>(&download)}) {
        t->Endpoint = RelayAt("127.0.0.1", relay.HttpPortText());
        t->Context = &context;
        t->Timings = timings;
      }
      upload.Endpoint.SessionId = room.console;
      download.Endpoint.SessionId = room.partner;
      upload.Files = std::vector<std::string>{file.string()};
      upload.Start();
      // What the partner's loop does: start the download once the status shows the file.
      for (;;) {
        const std::string status = DecryptFromHex(relay.Get("/" + room.partner + "/32/CO/"));
        if (status.size() > 5 && status[5] == '0') break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      download.Start();
      downloads.WaitFor(round);
      uploads.WaitFor(round);
      upload.Stop();
      download.Stop();
      state.PauseTiming();
      fs::remove_all(folder / "desktop");
      state.ResumeTiming();
    }
  }
  fs::remove_all(folder);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

// The parts of the work that do not touch the network, for the same file: packing with
// zlib and enciphering the parts; deciphering, joining and unpacking.
fs::path PayloadFile(std::size_t size) {
  const fs::path folder = fs::temp_directory_path() / ("qep-transfer-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "payload.bin";
  std::mt19937_64 random(5);
  std::vector<std::uint64_t> words(size / 8);
  for (auto& w : words) w = random();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), std::streamsize(size));
  return file;
}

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
BENCHMARK(BM_TransferThroughRelay)->Arg(50)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qep

BENCHMARK_MAIN();
