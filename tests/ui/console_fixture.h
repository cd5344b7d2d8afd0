// Helpers of the console's window tests on top of the test kit (which gives the real
// qepserver, temporary folders and waiting): console processes (a partner joining with
// --join, a second console) that write their boxes and states to an event log, and the
// application whose event loop the kit's waits run (offscreen, or on a private desktop). Every test gets its own
// settings folder and process-counter folder.
#pragma once

#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "ports.h"
#include "relay_server.h"
#include "temp_folder.h"
#include "ui/fm_main.h"
#include "ui/message_box.h"
#include "wait.h"
#include "xvfb_server.h"

class QApplication;

namespace qep {
class TFmMain;
}

namespace qep::test {

// A qepconsole process on the offscreen platform with its own event log.
class ConsoleProcess {
 public:
  ConsoleProcess(const std::vector<std::string>& arguments, const std::filesystem::path& runtimeDir);
  std::vector<std::string> LogLines() const;
  bool Logged(const std::string& line) const;
  bool Running() { return child_->Running(); }
  int ExitCode() const { return child_->ExitCode(); }
  void Terminate() { child_->Signal(15); }

 private:
  TempFolder folder_{"qep-console"};
  std::filesystem::path log_;
  std::unique_ptr<ChildProcess> child_;
};

// The named child of the window, or a failed expectation and nullptr.
template <typename T>
T* FindChildNamed(const QObject& window, const char* name) {
  T* found = window.findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// What every console test sets up first: the settings folder, the process-counter folder,
// and a console program file without a customisation block in `files`, whose path it
// returns.
std::filesystem::path PrepareConsoleRun(const TempFolder& settings, const TempFolder& runtime,
                                        const TempFolder& files);

// Asks the window's live session for a direction switch while the relay server does not
// answer, closes the window while the switch waits, and then does what the program does
// once its window is closed: stops the requests, runs `afterClose` (the live channels'
// shutdown, say) and joins the relay workers within what is left of `limit`. Returns the
// milliseconds from the close to the end, or -1 when the window did not close in time.
long long CloseDuringAHangingSwitch(TFmMain& window, RelayServer& relay, std::chrono::milliseconds limit,
                                    const std::function<void()>& afterClose = {});

// The options of a console under test: German, quick waits, no Scroll Lock watch, the given
// program file and relay server.
ConsoleOptions TestConsoleOptions(const std::filesystem::path& program, const std::string& server,
                                  const std::string& port, const std::string& fastPort);

// A whole file's bytes (empty when it cannot be read).
std::string ReadWholeFile(const std::filesystem::path& path);

// Makes sure a QApplication on the offscreen platform exists, and that WaitUntil runs its
// event loop.
void EnsureApplication();

// Two private desktops for the end-to-end tests, the partner's (A) and the operator's (B),
// and the console's application on B with the real X11 platform; WaitUntil runs its event
// loop. The application goes before the X servers it is connected to.
class TwoDesktops {
 public:
  TwoDesktops(int widthA, int heightA, int widthB, int heightB);
  ~TwoDesktops();
  TwoDesktops(const TwoDesktops&) = delete;
  TwoDesktops& operator=(const TwoDesktops&) = delete;

  const XvfbServer& A() const { return a_; }
  const XvfbServer& B() const { return b_; }

 private:
  XvfbServer a_, b_;
  std::unique_ptr<QApplication> application_;
};

}  // namespace qep::test
