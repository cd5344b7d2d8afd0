// An hour of session recording, compressed: records N frames (default 3600, one a second)
// of a desktop-like 1920 by 1080 screen on which a line of text changes every second and
// the document scrolls every 60 seconds, with 1625 bytes of sound each, saves the file
// and prints the frame kinds, the time per frame, the file size and the peak resident
// memory. A plain program: recording_soak [frames] [folder].
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "recording/gsm_codec.h"
#include "recording/qep_aufz.h"
#include "synthetic_screen.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::stoi(argv[1]) : 3600;
  const std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  constexpr int kW = 1920, kH = 1080;
  qep::TQepAufz recorder;
  recorder.SetFileName(folder / "recording_soak.doda");
  const std::string sound(qep::kGsmBytesPerSecond, '\x5a');
  int whole = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    recorder.SourceImage.Width = kW;
    recorder.SourceImage.Height = kH;
    recorder.SourceImage.Pixels = qep::bench::WithTextLineChanged(qep::bench::DocumentFrame(kW, kH, (i / 60) * 18),
                                                                  kW, 100 + (i * 18) % 900);
    recorder.PendingAudio.push_back(std::make_unique<qep::MemoryStream>(sound));
    recorder.RecordFrame();
    whole += recorder.Frames.back()->Kind == qep::kFrameWhole;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  recorder.SaveToFile();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);  // after saving: the peak includes writing the file
  const auto size = std::filesystem::file_size(recorder.FileName);
  std::printf("frames %d (whole %d, difference %d)\n", frames, whole, frames - whole);
  const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // On a shared machine the processor time is the figure to compare; the wall time
  // includes waiting for the processor.
  std::printf("time per frame %.1f ms (processor %.1f ms)\n", 1000.0 * seconds / frames, 1000.0 * cpu / frames);
  std::printf("file %.1f MB (%.1f kB per frame)\n", double(size) / 1e6, double(size) / 1e3 / frames);
  std::printf("peak resident memory %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
  std::filesystem::remove(recorder.FileName);
  return 0;
}
