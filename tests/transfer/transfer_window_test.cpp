// The transfer window, the clipboard list and the main window's transfer control on the
// offscreen platform: progress events as the window shows them, the activity mark, the
// message of an upload without files, and whole transfers between two controls through
// the real qepserver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "crypto/crypt_rijndael.h"
#include "qt_wait.h"
#include "transfer/cl_dat_zw_ablage.h"
#include "transfer_relay.h"
#include "transfer_test_support.h"
#include "ui/file_transfer_control.h"
#include "ui/fm_dat_trans_vis.h"
#include "wait.h"

namespace qep {
namespace {

namespace fs = std::filesystem;
using namespace qep::test;

// Builds one QApplication for the whole test process and returns at once if one already exists.
// The offscreen platform is chosen unless both DISPLAY and QEP_TEST_ON_DISPLAY are set, so the
// tests run without a screen by default.
void EnsureApplication() {
  if (QApplication::instance()) return;
  // The platform variable must be set before the QApplication is constructed, because Qt picks its
  // platform plugin during construction.
  if (std::getenv("DISPLAY") == nullptr || std::getenv("QEP_TEST_ON_DISPLAY") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  // argc and argv are static because QApplication keeps referring to them for as long as it lives.
  static int argc = 1;
  static char name[] = "transfer_tests";
  static char* argv[] = {name, nullptr};
  // The application is never deleted, so it outlives every test and every widget the tests create.
  static QApplication* application = new QApplication(argc, argv);  // lives to the end
  // Without this, closing the last window of one test would end the application's event loop for
  // the tests that follow.
  QApplication::setQuitOnLastWindowClosed(false);
  RunEventLoopWhileWaiting();
  (void)application;
}

class TransferWindowTest : public TransferTest {
 protected:
  // Runs once before the first test of the suite, so every widget built in a test has an
  // application. TransferControlTest inherits this setup.
  static void SetUpTestSuite() { EnsureApplication(); }
};

// The window as built, before any progress event: the fixed size, frameless and on-top flags,
// placeholder labels, a disabled close button, both indicators hidden, and the 50 ms timer not yet
// running.
TEST_F(TransferWindowTest, TheWindowStartsAsTheFormDescribesIt) {
  TFmDatTransVis window;
  EXPECT_EQ(window.objectName(), "FmDatTransVis");
  EXPECT_EQ(window.size(), QSize(242, 111));
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window.lbDatTransVisUeberschr->text(), "Dateiübertragung");
  EXPECT_EQ(window.lbDatTransStat->text(), "...");
  EXPECT_EQ(window.lbTeil->text(), "...");
  EXPECT_TRUE(window.lbTeil->alignment() & Qt::AlignRight);
  EXPECT_FALSE(window.rbtClose->isEnabled());
  EXPECT_TRUE(window.SymDatUbVerbUnterbr->isHidden());
  EXPECT_TRUE(window.ImgDatUbIndikator->isHidden());
  EXPECT_EQ(window.SymDatUbVerbUnterbr->toolTip(), "Verbindung ist unterbrochen");
  EXPECT_EQ(window.ImgDatUbIndikator->toolTip(), "Geschwindigkeitsoptimierung aktiv");
  EXPECT_EQ(window.ImgSicherh->size(), QSize(32, 32));
  EXPECT_EQ(window.shObenFenst09->height(), 50);  // 52 with the frame above it
  EXPECT_EQ(window.TimDatUbIndikator->interval(), 50);
  EXPECT_FALSE(window.TimDatUbIndikator->isActive());
  // The border panel covers the whole client rectangle of the window.
  EXPECT_EQ(window.rbpanFenstRand->geometry(), window.rect());
}

// Progress codes as the window shows them. 0 prepares, 1 starts with the part count as the bar
// maximum, and 2 reports one part by index. 4 reports a transport failure, 3 waits for
// confirmation, and -1 resets the status text.
TEST_F(TransferWindowTest, ProgressEventsChangeTheWindowAsAnUploadGoes) {
  TFmDatTransVis window;
  window.show();
  window.FileTransferProgress(0, 0);
  EXPECT_EQ(window.lbDatTransStat->text(), "Dateiübertragung wird vorbereitet...");
  EXPECT_EQ(window.adprgDatTrans->value(), 0);
  // Code 1 sets the bar maximum to 5, starts the indicator timer and shows the activity mark.
  window.FileTransferProgress(1, 5);
  EXPECT_EQ(window.lbDatTransStat->text(), "Dateiübertragung wird gestartet");
  EXPECT_EQ(window.adprgDatTrans->maximum(), 5);
  EXPECT_TRUE(window.TimDatUbIndikator->isActive());
  EXPECT_TRUE(window.ImgDatUbIndikator->isVisible());
  for (int i = 0; i < 5; ++i) {
    window.FileTransferProgress(2, i);
    // The part label shows the last index, then the current index. With 5 parts the last index is
    // 4, so part 2 reads "4/2".
    EXPECT_EQ(window.lbTeil->text(), QString("4/%1").arg(i));
    EXPECT_EQ(window.adprgDatTrans->value(), i);
  }
  EXPECT_EQ(window.lbDatTransStat->text(), "Dateiübertragung aktiv");
  // A transport failure shows the interrupted symbol; the next part sent hides it.
  window.FileTransferProgress(4, 0);
  EXPECT_TRUE(window.SymDatUbVerbUnterbr->isVisible());
  window.FileTransferProgress(2, 4);
  EXPECT_FALSE(window.SymDatUbVerbUnterbr->isVisible());
  // Code 3 fills the bar to its maximum of 5, stops the timer and hides the mark, whatever index
  // the last part had.
  window.FileTransferProgress(3, 0);
  EXPECT_EQ(window.lbDatTransStat->text(), "Warte auf Bestätigung...");
  EXPECT_EQ(window.adprgDatTrans->value(), 5);
  EXPECT_FALSE(window.TimDatUbIndikator->isActive());
  EXPECT_FALSE(window.ImgDatUbIndikator->isVisible());
  // Code -1 puts back the placeholder status text.
  window.FileTransferProgress(-1, 0);
  EXPECT_EQ(window.lbDatTransStat->text(), "...");
}

TEST_F(TransferWindowTest, OnePartReadsZeroOfZeroAndEnglishTextsFollowTheLanguage) {
  // The language is set before the window is built, because the heading is checked straight after
  // construction.
  LanguageStore()->SetLanguage("EN");
  TFmDatTransVis window;
  EXPECT_EQ(window.lbDatTransVisUeberschr->text(), "File Transfer");
  window.FileTransferProgress(0, 0);
  EXPECT_EQ(window.lbDatTransStat->text(), "File Transfer is prepared...");
  // A single part gives a maximum of 1, so the last index is 0 and part 0 reads "0/0".
  window.FileTransferProgress(1, 1);
  window.FileTransferProgress(2, 0);
  EXPECT_EQ(window.lbTeil->text(), "0/0");
  EXPECT_EQ(window.lbDatTransStat->text(), "File Transfer in progress");
  window.FileTransferProgress(3, 0);
  EXPECT_EQ(window.lbDatTransStat->text(), "waiting for confirmation...");
}

TEST_F(TransferWindowTest, TheActivityMarkMovesByFourAndJumpsBackPastTheRightEdge) {
  TFmDatTransVis window;
  // Code 1 starts the timer. The ticks below are driven by calling the timer slot directly, so
  // positions do not depend on the 50 ms interval.
  window.FileTransferProgress(1, 3);
  std::vector<int> lefts;
  // 60 ticks are enough to see the wrap: 12 is 8 + 4 after one tick, and 220 is 8 + 4 × 53, so the
  // jump back to 8 comes at index 53.
  for (int i = 0; i < 60; ++i) {
    window.TimDatUbIndikatorTimer();
    lefts.push_back(window.ImgDatUbIndikator->x());
  }
  EXPECT_EQ(lefts[0], 12);
  EXPECT_EQ(lefts[1], 16);
  // 8 + 4k passes 222 at 224, which goes back to 8.
  const auto top = std::max_element(lefts.begin(), lefts.end());
  EXPECT_EQ(*top, 220);
  EXPECT_EQ(*(top + 1), 8);
  // Calling the timer slot by hand does not stop the timer.
  EXPECT_TRUE(window.TimDatUbIndikator->isActive());
}

TEST_F(TransferWindowTest, TheClipboardListHoldsCopiedFilesAndIgnoresText) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The space in the name checks that the URL is turned back into a plain local path, not a
  // percent-encoded one.
  const fs::path a = WriteFile("one file.txt", "1");
  const fs::path b = WriteFile("two.txt", "2");
  // The clipboard takes ownership of the QMimeData given to setMimeData, so it is not deleted
  // here.
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(a.string())),
                 QUrl::fromLocalFile(QString::fromStdString(b.string()))});
  clipboard->setMimeData(data);
  TClDatZwAblage list;
  list.ReadClipboardFiles();
  // The files are listed in the order of the clipboard's URLs.
  EXPECT_EQ(list.FileList, (std::vector<std::string>{a.string(), b.string()}));
  // Reading leaves the clipboard as it was.
  EXPECT_EQ(clipboard->mimeData()->urls().size(), 2);

  clipboard->setText("just text");
  TClDatZwAblage text;
  // The list is filled in advance to show that a text-only clipboard leaves it untouched rather
  // than clearing it.
  text.FileList = {"kept"};
  text.ReadClipboardFiles();
  EXPECT_EQ(text.FileList, std::vector<std::string>{"kept"});
}

// Two consoles' transfer controls, each on its own main window stand-in, on one room of
// the real qepserver.
class TransferControlTest : public TransferWindowTest {
 protected:
  // room_ is declared after relay_, so the relay is already running when the room is opened on it.
  // Reordering the fields would break this.
  TransferControlTest() : room_(OpenJoinedRoom(relay_)) {
    // Side 0 is the console and side 1 the partner. Each gets its own window, top panel and
    // transfer control.
    for (int side = 0; side < 2; ++side) {
      windows_[side] = std::make_unique<QWidget>();
      // The windows sit 400 pixels apart so they do not overlap.
      windows_[side]->setGeometry(100 + side * 400, 100, 360, 200);
      // The panel is a 30-pixel child strip at the top of the window. The transfer window is
      // placed just below it.
      panels_[side] = new QWidget(windows_[side].get());
      panels_[side]->setGeometry(0, 0, 360, 30);
      windows_[side]->show();
      const std::string id = side == 0 ? room_.console : room_.partner;
      // Each call of the lambda builds a fresh session aimed at the relay's HTTP port with this
      // side's id. PartnerSide is true only for side 1. The lambda captures this, so controls_ is
      // declared after relay_ and is destroyed before it.
      controls_[side] = std::make_unique<TFileTransferControl>(*windows_[side], panels_[side], [this, id, side] {
        TransferSession s;
        s.Endpoint = RelayAt("127.0.0.1", relay_.HttpPortText());
        s.Endpoint.SessionId = id;
        s.PartnerSide = side == 1;
        return s;
      });
      TFileTransferControl& c = *controls_[side];
      // Each side has its own desktop folder under the test folder. Received files land in a
      // subfolder of it (see Received).
      const fs::path desktop = Folder() / ("desktop" + std::to_string(side));
      c.DesktopFolder = [desktop] { return desktop.string(); };
      // Folder opening and the file button state are recorded per side, in call order, instead of
      // acting on the desktop.
      c.OpenFolder = [this, side](const std::string& f) { opened_[side].push_back(f); };
      c.CanOpenFolder = [] { return true; };  // a desktop that opens folders
      c.SetFileButtonEnabled = [this, side](bool on) { buttonEnabled_[side].push_back(on); };
      c.IsBorderless = [this, side] { return borderless_[side]; };
      // Leaving full screen clears the borderless state, so each switch can be counted.
      c.SwitchToWindowMode = [this, side] {
        borderless_[side] = false;
        ++windowModeSwitches_[side];
      };
      c.DownloadEnded = [this, side] { ++downloadsEnded_[side]; };
      // Short poll pauses keep the whole transfers quick enough for the test timeouts.
      c.Timings.PartPollPause = std::chrono::milliseconds(2);
      c.Timings.CompletionPollPause = std::chrono::milliseconds(20);
    }
  }

  fs::path Received(int side) const {
    return Folder() / ("desktop" + std::to_string(side)) / "DAVARIDAZ Empfangene Dateien";
  }
  // Reads this side's status from the relay, decrypts it and checks that character 5 is '0'.
  // Answers of five characters or fewer count as not set, which also guards the indexing.
  bool FileFlagZero(int side) {
    const std::string id = side == 0 ? room_.console : room_.partner;
    const std::string status = DecryptFromHex(relay_.Get("/" + id + "/32/CO/"));
    return status.size() > 5 && status[5] == '0';
  }

  TransferRelay relay_;
  JoinedRoom room_;
  std::unique_ptr<QWidget> windows_[2];
  QWidget* panels_[2] = {nullptr, nullptr};
  // Fields are destroyed in reverse order, so the controls go before the windows they refer to and
  // before the relay. Each panel is owned by its window as a Qt child.
  std::unique_ptr<TFileTransferControl> controls_[2];
  std::vector<std::string> opened_[2];
  std::vector<bool> buttonEnabled_[2];
  bool borderless_[2] = {false, false};
  int windowModeSwitches_[2] = {0, 0};
  int downloadsEnded_[2] = {0, 0};
};

TEST_F(TransferControlTest, AnUploadWithoutFilesSaysSoAndLeavesFullScreenFirst) {
  // The console starts borderless, so the empty upload must first switch it to window mode.
  borderless_[0] = true;
  // The clipboard is replaced by an empty file list.
  controls_[0]->ClipboardFiles = [] { return std::vector<std::string>{}; };
  controls_[0]->StartUpload();
  // With nothing to send, no upload starts and no transfer window is created. Exactly one warning
  // box is shown.
  EXPECT_FALSE(controls_[0]->UploadRunning());
  EXPECT_EQ(controls_[0]->TransferWindow(), nullptr);
  EXPECT_EQ(windowModeSwitches_[0], 1);
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].caption, "Hinweis");
  EXPECT_EQ(calls[0].text,
            "Die Datenübetragung konnte nicht gestartet werden.\r\n\r\nTechnische Information:\r\n"
            "[Es wurden keine Dateien zum Übertragen vorgemerkt.]");
  EXPECT_EQ(calls[0].icon, MessageBoxIcon::Warning);
}

TEST_F(TransferControlTest, ClipboardFilesTravelToThePartnerWithTheWindowShowingTheUpload) {
  // A file of 1,234,567 bytes, plus a short one, makes the transfer run over several parts.
  const fs::path a = WriteFile("report.bin", std::string(1'234'567, 'r'));
  const fs::path b = WriteFile("readme.txt", "read me");
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(a.string())),
                 QUrl::fromLocalFile(QString::fromStdString(b.string()))});
  QGuiApplication::clipboard()->setMimeData(data);

  // The receiver starts borderless. The arrival notice takes it to window mode once (checked at
  // the end).
  borderless_[1] = true;
  boxes_.SetAnswer(MessageBoxAnswer::Yes);  // the receiver wants the folder opened
  controls_[0]->StartUpload();
  ASSERT_TRUE(controls_[0]->UploadRunning());
  TFmDatTransVis* window = controls_[0]->TransferWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  // The window's top-left is one pixel below the panel in global coordinates. The panel is 30
  // high, so the mapped point is (0, 31).
  EXPECT_EQ(window->pos(), panels_[0]->mapToGlobal(QPoint(0, panels_[0]->height() + 1)));
  // The file button is disabled once when the upload starts.
  EXPECT_EQ(buttonEnabled_[0], std::vector<bool>{false});
  controls_[0]->StartUpload();  // a second press while it runs does nothing
  EXPECT_EQ(controls_[0]->TransferWindow(), window);

  // The partner's loop sees the file flag and starts the download.
  ASSERT_TRUE(WaitUntil([&] { return FileFlagZero(1); }, std::chrono::milliseconds(10000)));
  // The test starts the download itself once the flag is seen. The repeated call checks that a
  // running download is not started twice.
  controls_[1]->StartDownload();
  controls_[1]->StartDownload();  // a second flag while it runs starts nothing
  // Both ends must finish. The upload ends only after the partner's download completes.
  ASSERT_TRUE(WaitUntil([&] { return !controls_[0]->UploadRunning() && !controls_[1]->DownloadRunning(); },
                        std::chrono::milliseconds(60000)));
  EXPECT_EQ(controls_[0]->TransferWindow(), nullptr);
  // Each side disabled its button once and re-enabled it once.
  EXPECT_EQ(buttonEnabled_[0], (std::vector<bool>{false, true}));
  EXPECT_EQ(buttonEnabled_[1], (std::vector<bool>{false, true}));
  EXPECT_EQ(downloadsEnded_[1], 1);
  EXPECT_EQ(windowModeSwitches_[1], 1);
  // The folder may be opened after the download has already ended, so this is awaited separately.
  ASSERT_TRUE(WaitUntil([&] { return !opened_[1].empty(); }, std::chrono::milliseconds(5000)));
  EXPECT_EQ(opened_[1], std::vector<std::string>{Received(1).string()});
  EXPECT_EQ(ReadFile(Received(1) / "report.bin"), std::string(1'234'567, 'r'));
  EXPECT_EQ(ReadFile(Received(1) / "readme.txt"), "read me");
  // The notice that said where the files are, and offered to open the folder.
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Die Dateien Ihres Partners sind angekommen.\r\n\r\nSie liegen im Ordner:\r\n" +
                               Received(1).string() + "\r\n\r\nSoll der Ordner jetzt geöffnet werden?");
  // The notice offers Yes and No; the Yes answer set above is what opened the folder.
  EXPECT_EQ(calls[0].buttons, MessageBoxButtons::YesNo);
}

// The partner never downloads, so the upload ends with a readiness failure. The box must still
// appear on the test's thread, which is the one that created the QApplication.
TEST_F(TransferControlTest, ATransfersBoxIsShownOnTheUiThread) {
  std::thread::id shownOn;
  std::string text;
  // The previous interceptor is restored before the assertions. An early return would otherwise
  // leave installed a lambda that refers to this test's locals.
  const MessageBoxInterceptor previous = SetMessageBoxInterceptor([&](const MessageBoxCall& call) {
    shownOn = std::this_thread::get_id();
    text = call.text;
    return MessageBoxAnswer::Ok;
  });
  const fs::path a = WriteFile("nobody-reads.txt", "x");
  controls_[0]->ClipboardFiles = [a] { return std::vector<std::string>{a.string()}; };
  // A short readiness pause makes the missing partner fail quickly.
  controls_[0]->Timings.ReadinessPause = std::chrono::milliseconds(2);
  controls_[0]->StartUpload();
  const bool ended = WaitUntil([&] { return !controls_[0]->UploadRunning(); }, std::chrono::milliseconds(20000));
  SetMessageBoxInterceptor(previous);
  ASSERT_TRUE(ended);
  EXPECT_EQ(shownOn, std::this_thread::get_id());
  EXPECT_NE(text.find("Empfangsbereitschaft"), std::string::npos) << text;
}

TEST_F(TransferControlTest, TheConsoleAsksThePartnerForFiles) {
  // The request only changes the partner's relay status; no transfer control on the partner side
  // is involved.
  controls_[0]->RequestFilesFromPartner();
  // The request goes on a relay worker: the partner's status shows it shortly.
  std::string status;
  QElapsedTimer clock;
  clock.start();
  do {
    status = DecryptFromHex(relay_.Get("/" + room_.partner + "/32/CO/"));
  } while ((status.size() <= 5 || status[5] != '2') && clock.elapsed() < 5000);
  ASSERT_GT(status.size(), 5u);
  EXPECT_EQ(status[5], '2');
}

TEST_F(TransferControlTest, DestroyingTheControlDuringATransferStopsItQuietly) {
  // At 300,000 bytes the upload is still running when the control is destroyed.
  const fs::path a = WriteFile("slow.bin", std::string(300'000, 's'));
  controls_[0]->ClipboardFiles = [a] { return std::vector<std::string>{a.string()}; };
  controls_[0]->StartUpload();
  ASSERT_TRUE(controls_[0]->UploadRunning());
  QElapsedTimer timer;
  timer.start();
  // Destroying the control must stop the running upload within 5 seconds and show no box.
  controls_[0].reset();
  EXPECT_LT(timer.elapsed(), 5000);
  LetTimePass(std::chrono::milliseconds(50));  // a box queued by the stop would show now
  EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
}  // namespace qep
