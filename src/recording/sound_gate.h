// The level meter and the sound gate of the recorder. The meter gives the peak absolute
// sample value of a buffer of 16-bit sound; the gate keeps sound while the level was
// above 3500 within the last 20 buffers, so long silences do not fill the recording but
// the quiet ends of words are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qep {

// Peak absolute value of the samples on a 16-bit scale (the most negative sample counts
// as 32767, so the value always fits the scale).
int PeakLevel(std::span<const std::int16_t> samples);

class SoundGate {
 public:
  static constexpr int kThreshold = 3500;
  static constexpr int kSilentBuffersToClose = 20;

  // The level of one recorded buffer, left and right channel (the same for mono).
  void Level(int left, int right);
  bool Open() const { return silentBuffers_ < kSilentBuffersToClose; }
  // Whether a chunk of `size` bytes that arrives now is kept.
  bool Keeps(std::size_t size) const { return Open() && size > 0; }
  void Reset() { silentBuffers_ = 0; }
  int SilentBuffers() const { return silentBuffers_; }

 private:
  int silentBuffers_ = 0;
};

}  // namespace qep
