/*
 * Gives the window tests their shared helpers. ConsoleProcess starts the qepconsole binary on the
 * offscreen platform with its own settings folder and event log, and reads that log back line by
 * line. PrepareConsoleRun and TestConsoleOptions hold the common set-up. CloseDuringAHangingSwitch
 * times a window close while the relay server is paused. EnsureApplication and TwoDesktops each
 * create the one QApplication whose event loop WaitUntil runs: the first is offscreen and lives
 * until the global environment's TearDown, the second is on X11 and belongs to the desktop object.
 * Either must exist before any widget is built.
 */
#include "console_fixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/settings_store.h"
#include "session/ui_task.h"
#include "transport/http_komm.h"
#include "ui/fm_main.h"

#include "qt_wait.h"

namespace qep::test {

// The caller's arguments come first and the private settings folder is appended after them. The
// log path reaches the child through QEP_EVENT_LOG, and LANG makes its logged boxes German.
ConsoleProcess::ConsoleProcess(const std::vector<std::string>& arguments,
                               const std::filesystem::path& runtimeDir) {
  log_ = folder_.Path() / "events.log";
  std::vector<std::string> argv{QEPCONSOLE_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back("--settings-dir");
  argv.push_back((folder_.Path() / "settings").string());
  child_ = std::make_unique<ChildProcess>(argv, Environment{{"QT_QPA_PLATFORM", "offscreen"},
                                                            {"QEP_EVENT_LOG", log_.string()},
                                                            {"QEP_RUNTIME_DIR", runtimeDir.string()},
                                                            {"LANG", "de_DE.UTF-8"}});
}

// Reopens the log on each call, so the lines are current. A log the child has not written yet
// gives an empty vector, because getline fails at once on a stream that could not open.
std::vector<std::string> ConsoleProcess::LogLines() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Matches whole lines only, so "exit\t0" does not match "exit\t01".
bool ConsoleProcess::Logged(const std::string& line) const {
  for (const std::string& logged : LogLines()) {
    if (logged == line) return true;
  }
  return false;
}

std::filesystem::path PrepareConsoleRun(const TempFolder& settings, const TempFolder& runtime,
                                        const TempFolder& files) {
  SetSettingsDirectory(settings.Path());
  ::setenv("QEP_RUNTIME_DIR", runtime.Path().c_str(), 1);
  const std::filesystem::path program = files.Path() / "qepconsole-plain";
  std::ofstream(program) << "a console program file without a customisation block";
  return program;
}

// The relay is paused before the switch so that the switch request gets no answer. The steps
// follow the program's own order: close, wait for Closed, stop transport, run afterClose, join the
// workers. With a limit of 2000 ms and a close that took 1700 ms, the join gets 300 ms; past the
// limit it gets 0. The elapsed time is measured either way, but -1 is returned when the window
// never closed.
long long CloseDuringAHangingSwitch(TFmMain& window, RelayServer& relay, std::chrono::milliseconds limit,
                                    const std::function<void()>& afterClose) {
  relay.Pause();
  window.btWechsOnlFensterClick();
  EXPECT_TRUE(window.Session().SwitchRunning());
  LetTimePass(std::chrono::milliseconds(300));  // the switch request is under way and gets no answer
  EXPECT_TRUE(window.Session().SwitchRunning());
  QElapsedTimer clock;
  clock.start();
  window.close();
  const bool closed = WaitUntil([&] { return window.Closed(); }, limit);
  RequestTransportStop();
  if (afterClose) afterClose();
  EXPECT_TRUE(JoinRelayWorkers(static_cast<int>(std::max<qint64>(0, limit.count() - clock.elapsed()))));
  const long long elapsed = clock.elapsed();
  relay.Resume();
  return closed ? elapsed : -1;
}

// Binary mode keeps the bytes unchanged. An unreadable path gives an empty range of stream
// iterators, and so an empty string.
std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// The application lives from the first test to the end of the run and goes before the
// program's exit handlers, which would otherwise tear down Qt's own globals under it.
std::unique_ptr<QApplication> application;

// Runs after the last test, so the application is destroyed before static destruction begins.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { application.reset(); }
};

// gtest owns the environment it is given.
[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

// Returns at once if any QApplication already exists, including one made by TwoDesktops. argc and
// argv are static because QApplication requires them to stay valid for its whole life. Closing a
// test window must not quit the application that later tests still use.
void EnsureApplication() {
  if (QApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  application = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  RunEventLoopWhileWaiting();
}

// DISPLAY points at desktop B before the application is built, so the xcb platform connects to B
// and not to A.
TwoDesktops::TwoDesktops(int widthA, int heightA, int widthB, int heightB)
    : a_(widthA, heightA), b_(widthB, heightB) {
  ::setenv("DISPLAY", b_.Display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  static int argc = 1;
  static char name[] = "e2e_tests";
  static char* argv[] = {name, nullptr};
  application_ = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  RunEventLoopWhileWaiting();
}

// Destroys the application explicitly, before the two X servers it is connected to.
TwoDesktops::~TwoDesktops() { application_.reset(); }

ConsoleOptions TestConsoleOptions(const std::filesystem::path& program, const std::string& server,
                                  const std::string& port, const std::string& fastPort) {
  ConsoleOptions options;
  options.ProgramFile = program;
  options.LocaleCode = "DEU";
  options.Timings = SessionTimings::Quick();
  options.WatchScrollLock = false;
  options.Server = server;
  options.Port = port;
  options.FastPort = fastPort;
  return options;
}

}  // namespace qep::test
