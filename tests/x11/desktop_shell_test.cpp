// The clipboard's file list as a file manager leaves it, read through Qt from a private
// Xvfb, with xclip as the other program that owns the clipboard.
#include "platform/desktop/desktop_shell.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "temp_folder.h"
#include "xvfb_server.h"

namespace qep {
namespace {

class DesktopShell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<test::XvfbServer>(640, 480);
    setenv("DISPLAY", server_->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "x11_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  static void TearDownTestSuite() {
    app_.reset();
    server_.reset();
  }

  void OfferOnClipboard(const char* type, const std::string& content) {
    std::vector<std::string> argv = {"xclip", "-selection", "clipboard", "-i"};
    if (type != nullptr) argv.insert(argv.end() - 1, {"-t", type});
    ASSERT_EQ(test::RunWithDisplay(server_->Display(), argv, &content), 0);
    // The console's event loop learns of the new clipboard owner; here the test runs it.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  static std::unique_ptr<test::XvfbServer> server_;
  static std::unique_ptr<QGuiApplication> app_;
};

std::unique_ptr<test::XvfbServer> DesktopShell::server_;
std::unique_ptr<QGuiApplication> DesktopShell::app_;

TEST_F(DesktopShell, ClipboardFileListInClipboardOrder) {
  OfferOnClipboard("text/uri-list", "file:///tmp/b%20report.pdf\r\nfile:///tmp/a.txt\r\n");
  EXPECT_EQ(ReadClipboardFiles(), (std::vector<std::string>{"/tmp/b report.pdf", "/tmp/a.txt"}));
  // Reading leaves the clipboard as it was.
  EXPECT_EQ(ReadClipboardFiles().size(), 2u);
}

TEST_F(DesktopShell, FileManagersOwnList) {
  OfferOnClipboard("x-special/gnome-copied-files", "copy\nfile:///srv/x.bin");
  EXPECT_EQ(ReadClipboardFiles(), (std::vector<std::string>{"/srv/x.bin"}));
}

TEST_F(DesktopShell, TextOnTheClipboardIsNoFileList) {
  OfferOnClipboard(nullptr, "just a sentence");
  EXPECT_TRUE(ReadClipboardFiles().empty());
}

TEST_F(DesktopShell, DesktopFolderIsAnAbsolutePath) {
  const std::string folder = DesktopFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
}

TEST_F(DesktopShell, ReceivedFilesGoToTheDownloadFolderUnlessOneIsSet) {
  // The user's folders as xdg-user-dirs writes them, in a settings folder of the test's own.
  test::TempFolder config;
  std::ofstream(config.Path() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/srv/fetched\"\n";
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = before ? before : "";
  setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  EXPECT_EQ(ReceivedFilesFolder(), "/srv/fetched");
  SetReceivedFilesFolder("/tmp/received here");
  EXPECT_EQ(ReceivedFilesFolder(), "/tmp/received here");
  SetReceivedFilesFolder("");
  EXPECT_EQ(ReceivedFilesFolder(), "/srv/fetched");
  if (before) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace qep
