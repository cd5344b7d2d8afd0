#include "console_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace qep::test {

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("qep-ui-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
}

Child::~Child() {
  if (!Running()) return;
  ::kill(pid_, SIGCONT);
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 100 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (Running()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool Child::Running() {
  if (exitCode_ != -1 || pid_ <= 0) return false;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

void Child::Signal(int signal) {
  if (pid_ > 0 && exitCode_ == -1) ::kill(pid_, signal);
}

Relay::Relay(const std::vector<std::string>& operators) {
  const std::string db = (folder_.Path() / "relay.db").string();
  for (const std::string& entry : operators) {
    const std::size_t at = entry.find('@');
    std::vector<std::string> argv{QEPSERVER_PATH, "--db", db, "--log-level", "off", "operator", "add", entry.substr(0, at)};
    if (at != std::string::npos) {
      argv.push_back("--code");
      argv.push_back(entry.substr(at + 1));
    }
    Child add(argv);
    while (add.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (add.ExitCode() != 0) throw std::runtime_error("operator add failed for " + entry);
  }
  const auto portFile = folder_.Path() / "port";
  process_ = std::make_unique<Child>(std::vector<std::string>{
      QEPSERVER_PATH, "--db", db, "--http-port", "0", "--listen", "127.0.0.1", "--port-file", portFile.string(),
      "--log-level", "off", "--threads", "2", "--gone-after-ms", "20000"});
  for (int i = 0; i < 500 && port_ == 0; ++i) {
    std::ifstream in(portFile);
    int port = 0;
    if (in >> port && port > 0) port_ = static_cast<unsigned short>(port);
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (port_ == 0) throw std::runtime_error("qepserver did not start");
}

void Relay::Pause() { process_->Signal(SIGSTOP); }
void Relay::Resume() { process_->Signal(SIGCONT); }

ConsoleProcess::ConsoleProcess(const std::vector<std::string>& arguments, const std::filesystem::path& runtimeDir) {
  log_ = folder_.Path() / "events.log";
  std::vector<std::string> argv{QEPCONSOLE_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back("--settings-dir");
  argv.push_back((folder_.Path() / "settings").string());
  child_ = std::make_unique<Child>(argv, std::map<std::string, std::string>{
                                             {"QT_QPA_PLATFORM", "offscreen"},
                                             {"QEP_EVENT_LOG", log_.string()},
                                             {"QEP_RUNTIME_DIR", runtimeDir.string()},
                                             {"LANG", "de_DE.UTF-8"}});
}

std::vector<std::string> ConsoleProcess::LogLines() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool ConsoleProcess::Logged(const std::string& line) const {
  for (const std::string& logged : LogLines()) {
    if (logged == line) return true;
  }
  return false;
}

unsigned short FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  return true;
}

void Spin(int milliseconds) {
  WaitUntil([] { return false; }, milliseconds);
}

namespace {

// The application lives from the first test to the end of the run and goes before the
// program's exit handlers, which would otherwise tear down Qt's own globals under it.
std::unique_ptr<QApplication> application;

class ApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { application.reset(); }
};

// gtest owns the environment it is given.
[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

void EnsureApplication() {
  if (QApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  application = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
}

}  // namespace qep::test
