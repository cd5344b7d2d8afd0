// The recording store: recording frames, the .doda file written and read back, and files
// that are broken in every way the loader has to survive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/language.h"
#include "recording/qep_aufz.h"
#include "recording_test_support.h"
#include "screen/diff.h"
#include "support/errors.h"
#include "support/user_report.h"
#include "support/zlib_codec.h"
#include "temp_folder.h"

namespace qep {
namespace {

// Reads the whole file as raw bytes, with no newline translation; a file that cannot be opened
// gives an empty vector.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates first, so a damaged copy that is shorter than an existing file keeps none of the old
// tail.
void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Overwrites four bytes at `at` in little-endian order and never grows the vector, so at + 4 must
// stay within its size; -1 becomes FF FF FF FF, and 8 becomes 08 00 00 00.
void PutInt32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(std::uint32_t(value) >> (8 * i));
}

// Plays the store back from frame 0 on, as the playback window does.
std::vector<StripImage> RebuildAll(TQepAufz& store) {
  // Each frame is built from the picture shown before it, because a difference frame only holds
  // changes against its predecessor; the first call gets null.
  std::vector<StripImage> pictures;
  std::unique_ptr<StripImage> shown;
  for (int k = 0; k < int(store.Frames.size()); ++k) {
    std::unique_ptr<StripImage> next = store.FrameBitmap(k, shown.get());
    EXPECT_NE(next, nullptr) << "frame " << k;
    // After a missing picture, the following differences would have nothing right to apply to. The
    // rebuild stops there and returns fewer pictures, and the caller's size check reports that.
    if (!next) break;
    pictures.push_back(*next);
    shown = std::move(next);
  }
  return pictures;
}

class RecordingFile : public ::testing::Test {
 protected:
  // A recording of pictures 0..count-1 of TestPicture (a step repeated where `repeat`
  // says), with a chunk of sound at every frame where `withSound`.
  void Record(int count, bool withSound, std::vector<int> steps = {}) {
    // Every frame and the final save go to session.doda in the fixture's temp folder.
    recorder_.SetFileName(folder_ / "session.doda");
    // The clock outlives this call (the tests record further frames): it counts in the fixture.
    recorder_.Clock = [this] { return "13.12.2026 10:0" + std::to_string(tick_++) + ":00 \xc3\xa4"; };
    for (int i = 0; i < count; ++i) {
      // When given, steps must hold at least count entries, and it picks the TestPicture step for
      // each frame; {0, 1, 1} makes frame 2 the same picture as frame 1.
      const int step = steps.empty() ? i : steps[std::size_t(i)];
      recorder_.SourceImage = test::TestPicture(1024, 768, step);
      // The expected picture is the source reduced to the recording size and 8 bits, which is what
      // playback must rebuild byte for byte.
      expected_.push_back(ReduceTo8Bit(recorder_.SourceImage, kRecordingWidth, kRecordingHeight));
      if (withSound) {
        auto chunk = std::make_unique<MemoryStream>();
        // Three blocks of 65 bytes, filled with the values i, i + 1 and i + 2, give every frame
        // 195 bytes of sound that differ from the neighbouring frames.
        for (int b = 0; b < 3; ++b) chunk->Write(std::string(kGsmBlockBytesForTest, char(i + b)));
        recorder_.PendingAudio.push_back(std::move(chunk));
      }
      recorder_.RecordFrame();
    }
    // Saving happens once, after all frames; the tests then read the file back or damage it.
    recorder_.SaveToFile();
  }
  static constexpr std::size_t kGsmBlockBytesForTest = 65;

  int tick_ = 0;
  test::TempFolder folder_{"qep-doda"};
  TQepAufz recorder_;
  std::vector<StripImage> expected_;
};

TEST_F(RecordingFile, WriterAndReaderAgreeFrameByFrame) {
  // Steps 1, 1 make frame 2 an unchanged picture, and the jump from 2 to 30 gives a frame far from
  // its predecessor.
  Record(6, true, {0, 1, 1, 2, 30, 31});
  TQepAufz player;
  player.SetFileName(folder_ / "session.doda");
  ASSERT_TRUE(player.LoadFromFile()) << player.LoadDetail();
  ASSERT_EQ(player.Frames.size(), 6u);
  // The texts come back in UTF-8 and hold the first and last clock readings, ticks 0 and 5 of six
  // frames.
  EXPECT_EQ(player.StartedAtText(), "13.12.2026 10:00:00 \xc3\xa4");
  EXPECT_EQ(player.EndedAtText(), "13.12.2026 10:05:00 \xc3\xa4");
  EXPECT_EQ(player.StartedAt.back(), '\xe4');  // stored in code page 1252
  EXPECT_EQ(player.Frames[0]->Kind, kFrameWhole);
  EXPECT_EQ(player.Frames[2]->Kind, kFrameDifference);  // the same picture again
  // Reading back must give every frame the kind and the compressed picture bytes the writer held,
  // and all 195 bytes of its sound.
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(player.Frames[k]->Kind, recorder_.Frames[k]->Kind);
    EXPECT_EQ(player.Frames[k]->ImageData, recorder_.Frames[k]->ImageData);
    EXPECT_EQ(player.Frames[k]->AudioData.Size(), 3 * kGsmBlockBytesForTest);
  }
  const std::vector<StripImage> pictures = RebuildAll(player);
  ASSERT_EQ(pictures.size(), expected_.size());
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    EXPECT_TRUE(std::ranges::equal(pictures[k].Bmp(), expected_[k].Bmp())) << "frame " << k;
  }
  // PlaybackAudio is cleared first, so the check shows that building frame 5 on top of picture 4
  // is what hands out that frame's sound.
  player.PlaybackAudio.Clear();
  player.FrameBitmap(5, &pictures[4]);
  EXPECT_EQ(player.PlaybackAudio, player.Frames[5]->AudioData);
}

TEST_F(RecordingFile, LayoutOfTheBytesOnDisk) {
  Record(2, false);
  const std::vector<std::uint8_t> bytes = ReadFile(folder_ / "session.doda");
  MemoryStream in(bytes);
  // The file starts with the version 299001 as a little-endian int32, followed by the start and
  // end texts, each given as an int32 length and then that many bytes.
  EXPECT_EQ(in.ReadInt32LE(), 299001);
  const std::int32_t s1 = in.ReadInt32LE();
  in.Seek(in.Position() + std::size_t(s1));
  const std::int32_t s2 = in.ReadInt32LE();
  in.Seek(in.Position() + std::size_t(s2));
  for (int k = 0; k < 2; ++k) {
    // Each frame record holds an int32 length r, one kind byte, an int32 picture length i, the i
    // picture bytes and an int32 sound length A.
    const std::int32_t r = in.ReadInt32LE();
    std::uint8_t kind = 0;
    in.ReadExact(&kind, 1);
    EXPECT_EQ(kind, k == 0 ? kFrameWhole : kFrameDifference);
    const std::int32_t i = in.ReadInt32LE();
    // r counts what follows it: 1 kind byte + 4 for i + i picture bytes + 4 for A = 9 + i when A
    // is 0.
    EXPECT_EQ(r, 9 + i);
    // Kind 2 holds the whole BMP file of the picture, zlib at its default level.
    if (k == 0) {
      // The cap of 1 << 20 bytes bounds the inflated size; the result must be exactly one BMP file
      // of the recording size.
      const std::vector<std::uint8_t> bmp = ZlibInflate(std::span(bytes).subspan(in.Position(), std::size_t(i)), 1 << 20);
      EXPECT_EQ(bmp.size(), RecordingBmpSize());
      EXPECT_TRUE(std::ranges::equal(bmp, expected_[0].Bmp()));
    }
    in.Seek(in.Position() + std::size_t(i));
    EXPECT_EQ(in.ReadInt32LE(), 0);  // no sound: A = 0
  }
  // The last frame's sound length is the last thing in the file.
  EXPECT_EQ(in.Remaining(), 0u);
}

TEST_F(RecordingFile, StoppedRightAfterStartHoldsOneWholeFrame) {
  // No picture handed in yet: the one frame is black, still of Kind 2.
  TQepAufz store;
  store.SetFileName(folder_ / "one.doda");
  store.RecordFrame();
  store.SaveToFile();
  TQepAufz player;
  player.SetFileName(folder_ / "one.doda");
  ASSERT_TRUE(player.LoadFromFile());
  ASSERT_EQ(player.Frames.size(), 1u);
  EXPECT_EQ(player.Frames[0]->Kind, kFrameWhole);
  // A whole frame needs no predecessor, so null is passed.
  const std::unique_ptr<StripImage> picture = player.FrameBitmap(0, nullptr);
  ASSERT_NE(picture, nullptr);
  // A pixel near the centre reads 0, which is black.
  EXPECT_EQ(picture->PixelRgb(400, 300), 0u);
}

TEST_F(RecordingFile, SavingReplacesAnOlderFileOnlyWhenComplete) {
  Record(1, false);
  const auto first = ReadFile(folder_ / "session.doda");
  // A directory under the name session.doda.part makes SaveToFile fail with SystemError;
  // session.doda must still hold exactly the bytes of the first save.
  std::filesystem::create_directory(folder_ / "session.doda.part");  // the new file cannot be made
  recorder_.SourceImage = test::TestPicture(640, 480, 3);
  recorder_.RecordFrame();
  EXPECT_THROW(recorder_.SaveToFile(), SystemError);
  EXPECT_EQ(ReadFile(folder_ / "session.doda"), first);
}

// What the loader does with broken files: everything is checked, nothing crashes, and the
// frames before the damage stay.
struct BrokenCase {
  const char* name;
  // damage edits the file bytes in place and gets the offsets of the record length of the first
  // frame and of the second frame.
  std::function<void(std::vector<std::uint8_t>&, std::size_t firstFrame, std::size_t secondFrame)> damage;
  // The problem LoadProblem must report; framesKept is the number of frames still in Frames after
  // the failed load.
  DodaLoadProblem problem;
  std::size_t framesKept;
};

// Derives from RecordingFile so that Record can write the undamaged file.
class BrokenFile : public RecordingFile, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenFile, LoadsWhatIsBeforeTheDamageAndSaysWhy) {
  Record(3, true);
  std::vector<std::uint8_t> bytes = ReadFile(folder_ / "session.doda");
  MemoryStream in(bytes);
  // Skips the 4-byte version and then each text by its length prefix, which leaves the position on
  // the first frame's record length.
  in.Seek(4);
  for (int text = 0; text < 2; ++text) {
    const std::size_t length = std::size_t(in.ReadInt32LE());
    in.Seek(in.Position() + length);
  }
  const std::size_t first = in.Position();
  // The second record starts after the first record's 4-byte length field and its r bytes.
  const std::size_t second = first + 4 + std::size_t(in.ReadInt32LE());
  GetParam().damage(bytes, first, second);
  WriteFile(folder_ / "broken.doda", bytes);

  // Only the wrong-version case shows a message box while loading; every other problem is left to
  // LoadProblem and LoadDetail.
  MessageBoxRecorder boxes;
  TQepAufz player;
  player.SetFileName(folder_ / "broken.doda");
  // Any damage makes LoadFromFile return false, even when the frames before the damage stay
  // loaded.
  EXPECT_FALSE(player.LoadFromFile());
  EXPECT_EQ(player.LoadProblem(), GetParam().problem) << player.LoadDetail();
  EXPECT_FALSE(player.LoadDetail().empty());
  EXPECT_EQ(player.Frames.size(), GetParam().framesKept);
  EXPECT_EQ(boxes.Count(), GetParam().problem == DodaLoadProblem::WrongVersion ? 1u : 0u);
  if (GetParam().framesKept > 0) {
    // A first frame that was kept must still be buildable.
    EXPECT_NE(player.FrameBitmap(0, nullptr), nullptr);
  }
}

// Offsets used by the cases: byte 0 is the version, byte 4 the start text's length, second the
// second record's length and second + 5 its picture length. An empty file counts as a wrong
// version. A record that runs past the end of the file counts as truncated. A record length of 8
// is short of the 9 bytes a record's fields need even with no picture.
INSTANTIATE_TEST_SUITE_P(
    Loader, BrokenFile,
    ::testing::Values(
        BrokenCase{"WrongVersion", [](auto& b, auto, auto) { PutInt32(b, 0, 299000); }, DodaLoadProblem::WrongVersion, 0},
        BrokenCase{"EmptyFile", [](auto& b, auto, auto) { b.clear(); }, DodaLoadProblem::WrongVersion, 0},
        BrokenCase{"DateLengthPastEnd", [](auto& b, auto, auto) { PutInt32(b, 4, 0x7FFFFFF0); },
                   DodaLoadProblem::BadHeader, 0},
        BrokenCase{"DateLengthNegative", [](auto& b, auto, auto) { PutInt32(b, 4, -5); }, DodaLoadProblem::BadHeader,
                   0},
        BrokenCase{"CutInsideSecondFrame", [](auto& b, auto, auto second) { b.resize(second + 40); },
                   DodaLoadProblem::TruncatedFrame, 1},
        BrokenCase{"CutInsideSecondLength", [](auto& b, auto, auto second) { b.resize(second + 2); },
                   DodaLoadProblem::TruncatedFrame, 1},
        BrokenCase{"RecordLengthPastEnd", [](auto& b, auto, auto second) { PutInt32(b, second, 0x7FFFFFFF); },
                   DodaLoadProblem::TruncatedFrame, 1},
        BrokenCase{"RecordLengthNegative", [](auto& b, auto first, auto) { PutInt32(b, first, -1); },
                   DodaLoadProblem::BadFrame, 0},
        BrokenCase{"RecordShorterThanItsFields", [](auto& b, auto, auto second) { PutInt32(b, second, 8); },
                   DodaLoadProblem::BadFrame, 1},
        BrokenCase{"PictureLengthPastRecord", [](auto& b, auto, auto second) { PutInt32(b, second + 5, 0x10000000); },
                   DodaLoadProblem::BadFrame, 1},
        BrokenCase{"PictureLengthNegative", [](auto& b, auto, auto second) { PutInt32(b, second + 5, -100); },
                   DodaLoadProblem::BadFrame, 1},
        BrokenCase{"SoundLengthDisagrees",
                   [](auto& b, auto first, auto) {
                     // first + 5 holds the first frame's picture length i, so first + 9 + i is
                     // where that frame's sound length field lies.
                     const std::size_t soundAt = first + 9 + std::size_t(MemoryStream(std::span(b).subspan(first + 5, 4)).ReadInt32LE());
                     // 64 disagrees with the 195 sound bytes that were recorded; the first frame
                     // is rejected and no frame is kept.
                     PutInt32(b, soundAt, 64);
                   },
                   DodaLoadProblem::BadFrame, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RecordingFile, DamagedPictureDataIsReportedWhenTheFrameIsRebuilt) {
  // Pictures 5 and 6 differ from 0 and from each other, so frame 1 is a difference frame whose
  // records can be replaced.
  Record(3, false, {0, 5, 6});
  ASSERT_EQ(recorder_.Frames[1]->Kind, kFrameDifference);
  struct Case {
    const char* name;
    std::function<void(TQepAufz&)> damage;
    int frame;
  };
  const std::vector<Case> cases = {
      {"broken zlib stream", [](TQepAufz& s) { s.Frames[0]->ImageData.Data()[4] ^= 0xFF; }, 0},
      {"zlib stream cut short", [](TQepAufz& s) { s.Frames[0]->ImageData.SetSize(s.Frames[0]->ImageData.Size() / 2); }, 0},
      {"whole picture of another size",
       [](TQepAufz& s) { s.Frames[0]->ImageData.Assign(ZlibCompress(StripImage(640, 480, PixelFormat::Palette8).Bmp(), -1)); }, 0},
      {"inflates beyond a picture",
       [](TQepAufz& s) { s.Frames[0]->ImageData.Assign(ZlibCompress(std::vector<std::uint8_t>(2 << 20, 0), -1)); }, 0},
      {"difference pointing past the picture",
       [](TQepAufz& s) {
         // A difference record here is an int32 offset into the BMP, an int32 length and that many
         // bytes; an offset of size - 2 with 16 bytes would run 14 bytes past the end of the
         // picture.
         MemoryStream records;
         records.WriteInt32LE(std::int32_t(RecordingBmpSize()) - 2);
         records.WriteInt32LE(16);
         records.Write(std::string(16, 'x'));
         s.Frames[1]->ImageData.Assign(ZlibCompress(records.Bytes(), -1));
       },
       1},
      {"difference as the first frame", [](TQepAufz& s) { s.Frames[0]->Kind = kFrameDifference; }, 0},
  };
  // Each case loads a fresh player from the undamaged file, so one case's damage never reaches the
  // next.
  for (const Case& c : cases) {
    TQepAufz player;
    player.SetFileName(folder_ / "session.doda");
    ASSERT_TRUE(player.LoadFromFile());
    c.damage(player);
    // Frame 1 needs frame 0 built first as its predecessor, and frame 0 is built from null.
    std::unique_ptr<StripImage> shown = c.frame > 0 ? player.FrameBitmap(0, nullptr) : nullptr;
    // Damaged picture data throws FormatError while the frame is built, even though loading
    // succeeded.
    EXPECT_THROW(player.FrameBitmap(c.frame, shown.get()), FormatError) << c.name;
  }
  TQepAufz player;
  player.SetFileName(folder_ / "session.doda");
  ASSERT_TRUE(player.LoadFromFile());
  // The load accepted the file, so the kind is changed in memory afterwards to a value that is
  // neither kFrameWhole nor kFrameDifference.
  player.Frames[0]->Kind = 7;
  EXPECT_EQ(player.FrameBitmap(0, nullptr), nullptr);  // a kind of its own gives no picture
  EXPECT_EQ(player.FrameBitmap(3, nullptr), nullptr);  // past the last frame
}

TEST(RecordingPicture, ScalingKeepsFlatColoursAndThinLines) {
  XrgbPicture flat;
  flat.Width = 1920;
  flat.Height = 1080;
  flat.Pixels.assign(1920u * 1080u, 0x336699);
  // A flat colour must come through the scaling from 1920x1080 to 800x600 with no rounding drift.
  const XrgbPicture scaled = ScaleTent(flat, 800, 600);
  EXPECT_TRUE(std::ranges::all_of(scaled.Pixels, [](std::uint32_t p) { return p == 0x336699; }));

  XrgbPicture line = flat;
  std::ranges::fill(line.Pixels, 0xFFFFFF);
  // Column 961 lands near column 400 of the 800-pixel result (961 × 800 / 1920 ≈ 400.4), which is
  // read below at row 300.
  for (int y = 0; y < 1080; ++y) line.Pixels[std::size_t(y) * 1920 + 961] = 0;  // a 1-pixel black line
  const XrgbPicture thin = ScaleTent(line, 800, 600);
  const std::uint32_t at = thin.Pixels[300 * 800 + 400];
  EXPECT_LT(at & 0xFF, 0xE0u) << std::hex << at;  // still darker than the white around it
  // A picture with no pixels is rejected with std::invalid_argument.
  EXPECT_THROW(ScaleTent(XrgbPicture{}, 800, 600), std::invalid_argument);
}

}  // namespace
}  // namespace qep
