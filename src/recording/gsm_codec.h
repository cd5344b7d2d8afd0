// GSM 6.10 sound in the form the recordings carry it: WAVE format 49, one channel, 8000
// samples per second, blocks of 65 bytes holding 320 samples (two GSM frames packed the
// way the WAVE format packs them, libgsm's WAV49 mode). The encoder takes 16-bit PCM in
// pieces of any length and hands out whole blocks; the samples of an unfinished block
// wait for the next piece. The decoder turns whole blocks back into PCM and ignores a
// partial block at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct gsm_state;

namespace qep {

inline constexpr int kGsmSampleRate = 8000;
inline constexpr std::size_t kGsmBlockBytes = 65;
inline constexpr std::size_t kGsmBlockSamples = 320;
inline constexpr int kGsmBytesPerSecond = 1625;

class GsmEncoder {
 public:
  GsmEncoder();
  ~GsmEncoder();
  GsmEncoder(const GsmEncoder&) = delete;
  GsmEncoder& operator=(const GsmEncoder&) = delete;

  // Appends the blocks that the samples complete to `out`; returns how many bytes it added.
  std::size_t Encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out);
  // Samples waiting for their block.
  std::size_t Pending() const { return pending_.size(); }
  // Forgets the waiting samples (a new recording starts).
  void Reset();

 private:
  gsm_state* state_ = nullptr;
  std::vector<std::int16_t> pending_;
};

class GsmDecoder {
 public:
  GsmDecoder();
  ~GsmDecoder();
  GsmDecoder(const GsmDecoder&) = delete;
  GsmDecoder& operator=(const GsmDecoder&) = delete;

  // The PCM of every whole block of `blocks`. A block libgsm refuses decodes as silence,
  // so a damaged byte costs a fraction of a second of sound, not the rest of it.
  std::vector<std::int16_t> Decode(std::span<const std::uint8_t> blocks);

 private:
  gsm_state* state_ = nullptr;
};

}  // namespace qep
