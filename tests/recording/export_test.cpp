// qepconsole --export-recording: the pictures as PNG files and the sound as a WAVE file
// that standard tools open, also from a damaged recording.
#include <gtest/gtest.h>

#include <QImage>

#include <fstream>

#include "child_process.h"
#include "recording/gsm_codec.h"
#include "recording/qep_aufz.h"
#include "recording_test_support.h"
#include "temp_folder.h"

namespace qep::test {
namespace {

namespace fs = std::filesystem;

// Reads a text file whole; a file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_ = folder_.Path() / "Sitzungsaufzeichung.doda";
    TQepAufz recorder;
    recorder.SetFileName(recording_);
    for (int i = 0; i < 3; ++i) {
      // Makes three frames at 800 by 600, each with one chunk of GSM-encoded sound made from
      // Tone(1000, 8000).
      recorder.SourceImage = TestPicture(800, 600, i);
      expected_.push_back(ReduceTo8Bit(recorder.SourceImage, 800, 600));
      GsmEncoder encoder;
      std::vector<std::uint8_t> gsm;
      encoder.Encode(Tone(1000, 8000), gsm);
      recorder.PendingAudio.push_back(std::make_unique<MemoryStream>(std::span<const std::uint8_t>(gsm)));
      recorder.RecordFrame();
    }
    recorder.SaveToFile();
  }

  int Export(const fs::path& file, const fs::path& out) {
    // The console program runs on Qt's offscreen platform, so it needs no display; its output goes
    // to export.log and its exit code is returned.
    return RunProgram({QEPCONSOLE_PATH, "--export-recording", file.string(), out.string()},
                      {{"QT_QPA_PLATFORM", "offscreen"}}, folder_.Path() / "export.log");
  }

  TempFolder folder_{"qep-export"};
  fs::path recording_;
  std::vector<StripImage> expected_;
};

TEST_F(ExportTest, PicturesAndSoundOpenInStandardTools) {
  const fs::path out = folder_.Path() / "out";
  ASSERT_EQ(Export(recording_, out), 0) << ReadText(folder_.Path() / "export.log");
  for (int k = 0; k < 3; ++k) {
    // Pictures are numbered from 1 in five digits, from frame_00001.png to frame_00003.png.
    const QImage image(QString::fromStdString((out / ("frame_0000" + std::to_string(k + 1) + ".png")).string()));
    ASSERT_EQ(image.size(), QSize(800, 600)) << k;
    int wrong = 0;
    // Every 7th row and every 5th column are compared with alpha masked off, and each must match
    // the expected 8-bit reduction.
    for (int y = 0; y < 600; y += 7) {
      for (int x = 0; x < 800; x += 5) wrong += (image.pixel(x, y) & 0xFFFFFF) != expected_[std::size_t(k)].PixelRgb(x, y);
    }
    EXPECT_EQ(wrong, 0) << "frame " << k;
  }
  EXPECT_FALSE(fs::exists(out / "frame_00004.png"));
  // Python's wave module reads the header as any player would.
  const fs::path facts = folder_.Path() / "wave.txt";
  ASSERT_EQ(RunProgram({"python3", "-c",
                        "import wave,sys; w=wave.open(sys.argv[1]); "
                        "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())",
                        (out / "sound.wav").string()},
                       {}, facts),
            0)
      << ReadText(facts);
  // Each chunk of 8000 samples gives 8000 / 320 = 25 whole blocks, so the file holds 3 × 25 × 320
  // = 24000 frames of 16-bit mono at 8000 Hz.
  EXPECT_EQ(ReadText(facts), "1 8000 2 " + std::to_string(3 * (8000 / 320) * 320) + "\n");
  std::ifstream wave(out / "sound.wav", std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(wave), {}};
  // The samples are read from after the first 44 bytes, which are taken as the WAVE header.
  std::vector<std::int16_t> pcm((bytes.size() - 44) / 2);
  std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);
  // The 1 kHz tone must survive encoding, with its power more than 100 times that at 500 Hz.
  EXPECT_GT(PowerAt(pcm, 1000), 100 * PowerAt(pcm, 500));
  EXPECT_NE(ReadText(folder_.Path() / "export.log").find("3 pictures"), std::string::npos);
}

TEST_F(ExportTest, DamagedFileExportsWhatIsBeforeTheDamageAndSaysSo) {
  // Cutting 10 bytes off the end breaks the last frame, so only the first two pictures are written
  // and the exit code is 1.
  fs::resize_file(recording_, fs::file_size(recording_) - 10);
  const fs::path out = folder_.Path() / "out";
  EXPECT_EQ(Export(recording_, out), 1);
  EXPECT_TRUE(fs::exists(out / "frame_00002.png"));
  EXPECT_FALSE(fs::exists(out / "frame_00003.png"));
  EXPECT_NE(ReadText(folder_.Path() / "export.log").find("is damaged"), std::string::npos);
  // A file that does not exist also gives exit code 1.
  EXPECT_EQ(Export(folder_.Path() / "missing.doda", out), 1);
}

}  // namespace
}  // namespace qep::test
