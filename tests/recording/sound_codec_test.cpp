// The GSM 6.10 codec in its WAVE 49 form and the sound gate.
#include <gtest/gtest.h>

#include "recording/gsm_codec.h"
#include "recording/sound_gate.h"
#include "recording_test_support.h"

namespace qep {
namespace {

// One second of a 1 kHz tone at 8000 Hz fills a whole number of blocks, so none are left pending.
TEST(GsmCodec, ToneSurvivesRoundTripInBlocksOf65Bytes) {
  const std::vector<std::int16_t> tone = test::Tone(1000, 8000);
  GsmEncoder encoder;
  std::vector<std::uint8_t> gsm;
  encoder.Encode(tone, gsm);
  EXPECT_EQ(gsm.size(), 8000 / kGsmBlockSamples * kGsmBlockBytes);  // 25 blocks, 1625 bytes a second
  EXPECT_EQ(encoder.Pending(), 0u);

  GsmDecoder decoder;
  const std::vector<std::int16_t> pcm = decoder.Decode(gsm);
  ASSERT_EQ(pcm.size(), 8000u);
  // Skips 640 samples, two blocks, while the decoder settles.
  const std::span<const std::int16_t> settled(pcm.begin() + 640, pcm.end());
  const double at1k = test::PowerAt(settled, 1000);
  EXPECT_GT(at1k, 100 * test::PowerAt(settled, 700));
  EXPECT_GT(at1k, 100 * test::PowerAt(settled, 2300));
  EXPECT_GT(test::PeakLevelOf(settled), 6000);
}

TEST(GsmCodec, PiecesOfAnySizeGiveTheSameBytesAsOneBuffer) {
  const std::vector<std::int16_t> tone = test::Tone(440, 3 * 320 + 100);
  GsmEncoder whole, pieces;
  std::vector<std::uint8_t> expected, got;
  whole.Encode(tone, expected);
  std::size_t at = 0;
  // The pieces 1 + 7 + 319 + 2 + 500 come to 829 samples, and the last one is cut to the 231 that
  // remain, 1060 in all; that is 3 full blocks and 100 samples left over.
  for (const std::size_t piece : {1u, 7u, 319u, 2u, 500u, 400u}) {
    const std::size_t take = std::min(piece, tone.size() - at);
    pieces.Encode(std::span(tone).subspan(at, take), got);
    at += take;
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(pieces.Pending(), 100u);  // the unfinished block waits
}

TEST(GsmCodec, PartialBlockAtTheEndIsIgnored) {
  GsmEncoder encoder;
  std::vector<std::uint8_t> gsm;
  encoder.Encode(test::Tone(1000, 640), gsm);
  // Adds 30 bytes, less than one 65-byte block.
  gsm.resize(gsm.size() + 30, 0x55);
  GsmDecoder decoder;
  EXPECT_EQ(decoder.Decode(gsm).size(), 640u);
  // 64 bytes are one short of a block, so nothing is decoded.
  EXPECT_TRUE(decoder.Decode(std::span(gsm).first(64)).empty());
}

// 3500 counts as quiet in the case with 20 buffers, and 3501 on the right channel alone is loud
// enough to reopen the gate.
TEST(SoundGate, OpensOnLoudBuffersAndClosesAfterTwentyQuietOnes) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> levels;
    bool open;
  };
  const std::vector<Case> cases = {
      {"fresh gate is open", {}, true},
      {"19 quiet buffers", std::vector<std::pair<int, int>>(19, {100, 100}), true},
      {"20 quiet buffers", std::vector<std::pair<int, int>>(20, {3500, 3500}), false},
      {"right channel alone reopens", [] {
         std::vector<std::pair<int, int>> l(25, {0, 0});
         l.push_back({0, 3501});
         return l;
       }(), true},
  };
  for (const Case& c : cases) {
    SoundGate gate;
    for (const auto& [left, right] : c.levels) gate.Level(left, right);
    EXPECT_EQ(gate.Open(), c.open) << c.name;
  }
  SoundGate gate;
  EXPECT_FALSE(gate.Keeps(0));  // an empty chunk is never kept
  EXPECT_TRUE(gate.Keeps(65));
}

TEST(SoundGate, PeakLevelCoversTheWholeScale) {
  const std::vector<std::int16_t> samples = {0, 5, -32768, 200};
  // A peak of -32768 is reported as 32767, the top of the positive range.
  EXPECT_EQ(PeakLevel(samples), 32767);
  EXPECT_EQ(PeakLevel(std::vector<std::int16_t>{-3, 2}), 3);
  EXPECT_EQ(PeakLevel({}), 0);
}

}  // namespace
}  // namespace qep
