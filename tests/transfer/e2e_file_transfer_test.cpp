// File transfer between real processes on real X servers. Display A is the partner's
// desktop, with the partner's qepconsole (--join) and its home folder; display B is the
// operator's desktop, with the console in this process. Files are put on a display's
// clipboard with xclip as a file manager would (text/uri-list) and travel from the
// partner to the console (asked for with btDatVonRemHostTrans) and from the console to
// the partner (a real click on the file button); they arrive byte-identical, with their
// times, in the received-files folder on the other desktop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "console_fixture.h"
#include "platform/settings_store.h"
#include "platform/x11/x11_input.h"
#include "session/session_status.h"
#include "ui/file_transfer_control.h"
#include "ui/fm_main.h"
#include "xvfb_server.h"

namespace qep::test {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& content, long mtime) {
  std::ofstream(path, std::ios::binary) << content;
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

long Mtime(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? long(info.st_mtim.tv_sec) : -1;
}

std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// Puts the files on a display's clipboard as a file manager's copy does.
void PutFilesOnClipboard(const std::string& display, const std::vector<fs::path>& files) {
  std::string list;
  for (const fs::path& f : files) list += "file://" + f.string() + "\r\n";
  ASSERT_EQ(
      RunWithDisplay(display, {"/usr/bin/xclip", "-selection", "clipboard", "-t", "text/uri-list", "-i"}, &list),
      0);
}

class FileTransferE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { desktops_ = std::make_unique<TwoDesktops>(800, 600, 1024, 768); }
  static void TearDownTestSuite() { desktops_.reset(); }

  void SetUp() override {
    SetSettingsDirectory(settings_.Path());
    ::setenv("QEP_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    plainProgram_ = files_.Path() / "qepconsole-plain";
    std::ofstream(plainProgram_) << "a console program file without a customisation block";
  }
  void TearDown() override {
    window_.reset();
    partner_.reset();
    SetSettingsDirectory({});
  }

  TFmMain& OpenConsole(const RelayServer& relay) {
    ConsoleOptions options;
    options.ProgramFile = plainProgram_;
    options.LocaleCode = "DEU";
    options.Timings = SessionTimings::Quick();
    options.WatchScrollLock = false;
    options.Server = "127.0.0.1";
    options.Port = relay.HttpPortText();
    options.FastPort = std::to_string(FreePort());
    window_ = std::make_unique<TFmMain>(std::move(options));
    control_ = TFileTransferControl::Attach(*window_);
    const fs::path desktop = consoleHome_.Path() / "Desktop";
    control_->DesktopFolder = [desktop] { return desktop.string(); };
    control_->OpenFolder = [this](const std::string& folder) { consoleOpened_.push_back(folder); };
    // This desktop has no program that opens folders: the notice only says where they are.
    control_->CanOpenFolder = [] { return false; };
    window_->show();
    return *window_;
  }

  void StartPartner(const RelayServer& relay, const std::string& code) {
    partner_ = std::make_unique<ConsoleProcessOnDisplay>(relay, code, desktops_->A().Display(),
                                                         partnerHome_.Path(), partnerRuntime_.Path());
  }

  // The partner's qepconsole with its own home (its desktop, settings and received files).
  // Its desktop opens folders: an xdg-open first on its PATH notes what it was asked to
  // open in opened.txt.
  struct ConsoleProcessOnDisplay {
    static std::string PathWithOpener(const fs::path& home) {
      const fs::path bin = home / "bin";
      fs::create_directories(bin);
      std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << (home / "opened.txt").string() << "'\n";
      fs::permissions(bin / "xdg-open", fs::perms::owner_all);
      const char* path = std::getenv("PATH");
      return bin.string() + ":" + (path ? path : "/usr/bin:/bin");
    }
    ConsoleProcessOnDisplay(const RelayServer& relay, const std::string& code, const std::string& display,
                            const fs::path& home, const fs::path& runtime)
        : log(home / "events.log"),
          child({QEPCONSOLE_PATH, "--join", code, "--name", "Kunde", "--server", "127.0.0.1", "--port",
                 relay.HttpPortText(), "--fast-port", std::to_string(FreePort()), "--quick-waits",
                 "--settings-dir", (home / "settings").string(), "--download-dir", (home / "received").string()},
                {{"DISPLAY", display},
                 {"QT_QPA_PLATFORM", "xcb"},
                 {"HOME", home.string()},
                 {"XDG_CONFIG_HOME", (home / "config").string()},
                 {"QEP_EVENT_LOG", (home / "events.log").string()},
                 {"QEP_RUNTIME_DIR", runtime.string()},
                 {"PATH", PathWithOpener(home)},
                 {"LANG", "de_DE.UTF-8"}}) {}
    fs::path log;
    ChildProcess child;
  };

  fs::path ConsoleReceived() const { return consoleHome_.Path() / "Desktop" / "DAVARIDAZ Empfangene Dateien"; }
  // The partner was told where received files go (--download-dir).
  fs::path PartnerReceived() const { return partnerHome_.Path() / "received" / "DAVARIDAZ Empfangene Dateien"; }

  static std::unique_ptr<TwoDesktops> desktops_;
  TempFolder settings_, runtime_, files_, consoleHome_, partnerHome_, partnerRuntime_;
  fs::path plainProgram_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<ConsoleProcessOnDisplay> partner_;
  std::unique_ptr<TFmMain> window_;
  TFileTransferControl* control_ = nullptr;
  std::vector<std::string> consoleOpened_;
};

std::unique_ptr<TwoDesktops> FileTransferE2eTest::desktops_;

TEST_F(FileTransferE2eTest, FilesTravelBothWaysBetweenTheConsoleAndThePartner) {
  RelayServer relay({"Anna Berger"});
  TFmMain& window = OpenConsole(relay);
  ASSERT_TRUE(WaitUntil(
      [&] { return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled(); }));
  window.rbtnsSitzmodus(kModeSupport);
  window.rbtnStartClick();
  ASSERT_TRUE(WaitUntil(
      [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); }));
  StartPartner(relay, JoinCodeOf(window.Session().SessionNumber()));
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 20s));

  // From the partner to the console: the partner's files on display A's clipboard, the
  // console asks for them.
  const fs::path fromPartner = files_.Path() / "partner";
  fs::create_directories(fromPartner);
  const std::string big = Random(5'300'000, 21);
  WriteAll(fromPartner / "Messung 2024.bin", big, 1600000000);
  WriteAll(fromPartner / "liesmich.txt", "Bitte lesen.\r\n", 1650000000);
  WriteAll(fromPartner / "leer.dat", "", 1700000000);
  PutFilesOnClipboard(desktops_->A().Display(),
                      {fromPartner / "Messung 2024.bin", fromPartner / "liesmich.txt", fromPartner / "leer.dat"});
  window.findChild<QAbstractButton*>("btDatVonRemHostTrans")->click();
  // The notice says where the files are; without a program for folders it offers nothing.
  const std::string consoleNotice =
      "Die Dateien Ihres Partners sind angekommen.\r\n\r\nSie liegen im Ordner:\r\n" + ConsoleReceived().string();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto calls = boxes_.Calls();
        return std::any_of(calls.begin(), calls.end(), [&](const MessageBoxCall& call) {
          return call.caption == "Hinweis" && call.text == consoleNotice && call.buttons == MessageBoxButtons::Ok;
        });
      },
      60s))
      << "no notice of the files at the console";
  ASSERT_TRUE(WaitUntil([&] { return !control_->DownloadRunning(); }, 10s));
  EXPECT_TRUE(consoleOpened_.empty());
  EXPECT_EQ(ReadAll(ConsoleReceived() / "Messung 2024.bin"), big);
  EXPECT_EQ(ReadAll(ConsoleReceived() / "liesmich.txt"), "Bitte lesen.\r\n");
  EXPECT_TRUE(fs::exists(ConsoleReceived() / "leer.dat"));
  EXPECT_EQ(Mtime(ConsoleReceived() / "Messung 2024.bin"), 1600000000);
  EXPECT_EQ(Mtime(ConsoleReceived() / "liesmich.txt"), 1650000000);
  EXPECT_EQ(Mtime(ConsoleReceived() / "leer.dat"), 1700000000);
  EXPECT_FALSE(window.Session().FileDownloadRunning());

  // From the console to the partner: the files on display B's clipboard, a real click on
  // the file button of the compact panel.
  const fs::path fromConsole = files_.Path() / "console";
  fs::create_directories(fromConsole);
  const std::string second = Random(2'100'000, 22);
  WriteAll(fromConsole / "Bericht.pdf", second, 1500000000);
  WriteAll(fromConsole / "Notiz.txt", "Notiz", 1550000000);
  PutFilesOnClipboard(desktops_->B().Display(), {fromConsole / "Bericht.pdf", fromConsole / "Notiz.txt"});
  auto* fileButton = window.findChild<QWidget*>("ImgDatueb");
  ASSERT_TRUE(fileButton != nullptr && fileButton->isVisible());
  auto pointerB = MakeX11InputInjector(desktops_->B().Display());
  const QPoint centre = fileButton->mapToGlobal(fileButton->rect().center());
  pointerB->SetPointerPosition(centre.x(), centre.y());
  ASSERT_TRUE(WaitUntil([&] { return fileButton->underMouse(); }, 5s))
      << "the pointer did not reach the file button";
  pointerB->ButtonDown(MouseButton::Left);
  pointerB->ButtonUp(MouseButton::Left);
  ASSERT_TRUE(WaitUntil([&] { return control_->UploadRunning(); }, 5s)) << "the click did not start the upload";
  EXPECT_NE(control_->TransferWindow(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !control_->UploadRunning(); }, 60s));
  EXPECT_EQ(control_->TransferWindow(), nullptr);
  EXPECT_TRUE(fileButton->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(PartnerReceived() / "Notiz.txt"); }, 10s));
  EXPECT_EQ(ReadAll(PartnerReceived() / "Bericht.pdf"), second);
  EXPECT_EQ(ReadAll(PartnerReceived() / "Notiz.txt"), "Notiz");
  EXPECT_EQ(Mtime(PartnerReceived() / "Bericht.pdf"), 1500000000);
  // The partner's desktop opens folders: its notice names the folder and offers to open
  // it, and the answer opens it there.
  // The desktop services hand xdg-open the folder as a file URL.
  const std::string folderUrl =
      QUrl::fromLocalFile(QString::fromStdString(PartnerReceived().string())).toEncoded().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return ReadAll(partnerHome_.Path() / "opened.txt") == folderUrl + "\n"; }, 10s))
      << ReadAll(partnerHome_.Path() / "opened.txt");
  EXPECT_NE(ReadAll(partner_->log)
                .find("box\tHinweis\tDie Dateien Ihres Partners sind angekommen. | |Sie liegen im Ordner: |" +
                      PartnerReceived().string() + " | |Soll der Ordner jetzt geöffnet werden?"),
            std::string::npos)
      << ReadAll(partner_->log);

  // With text on the clipboard the upload does not start and says why.
  const std::string text = "nur Text";
  ASSERT_EQ(RunWithDisplay(desktops_->B().Display(), {"/usr/bin/xclip", "-selection", "clipboard", "-i"}, &text),
            0);
  boxes_.Clear();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::clipboard()->text().toStdString() == text; }, 5s));
  control_->StartUpload();
  EXPECT_FALSE(control_->UploadRunning());
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text,
            "Die Datenübetragung konnte nicht gestartet werden.\r\n\r\nTechnische Information:\r\n"
            "[Es wurden keine Dateien zum Übertragen vorgemerkt.]");
}

}  // namespace
}  // namespace qep::test
