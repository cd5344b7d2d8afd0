#include "recording/gsm_codec.h"

#include <gsm.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "support/errors.h"

namespace qep {

namespace {

// libgsm's frames of 160 samples; in WAV49 mode they alternate between 32 and 33 bytes.
constexpr std::size_t kFrameSamples = 160;
// The encoder's first frame fills 32 bytes and half of the 33rd, which the decoder reads
// with the first frame; so the second frame is written at 32 and read from 33.
constexpr std::size_t kFirstFrameWritten = 32;
constexpr std::size_t kFirstFrameRead = 33;

gsm_state* MakeWav49State() {
  gsm state = gsm_create();
  if (state == nullptr) throw SystemError("noint GSM codec could not be created");
  int on = 1;
  gsm_option(state, GSM_OPT_WAV49, &on);
  return state;
}

}  // namespace

GsmEncoder::GsmEncoder() : state_(MakeWav49State()) {}
GsmEncoder::~GsmEncoder() { gsm_destroy(state_); }

void GsmEncoder::Reset() {
  pending_.clear();
  gsm_destroy(state_);
  state_ = MakeWav49State();
}

std::size_t GsmEncoder::Encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out) {
  const std::size_t before = out.size();
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  std::size_t used = 0;
  while (pending_.size() - used >= kGsmBlockSamples) {
    std::array<gsm_signal, kGsmBlockSamples> block{};
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(used), kGsmBlockSamples, block.begin());
    const std::size_t at = out.size();
    out.resize(at + kGsmBlockBytes);
    gsm_encode(state_, block.data(), out.data() + at);
    gsm_encode(state_, block.data() + kFrameSamples, out.data() + at + kFirstFrameWritten);
    used += kGsmBlockSamples;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  return out.size() - before;
}

GsmDecoder::GsmDecoder() : state_(MakeWav49State()) {}
GsmDecoder::~GsmDecoder() { gsm_destroy(state_); }

std::vector<std::int16_t> GsmDecoder::Decode(std::span<const std::uint8_t> blocks) {
  const std::size_t count = blocks.size() / kGsmBlockBytes;
  std::vector<std::int16_t> pcm(count * kGsmBlockSamples, 0);
  for (std::size_t b = 0; b < count; ++b) {
    // libgsm reads its input through a non-const pointer; it does not write it.
    std::array<gsm_byte, kGsmBlockBytes> block{};
    std::memcpy(block.data(), blocks.data() + b * kGsmBlockBytes, kGsmBlockBytes);
    gsm_signal* samples = pcm.data() + b * kGsmBlockSamples;
    if (gsm_decode(state_, block.data(), samples) != 0 ||
        gsm_decode(state_, block.data() + kFirstFrameRead, samples + kFrameSamples) != 0) {
      std::fill_n(samples, kGsmBlockSamples, std::int16_t{0});
    }
  }
  return pcm;
}

}  // namespace qep
