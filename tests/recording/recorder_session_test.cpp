// A session recorded with sound, then played back. Display A is the partner's desktop with
// a known picture and the partner's qepconsole (--join) presenting it; display B is the
// operator's, with the console in this process viewing A. A private PulseAudio server
// gives the console a microphone that hears a 1 kHz tone and a null sink to play into.
// The console records five seconds with sound through btQepRec; the file has about five
// pictures that equal A after the 8-bit reduction and a sound whose energy is at 1 kHz;
// the playback window plays it into the null sink, where the tone is heard again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>

#include <fstream>

#include "console_fixture.h"
#include "platform/settings_store.h"
#include "platform/x11/x11_screen_capture.h"
#include "pulse_server.h"
#include "recording/gsm_codec.h"
#include "recording/qep_aufz.h"
#include "recording_test_support.h"
#include "session/session_status.h"
#include "ui/fm_aufz_qep_rec_wiederg.h"
#include "ui/fm_main.h"
#include "ui/live_session.h"
#include "ui/qep_rec_control.h"
// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>

namespace qep::test {
namespace {

namespace fs = std::filesystem;
// Display A's size in pixels; A is captured over exactly this rectangle, and the viewer picture in
// the first test is also reduced from 800 by 600.
constexpr int kAW = 800, kAH = 600;
// The partner's own window on A changes a little while it runs (its status, its activity
// mark): pictures taken at different moments may differ there, and nowhere else.
constexpr double kTolerance = 0.02;

// The file's bytes are read as native-order 16-bit samples, and an odd last byte is dropped
// because the count rounds down (16001 bytes give 8000 samples); a file that cannot be opened
// gives an empty vector.
std::vector<std::int16_t> ReadPcm(const fs::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

// The share of pixels whose colours differ.
double DifferentShare(const StripImage& a, const StripImage& b) {
  // Pixels are compared over a's width and height, so b must be at least that large; the count
  // over a's area gives a share from 0 to 1, e.g. 2 differing pixels of 100 give 0.02, which is
  // not below kTolerance.
  int wrong = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) wrong += a.PixelRgb(x, y) != b.PixelRgb(x, y);
  }
  return double(wrong) / (double(a.Width()) * a.Height());
}

// The audio server and both desktops are started once per suite in static members. Each test gets
// fresh settings, runtime and file folders, its own connection to A with the painted picture, and
// its own console window and partner process.
class RecorderSessionTest : public ::testing::Test {
 protected:
  // A PulseServer that fails to start does not stop the suite: its message is kept, the desktops
  // are still made, and SetUp then skips every test.
  static void SetUpTestSuite() {
    try {
      pulse_ = std::make_unique<PulseServer>();
    } catch (const std::exception& failure) {
      pulseFailure_ = failure.what();
    }
    desktops_ = std::make_unique<TwoDesktops>(kAW, kAH, 1024, 768);
  }
  // Released in the reverse order of creation: the desktops go before the audio server.
  static void TearDownTestSuite() {
    desktops_.reset();
    pulse_.reset();
  }

  void SetUp() override {
    if (!pulse_) GTEST_SKIP() << "no audio server could start here: " << pulseFailure_;
    // The console's settings go to this test's own folder, and TearDown resets the directory to
    // empty.
    SetSettingsDirectory(settings_.Path());
    ::setenv("QEP_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    // A fresh program file with no customisation block is written for each test and passed to the
    // console as ProgramFile.
    plainProgram_ = files_.Path() / "qepconsole-plain";
    std::ofstream(plainProgram_) << "a console program file without a customisation block";
    a_ = XOpenDisplay(desktops_->A().Display().c_str());
    ASSERT_NE(a_, nullptr);
    // A's known picture is a blue root background with two coloured panes; the XSync at the end
    // makes the X server draw them before any capture is compared with A.
    XSetWindowBackground(a_, DefaultRootWindow(a_), 0x3060A0);
    XClearWindow(a_, DefaultRootWindow(a_));
    Pane(0xE0C020, 40, 60, 300, 180);
    Pane(0xC03030, 500, 380, 200, 150);
    XSync(a_, False);
  }
  void TearDown() override {
    // The window and the partner go before A's connection closes; closing the connection also
    // removes the panes that belong to it.
    window_.reset();
    partner_.reset();
    if (a_) XCloseDisplay(a_);
    SetSettingsDirectory({});
  }

  // override_redirect keeps a window manager from moving or decorating the pane, so it appears
  // exactly at x, y with size w by h and no border.
  void Pane(unsigned long colour, int x, int y, int w, int h) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = colour;
    attrs.override_redirect = True;
    const Window pane = XCreateWindow(a_, DefaultRootWindow(a_), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attrs);
    XMapWindow(a_, pane);
  }

  StripImage DisplayAReduced() { return DisplayReduced(desktops_->A().Display(), kAW, kAH); }
  // Takes the top-left width by height of the display, masks each 32-bit pixel to 0xRRGGBB, and
  // reduces the result to the recording's size in 8 bits, so it compares like a recorded frame.
  // Each row starts frame.stride bytes after the last one, because a captured row may be longer
  // than width pixels.
  static StripImage DisplayReduced(const std::string& display, int width, int height) {
    auto capture = MakeX11ScreenCapture({display, false});
    const FrameView frame = capture->Capture({0, 0, width, height});
    XrgbPicture picture;
    picture.Width = frame.width;
    picture.Height = frame.height;
    for (int y = 0; y < frame.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(frame.pixels) +
                                                               std::size_t(y) * frame.stride);
      for (int x = 0; x < frame.width; ++x) picture.Pixels.push_back(row[x] & 0xFFFFFF);
    }
    return ReduceTo8Bit(picture, kRecordingWidth, kRecordingHeight);
  }

  // Waits until start-up ends and btIpPortSrv is enabled, chooses the mode, starts, and waits for
  // kSessionWaiting. It then starts the partner on A with this session's join code and waits up to
  // 30 s for kSessionLive. Failures are only EXPECTed, so each caller ASSERTs the state itself.
  TFmMain& OpenLiveSession(const RelayServer& relay, int mode = kModeSupport) {
    ConsoleOptions options;
    options.ProgramFile = plainProgram_;
    // German locale; the tooltips checked in the first test are the German texts.
    options.LocaleCode = "DEU";
    options.Timings = SessionTimings::Quick();
    options.WatchScrollLock = false;
    options.Server = "127.0.0.1";
    options.Port = relay.HttpPortText();
    options.FastPort = std::to_string(FreePort());
    window_ = std::make_unique<TFmMain>(std::move(options));
    live_ = TLiveSession::Attach(*window_);
    window_->show();
    TFmMain& window = *window_;
    EXPECT_TRUE(WaitUntil(
        [&] { return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled(); }));
    window.rbtnsSitzmodus(mode);
    window.rbtnStartClick();
    EXPECT_TRUE(WaitUntil(
        [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); }));
    // The partner gets its own settings folder, runtime folder and fast port, so it shares no
    // files or ports with the console in this process.
    partner_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{QEPCONSOLE_PATH, "--join", JoinCodeOf(window.Session().SessionNumber()), "--name",
                                 "Kunde", "--server", "127.0.0.1", "--port", relay.HttpPortText(), "--fast-port",
                                 std::to_string(FreePort()), "--quick-waits", "--settings-dir",
                                 (partnerFiles_.Path() / "settings").string()},
        Environment{{"DISPLAY", desktops_->A().Display()},
                    {"QT_QPA_PLATFORM", "xcb"},
                    {"QEP_RUNTIME_DIR", partnerRuntime_.Path().string()},
                    {"LANG", "de_DE.UTF-8"}});
    EXPECT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 30s));
    return window;
  }

  // Static because SetUpTestSuite fills them once for all tests; pulseFailure_ holds the reason
  // that SetUp gives when it skips.
  static std::unique_ptr<PulseServer> pulse_;
  static std::string pulseFailure_;
  static std::unique_ptr<TwoDesktops> desktops_;
  TempFolder settings_, runtime_, files_, partnerFiles_, partnerRuntime_, recordings_{"qep-recordings"};
  fs::path plainProgram_;
  MessageBoxRecorder boxes_;
  // The connection to A that owns the painted panes; it is null until SetUp opens it.
  Display* a_ = nullptr;
  std::unique_ptr<ChildProcess> partner_;
  std::unique_ptr<TFmMain> window_;
  // Not owned here; OpenLiveSession sets it when it attaches to window_.
  TLiveSession* live_ = nullptr;
};

// The static members need these out-of-class definitions.
std::unique_ptr<PulseServer> RecorderSessionTest::pulse_;
std::string RecorderSessionTest::pulseFailure_;
std::unique_ptr<TwoDesktops> RecorderSessionTest::desktops_;

TEST_F(RecorderSessionTest, RecordsFiveSecondsWithSoundAndPlaysThemBack) {
  // The operator name has a backslash; the file name checked below has a hyphen in its place.
  RelayServer relay({"Anna\\Berger"});
  TFmMain& window = OpenLiveSession(relay);
  ASSERT_EQ(window.Session().SessionState(), kSessionLive);
  // The viewer shows A (with the partner's own window on it) before the recording starts.
  const auto viewerPicture = [&] {
    XrgbPicture shown;
    const QImage viewer = live_->View()->ViewerBitmap().convertToFormat(QImage::Format_RGB32);
    shown.Width = viewer.width();
    shown.Height = viewer.height();
    for (int y = 0; y < viewer.height(); ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(viewer.constScanLine(y));
      for (int x = 0; x < viewer.width(); ++x) shown.Pixels.push_back(row[x] & 0xFFFFFF);
    }
    return shown;
  };
  // The viewer and A both pass through ReduceTo8Bit before they are compared; the wait of up to 30
  // s lets the first full picture arrive.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const XrgbPicture shown = viewerPicture();
        return !shown.Empty() && DifferentShare(ReduceTo8Bit(shown, 800, 600), DisplayAReduced()) < kTolerance;
      },
      30s));

  TQepRecControl* control = window.RecordingControl();
  ASSERT_NE(control, nullptr);
  // Set before the recording starts, so the file is written to this test's temporary folder.
  control->SetFolder(recordings_.Path());
  // Sound is switched on before btQepRec is clicked, so the recording takes sound from the start.
  window.findChild<QAction*>("meitAufzTonEin")->trigger();
  auto* button = window.findChild<QAbstractButton*>("btQepRec");
  button->click();
  ASSERT_TRUE(control->Recording());
  EXPECT_TRUE(control->SoundRunning()) << "the microphone of the test's sound server did not start";
  EXPECT_EQ(button->toolTip().toStdString(), "Aufzeichnung läuft...");
  // Four pictures while running plus the one taken on stop give the 5 frames that are the lower
  // bound below.
  ASSERT_TRUE(WaitUntil([&] { return control->Recorder()->FrameCount >= 4; }, 30s));
  button->click();  // the stop records one last picture
  ASSERT_FALSE(control->Recording());
  EXPECT_EQ(button->toolTip().toStdString(), "Aufzeichnung einschalten");
  EXPECT_TRUE(window.NoticeVisible());

  const fs::path file = control->LastFile();
  ASSERT_TRUE(fs::exists(file));
  const std::string name = file.filename().string();
  // An rfind at position 0 that returns 0 means the name begins with this prefix.
  EXPECT_EQ(name.rfind("Sitzungsaufzeichung Anna-Berger Operation ", 0), 0u) << name;
  // The date and time fill the same number of characters as the pattern, so only the overall
  // length is checked.
  EXPECT_EQ(name.size(), std::string("Sitzungsaufzeichung Anna-Berger Operation dd.mm.yy-hh.mm.ss.doda").size());

  const StripImage expected = DisplayAReduced();
  TQepAufz store;
  store.SetFileName(file);
  ASSERT_TRUE(store.LoadFromFile()) << store.LoadDetail();
  EXPECT_GE(store.Frames.size(), 5u);
  EXPECT_LE(store.Frames.size(), 12u);
  std::unique_ptr<StripImage> shown;
  std::vector<std::uint8_t> sound;
  // FrameBitmap builds frame k on the previous picture (null for frame 0), so frames are decoded
  // in order and each result becomes the base of the next. Each frame's sound is appended in the
  // same order.
  for (int k = 0; k < int(store.Frames.size()); ++k) {
    std::unique_ptr<StripImage> next = store.FrameBitmap(k, shown.get());
    ASSERT_NE(next, nullptr);
    EXPECT_LT(DifferentShare(*next, expected), kTolerance) << "frame " << k;
    shown = std::move(next);
    const auto bytes = store.Frames[std::size_t(k)]->AudioData.Bytes();
    sound.insert(sound.end(), bytes.begin(), bytes.end());
  }
  // The joined sound must be whole GSM blocks with no partial block.
  EXPECT_EQ(sound.size() % kGsmBlockBytes, 0u);
  // At 1625 bytes a second this is 3250 bytes (50 blocks), or 16000 samples, well past the 800
  // skipped below.
  ASSERT_GE(sound.size(), 2u * kGsmBytesPerSecond) << "less than two seconds of sound were recorded";
  GsmDecoder decoder;
  const std::vector<std::int16_t> pcm = decoder.Decode(sound);
  // The first 800 samples, 0.1 s at 8000 Hz, are left out while the decoder settles.
  const std::span<const std::int16_t> settled(pcm.begin() + 800, pcm.end());
  EXPECT_GT(PowerAt(settled, 1000), 50 * PowerAt(settled, 600));
  EXPECT_GT(PowerAt(settled, 1000), 50 * PowerAt(settled, 1700));

  // Played back into the null sink, the tone is heard again.
  const fs::path heard = files_.Path() / "heard.raw";
  // The sink is recorded before playback starts, so no part of the tone is missed.
  std::unique_ptr<ChildProcess> listener = pulse_->RecordSinkTo(heard);
  TFmAufzQepRecWiederg playback(&window);
  // Gives the file name directly, so no file dialog is opened.
  playback.ChooseFile = [&] { return QString::fromStdString(file.string()); };
  playback.show();
  playback.btDatLaden->click();
  ASSERT_EQ(int(playback.Store().Frames.size()), int(store.Frames.size()));
  // Play is clicked only after loading has finished.
  ASSERT_TRUE(WaitUntil([&] { return !playback.Busy(); }, 10s));
  playback.btPlay->click();
  ASSERT_TRUE(playback.Playing());
  ASSERT_TRUE(WaitUntil([&] { return !playback.Playing(); }, 60s));
  EXPECT_GT(playback.SoundBytesPlayed(), 0u);
  // Waits until the recording of the sink holds more than 8000 * 2 * 2 = 32000 bytes.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(heard) && fs::file_size(heard) > 8000 * 2 * 2; }, 20s));
  LetTimePass(500ms);  // the sink plays out what is queued
  // Resetting the listener ends its recording, so that ReadPcm sees the complete file.
  listener.reset();
  const std::vector<std::int16_t> played = ReadPcm(heard);
  ASSERT_GT(played.size(), 8000u);
  EXPECT_GT(PowerAt(played, 1000), 20 * PowerAt(played, 600));
  EXPECT_GT(PeakLevelOf(played), 2000);
  // The last picture the playback shows matches the last frame decoded above byte for byte.
  EXPECT_TRUE(std::ranges::equal(playback.Shown()->Bmp(), shown->Bmp()));
}

// While presenting, the recorder records this desktop's screen (the scanner's capture).
TEST_F(RecorderSessionTest, PresentingRecordsTheOwnScreen) {
  // A name with a space keeps the space in the file name.
  RelayServer relay({"Anna Berger"});
  TFmMain& window = OpenLiveSession(relay, kModePresent);
  ASSERT_EQ(window.Session().SessionState(), kSessionLive);
  ASSERT_TRUE(window.Session().Presenting());
  TQepRecControl* control = window.RecordingControl();
  control->SetFolder(recordings_.Path());
  // Waits until the scanner exists and holds a full screen, so the recording has a picture to
  // take.
  ASSERT_TRUE(WaitUntil([&] { return live_->Channels()->Scanner() && !live_->Channels()->Scanner()->CopyFullScreen().Empty(); }, 30s));
  window.findChild<QAbstractButton*>("btQepRec")->click();
  ASSERT_TRUE(WaitUntil([&] { return control->Recorder()->FrameCount >= 2; }, 30s));
  // Ending the session stops the recording first and writes it.
  window.Session().EndSession();
  // Checked straight after EndSession with no wait, so ending the session must have stopped the
  // recording already.
  EXPECT_FALSE(control->Recording());
  EXPECT_TRUE(window.NoticeVisible());
  const std::string name = control->LastFile().filename().string();
  EXPECT_EQ(name.rfind("Sitzungsaufzeichung Anna Berger Präsentation ", 0), 0u) << name;

  // The scanner keeps the screen in 256 colours; the recording is that picture scaled.
  const StripImage own = live_->Channels()->Scanner()->CopyFullScreen();
  const StripImage expected = ReduceTo8Bit(XrgbFromStrip(own), kRecordingWidth, kRecordingHeight);
  TQepAufz store;
  store.SetFileName(control->LastFile());
  ASSERT_TRUE(store.LoadFromFile()) << store.LoadDetail();
  TFrameSequence pictures(store);
  const StripImage* last = nullptr;
  // Going through every index leaves last at the final frame's picture.
  for (int k = 0; k < int(store.Frames.size()); ++k) last = pictures.Picture(k);
  ASSERT_NE(last, nullptr);
  EXPECT_LT(DifferentShare(*last, expected), kTolerance);
  // A looser check against B's real screen, which differs from the scanner's 256-colour copy.
  EXPECT_LT(DifferentShare(*last, DisplayReduced(desktops_->B().Display(), 1024, 768)), 0.1)
      << "the recording is not this desktop's screen";
}

}  // namespace
}  // namespace qep::test
