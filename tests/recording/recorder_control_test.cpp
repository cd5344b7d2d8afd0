// The recorder behind btQepRec and the playback window, on the offscreen platform and
// without any sound server: the recording still runs with pictures only and says so once;
// the sound gate decides which sound is kept; the playback window is driven through its
// buttons, with good and with damaged files.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <cstdlib>
#include <fstream>

#include "config/language.h"
#include "console_fixture.h"
#include "recording/qep_aufz.h"
#include "recording_test_support.h"
#include "support/user_report.h"
#include "support/zlib_codec.h"
#include "ui/fm_aufz_qep_rec_wiederg.h"
#include "ui/qep_rec_control.h"
#include "ui/skin.h"

namespace qep::test {
namespace {

namespace fs = std::filesystem;

// No sound server at all: the address leads nowhere, and none is started on demand.
const bool kNoSoundServer = [] {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/qep-no-sound-server", 1);
  ::setenv("PULSE_AUTOSPAWN", "no", 1);
  // Runs during static initialisation, before any test, so no sound code in this process finds a
  // working server; PULSE_AUTOSPAWN=no keeps one from being started.
  return true;
}();

// Reinterprets the samples as bytes in host order, two bytes per sample, which is the form TakePcm
// receives.
QByteArray Pcm(const std::vector<std::int16_t>& samples) {
  return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * 2));
}

class RecorderControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checks that the environment was set before any control is made.
    ASSERT_TRUE(kNoSoundServer);
    EnsureApplication();
    // The language store is created once per process and then reused; the texts checked below are
    // German.
    if (!LanguageStore()) FillLanguageStore(CreateLanguageStore());
    LanguageStore()->SetLanguage("DE");
    host_ = std::make_unique<QWidget>();
    // The control works with the button and the sound switch given to it by reference; both belong
    // to host_, which deletes them at the end of each test.
    button_ = new TRbButton(host_.get());
    button_->setObjectName("btQepRec");
    menu_ = new QMenu(host_.get());
    // The checkable "Aktiv" action is the sound switch; while it is unchecked, frames carry no
    // sound.
    soundOn_ = menu_->addAction("Aktiv");
    soundOn_->setCheckable(true);
    TQepRecControl::WindowHooks hooks;
    // Through these hooks the control asks the test whether a presentation runs, for the current
    // picture and for the operator text, and reports its notices back; the picture follows step_.
    hooks.Presenting = [this] { return presenting_; };
    hooks.Picture = [this] { return TestPicture(1280, 800, step_); };
    // The backslash does not reach the file name; it appears as "-" in the name checked below.
    hooks.OperatorText = [] { return std::string("Support\\Team 2"); };
    hooks.ShowNotice = [this](int kind, const std::string& key) { notices_.push_back({kind, key}); };
    // Parented to host_, so it is deleted together with the button and the menu.
    control_ = new TQepRecControl(*button_, *soundOn_, std::move(hooks), host_.get());
    control_->SetFolder(folder_.Path());
  }

  TempFolder folder_{"qep-recorder"};
  MessageBoxRecorder boxes_;
  std::unique_ptr<QWidget> host_;
  TRbButton* button_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* soundOn_ = nullptr;
  TQepRecControl* control_ = nullptr;
  bool presenting_ = false;
  int step_ = 0;
  // Notices are kept as (kind, key) pairs in the order the control reported them.
  std::vector<std::pair<int, std::string>> notices_;
};

TEST_F(RecorderControlTest, ButtonStatesFileNameAndNotice) {
  EXPECT_EQ(button_->toolTip().toStdString(), "Aufzeichnung einschalten");
  EXPECT_EQ(button_->Glyph().toImage(), control_->Glyphs().At(0).toImage());
  presenting_ = true;
  // With presenting_ set, the file name carries "Präsentation".
  button_->click();
  ASSERT_TRUE(control_->Recording());
  EXPECT_EQ(button_->toolTip().toStdString(), "Aufzeichnung läuft...");
  EXPECT_EQ(button_->Glyph().toImage(), control_->Glyphs().At(1).toImage());
  EXPECT_TRUE(control_->TimQepRec->isActive());
  // While recording, the timer ticks once a second.
  EXPECT_EQ(control_->TimQepRec->interval(), 1000);
  button_->click();  // stopped at once: the last tick makes the only picture
  EXPECT_FALSE(control_->Recording());
  EXPECT_FALSE(control_->TimQepRec->isActive());
  EXPECT_EQ(button_->toolTip().toStdString(), "Aufzeichnung einschalten");
  // Stopping reports exactly one notice, kind 7 with key Meld104.
  EXPECT_EQ(notices_, (std::vector<std::pair<int, std::string>>{{7, "Meld104"}}));

  const std::string name = control_->LastFile().filename().string();
  EXPECT_EQ(control_->LastFile().parent_path(), folder_.Path());
  ASSERT_EQ(name.rfind("Sitzungsaufzeichung Support-Team 2 Präsentation ", 0), 0u) << name;
  // The last 22 characters follow dd.mm.yy-hh.mm.ss.doda: positions 2 and 5 separate the date, 8
  // holds the dash, 11 and 14 separate the time, and .doda starts at 17.
  const std::string time = name.substr(name.size() - std::string("dd.mm.yy-hh.mm.ss.doda").size());
  for (std::size_t i : {2u, 5u, 11u, 14u}) EXPECT_EQ(time[i], '.') << time;
  EXPECT_EQ(time[8], '-') << time;
  EXPECT_EQ(time.substr(17), ".doda");

  TQepAufz store;
  store.SetFileName(control_->LastFile());
  ASSERT_TRUE(store.LoadFromFile());
  ASSERT_EQ(store.Frames.size(), 1u);
  EXPECT_EQ(store.Frames[0]->Kind, kFrameWhole);
  EXPECT_EQ(store.Frames[0]->AudioData.Size(), 0u);  // sound off
  // With sound off, no message box comes up.
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(RecorderControlTest, WithoutSoundDeviceRecordsPicturesAndSaysSoOnce) {
  // Sound is asked for, but the server address leads nowhere, so the recording runs with pictures
  // only.
  soundOn_->setChecked(true);
  // Two recordings in a row; the missing-device box must come up only once across both.
  for (int round = 0; round < 2; ++round) {
    button_->click();
    ASSERT_TRUE(control_->Recording());
    EXPECT_FALSE(control_->SoundRunning());
    // At least two ticks make frames before the stop.
    ASSERT_TRUE(WaitUntil([&] { return control_->Recorder()->FrameCount >= 2; }, 20s));
    // The frame made on stopping shows a new picture.
    step_ = 3;
    button_->click();
  }
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].caption, "Hinweis");
  EXPECT_EQ(calls[0].text, "Kein Audiogerät verfügbar:\r\ndie Sitzung wird ohne Ton aufgezeichnet.");
  TQepAufz store;
  store.SetFileName(control_->LastFile());
  ASSERT_TRUE(store.LoadFromFile());
  // This is the second recording's file: at least the two waited-for frames plus the one made on
  // stopping.
  EXPECT_GE(store.Frames.size(), 3u);
  for (const auto& frame : store.Frames) EXPECT_EQ(frame->AudioData.Size(), 0u);
}

TEST_F(RecorderControlTest, SoundGateKeepsSoundUntilTwentyQuietBuffers) {
  button_->click();
  ASSERT_TRUE(control_->Recording());
  // The input is fed PCM directly through TakePcm, and each full buffer becomes one chunk while
  // the gate keeps it.
  TAudioIn& input = control_->AudioIn();
  const int samplesPerBuffer = input.BufferBytes() / 2;  // an eighth of a second
  ASSERT_EQ(samplesPerBuffer, 1000);
  input.TakePcm(Pcm(Tone(1000, 2 * samplesPerBuffer, 8000)));  // loud: kept
  const std::size_t afterLoud = control_->CollectedChunks();
  EXPECT_EQ(afterLoud, 2u);
  // All 19 quiet buffers are kept, because the gate stays open through the first nineteen.
  input.TakePcm(Pcm(Tone(1000, 19 * samplesPerBuffer, 1000)));  // quiet, but the gate is still open
  EXPECT_EQ(control_->CollectedChunks(), afterLoud + 19);
  input.TakePcm(Pcm(Tone(1000, 5 * samplesPerBuffer, 1000)));  // from the 20th quiet buffer on: dropped
  EXPECT_EQ(control_->CollectedChunks(), afterLoud + 19);
  EXPECT_FALSE(control_->Gate().Open());
  // One loud buffer opens the gate again and is kept, for 2 + 19 + 1 = 22 chunks in all.
  input.TakePcm(Pcm(Tone(1000, samplesPerBuffer, 8000)));  // loud again
  EXPECT_EQ(control_->CollectedChunks(), afterLoud + 20);
  // Calling the timer handler directly makes a frame from the collected chunks and empties the
  // collection.
  control_->TimQepRecTimer();
  EXPECT_EQ(control_->CollectedChunks(), 0u);
  // 22 × 1000 = 22000 samples make 68 blocks of 320 (22000 / 320 = 68.75), so 240 samples are not
  // in this frame.
  const std::size_t bytes = control_->Recorder()->Frames.back()->AudioData.Size();
  // 22 buffers of 1000 samples: whole blocks of 320 samples, the rest waits for the next buffer.
  EXPECT_EQ(bytes, 22000 / kGsmBlockSamples * kGsmBlockBytes);
  // Stops the recording before the test ends.
  button_->click();
}

// --- the playback window -----------------------------------------------------------------

class PlaybackWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    if (!LanguageStore()) FillLanguageStore(CreateLanguageStore());
    LanguageStore()->SetLanguage("EN");
    file_ = folder_.Path() / "Sitzungsaufzeichung.doda";
    TQepAufz recorder;
    recorder.SetFileName(file_);
    int tick = 0;
    // tick lives as long as recorder, which is only used inside SetUp; the five frames get the
    // times 11:00:00 to 11:00:04.
    recorder.Clock = [&tick] { return "13.12.2026 11:00:0" + std::to_string(tick++); };
    for (int i = 0; i < 5; ++i) {
      // Frame 2 repeats picture 1, so it is stored as a difference from frame 1.
      recorder.SourceImage = TestPicture(1024, 768, i == 2 ? 1 : i);
      expected_.push_back(ReduceTo8Bit(recorder.SourceImage, 800, 600));
      GsmEncoder encoder;
      std::vector<std::uint8_t> gsm;
      // Sound lengths fall with i: 8000, 4000, 2666, 2000 and 1600 samples.
      encoder.Encode(Tone(1000, 8000 / (i + 1)), gsm);
      auto chunk = std::make_unique<MemoryStream>(std::span<const std::uint8_t>(gsm));
      // Frame 3 gets no sound, and its chunk is dropped unused.
      if (i != 3) recorder.PendingAudio.push_back(std::move(chunk));
      recorder.RecordFrame();
    }
    recorder.SaveToFile();
    window_ = std::make_unique<TFmAufzQepRecWiederg>(nullptr, PlaybackTimings{40, 20, 20});
    // Loading asks this hook for the file name, so the test picks the file through chosen_.
    window_->ChooseFile = [this] { return chosen_; };
    window_->show();
  }

  void Load(const fs::path& file) {
    chosen_ = QString::fromStdString(file.string());
    window_->btDatLaden->click();
    // Loading completes only once the window is no longer Busy, and the test waits up to 10 s for
    // that.
    ASSERT_TRUE(WaitUntil([&] { return !window_->Busy(); }, 10s));
  }
  bool ShowsFrame(int k) const {
    // A frame counts as shown when the window's current picture has the same BMP bytes as the
    // expected one.
    return window_->Shown() && std::ranges::equal(window_->Shown()->Bmp(), expected_[std::size_t(k)].Bmp());
  }

  TempFolder folder_{"qep-playback"};
  fs::path file_;
  QString chosen_;
  std::vector<StripImage> expected_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<TFmAufzQepRecWiederg> window_;
};

TEST_F(PlaybackWindowTest, LoadsStepsAndPlays) {
  EXPECT_EQ(window_->size(), QSize(806, 712));
  EXPECT_EQ(window_->divUeberschr->text().toStdString(), "Replay recorded session");
  EXPECT_EQ(window_->btPlay->toolTip().toStdString(), "Replay recording from the beginning");
  // Stepping with no file loaded leaves the index at -1.
  window_->btBildVorl->click();  // nothing loaded: nothing happens
  EXPECT_EQ(window_->CurrentIndex(), -1);

  Load(file_);
  EXPECT_EQ(window_->lbBeginn->text().toStdString(), "13.12.2026 11:00:00");
  EXPECT_EQ(window_->lbEnde->text().toStdString(), "13.12.2026 11:00:04");
  EXPECT_EQ(window_->pbWiederg->maximum(), 5);
  // The progress bar counts frames from 1: there are five frames, and the first one is shown.
  EXPECT_EQ(window_->pbWiederg->value(), 1);
  EXPECT_TRUE(ShowsFrame(0));
  EXPECT_EQ(window_->img32BildWiederg->pixmap().size(), QSize(800, 600));

  for (int k = 1; k <= 4; ++k) {
    window_->btBildVorl->click();
    // Each step builds the next frame, so the test waits for Busy to clear before checking.
    ASSERT_TRUE(WaitUntil([&] { return !window_->Busy(); }, 10s));
    EXPECT_EQ(window_->CurrentIndex(), k);
    EXPECT_TRUE(ShowsFrame(k)) << "after step " << k;
  }
  window_->btBildVorl->click();  // at the last frame: nothing
  EXPECT_FALSE(window_->Busy());
  EXPECT_EQ(window_->CurrentIndex(), 4);

  // Fast mode is switched on before play and marked by the orange border; clicking again brings
  // back kSilver.
  window_->btSchnVorl->click();
  EXPECT_TRUE(window_->FastMode());
  EXPECT_EQ(window_->btSchnVorl->BorderColor(), 0xEA8500u);
  window_->btPlay->click();
  ASSERT_TRUE(WaitUntil([&] { return !window_->Playing(); }, 20s));
  // Play runs to the last frame and stops there with the bar full.
  EXPECT_EQ(window_->CurrentIndex(), 4);
  EXPECT_TRUE(ShowsFrame(4));
  EXPECT_EQ(window_->pbWiederg->value(), window_->pbWiederg->maximum());
  EXPECT_EQ(window_->SoundBytesPlayed(), 0u);  // fast mode plays no sound
  window_->btSchnVorl->click();
  EXPECT_EQ(window_->btSchnVorl->BorderColor(), kSilver);

  // Stop ends a play after the picture being shown.
  window_->btPlay->click();
  window_->btStop->click();
  ASSERT_TRUE(WaitUntil([&] { return !window_->Playing(); }, 20s));
  // Play starts from the first frame, so a stop right after it leaves frame 0 shown.
  EXPECT_EQ(window_->CurrentIndex(), 0);
  EXPECT_TRUE(ShowsFrame(0));
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(PlaybackWindowTest, OneFramePlaysOnceAndOtherNamesLoadNothing) {
  const fs::path single = folder_.Path() / "one.doda";
  {
    TQepAufz recorder;
    recorder.SetFileName(single);
    recorder.SourceImage = TestPicture(640, 480, 9);
    recorder.RecordFrame();
    recorder.SaveToFile();
  }
  Load(file_);
  // A copy under another extension is not loaded, and the store keeps its five frames and its
  // times.
  fs::copy_file(file_, folder_.Path() / "copy.bin");
  Load(folder_.Path() / "copy.bin");
  EXPECT_EQ(window_->Store().Frames.size(), 5u);  // nothing loaded: the store as it was
  EXPECT_EQ(window_->lbBeginn->text().toStdString(), "13.12.2026 11:00:00");
  Load(single);
  ASSERT_EQ(window_->Store().Frames.size(), 1u);
  // A one-frame recording plays once and stays at index 0, and stepping forward does nothing.
  window_->btPlay->click();
  ASSERT_TRUE(WaitUntil([&] { return !window_->Playing(); }, 10s));
  EXPECT_EQ(window_->CurrentIndex(), 0);
  window_->btBildVorl->click();
  EXPECT_EQ(window_->CurrentIndex(), 0);
}

TEST_F(PlaybackWindowTest, DamagedFilesSayWhatIsWrongAndPlayWhatIsLeft) {
  std::ifstream in(file_, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  const auto write = [&](const char* name, std::vector<char> content) {
    const fs::path path = folder_.Path() / name;
    std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
    return path;
  };

  std::vector<char> wrongVersion = bytes;
  // Zeroing the first byte changes the version number, so nothing is loaded and one box says so.
  wrongVersion[0] = 0;
  Load(write("version.doda", wrongVersion));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "DODA fiel version is invalid.\r\nLoading process interrupted.");
  EXPECT_TRUE(window_->Store().Frames.empty());

  boxes_.Clear();
  // Cutting 100 bytes off the end breaks frame 5; the box names that frame, and the first four
  // frames stay playable.
  std::vector<char> cut(bytes.begin(), bytes.end() - 100);
  Load(write("cut.doda", cut));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text.rfind("The DODA file is damaged.", 0), 0u) << boxes_.Calls()[0].text;
  EXPECT_NE(boxes_.Calls()[0].text.find("frame 5"), std::string::npos) << boxes_.Calls()[0].text;
  EXPECT_EQ(window_->Store().Frames.size(), 4u);
  EXPECT_TRUE(ShowsFrame(0));

  // A picture whose zlib stream is broken is skipped, once said; the differences after it
  // wait for the next whole picture.
  boxes_.Clear();
  Load(file_);
  // The zlib stream of frame 1 is damaged in memory after loading, so the file itself stays
  // intact.
  window_->Store().Frames[1]->ImageData.Data()[3] ^= 0x5A;
  window_->btSchnVorl->click();
  window_->btPlay->click();
  ASSERT_TRUE(WaitUntil([&] { return !window_->Playing(); }, 20s));
  EXPECT_EQ(window_->CurrentIndex(), 4);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text.rfind("Picture 2 of the recording is damaged and is skipped.", 0), 0u);
  bool wholeAfterDamage = false;
  // Whether any of frames 2 to 4 is whole decides which picture must be on view at the end.
  for (int k = 2; k < 5; ++k) wholeAfterDamage |= window_->Store().Frames[std::size_t(k)]->Kind == kFrameWhole;
  // Never a difference applied to the wrong picture: either the view caught up at a whole
  // picture, or it still shows the last good one.
  EXPECT_TRUE(wholeAfterDamage ? ShowsFrame(4) : ShowsFrame(0));
}

}  // namespace
}  // namespace qep::test
