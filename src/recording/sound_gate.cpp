#include "recording/sound_gate.h"

#include <algorithm>
#include <cstdlib>

namespace qep {

int PeakLevel(std::span<const std::int16_t> samples) {
  int peak = 0;
  for (const std::int16_t sample : samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
  return std::min(peak, 32767);
}

void SoundGate::Level(int left, int right) {
  if (left > kThreshold || right > kThreshold) {
    silentBuffers_ = 0;
  } else if (silentBuffers_ < kSilentBuffersToClose) {
    ++silentBuffers_;  // counting on would only risk an overflow in a day-long silence
  }
}

}  // namespace qep
