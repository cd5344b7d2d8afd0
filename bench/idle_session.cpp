// Requests of an idle session: the operator console (in this process, Support mode) and
// the partner's qepconsole (--join, its own Xvfb desktop) in a live session through the
// real qepserver on loopback, with the real waits and intervals, then nothing happens on
// either desktop. The relay's own counters (/metrics) give the HTTP requests and the
// fast-port records of a measuring window, in total and by command code.
//   idle_session [--mode http|fast] [--seconds N] [--server-arg ARG]...
// HTTP mode gives the console a fast port nobody listens on, so every channel polls over
// HTTP; fast mode gives it the relay's fast port. Server arguments go to qepserver as
// they are (e.g. --server-arg --fetch-hold-ms=0).
#include <QApplication>

#include <curl/curl.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "platform/settings_store.h"
#include "qt_wait.h"
#include "session/session_status.h"
#include "ui/fm_main.h"
#include "ui/live_session.h"
#include "xvfb_server.h"

namespace {

using namespace qep;
using namespace std::chrono_literals;

std::string FetchText(const std::string& url) {
  std::string body;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                   +[](char* data, size_t size, size_t count, void* out) -> size_t {
                     static_cast<std::string*>(out)->append(data, size * count);
                     return size * count;
                   });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return body;
}

// Requests answered by command code, and (under "fast") the records of the fast port.
std::map<std::string, double> Counters(const std::string& adminUrl) {
  std::map<std::string, double> counts;
  std::istringstream lines(FetchText(adminUrl + "/metrics"));
  std::string line;
  const std::string request = "qep_requests_total{command=\"";
  const std::string fast = "qep_fast_records_total ";
  while (std::getline(lines, line)) {
    if (line.rfind(request, 0) == 0) {
      const auto end = line.find('"', request.size());
      const auto value = line.rfind(' ');
      if (end == std::string::npos || value == std::string::npos) continue;
      counts[line.substr(request.size(), end - request.size())] += std::stod(line.substr(value + 1));
    } else if (line.rfind(fast, 0) == 0) {
      counts["fast"] += std::stod(line.substr(fast.size()));
    }
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = "http";
  int seconds = 20;
  std::vector<std::string> serverArgs;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--mode") mode = argv[i + 1];
    if (option == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--server-arg") serverArgs.push_back(argv[i + 1]);
  }
  test::XvfbServer partnerDesktop(1024, 768);
  test::XvfbServer consoleDesktop(1280, 1024);
  ::setenv("DISPLAY", consoleDesktop.Display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  test::RunEventLoopWhileWaiting();
  test::TempFolder settings, runtime, partnerFiles, partnerRuntime, files;
  SetSettingsDirectory(settings.Path());
  ::setenv("QEP_RUNTIME_DIR", runtime.Path().c_str(), 1);
  const auto program = files.Path() / "qepconsole-plain";
  std::ofstream(program) << "a console program file without a customisation block";

  test::RelayOptions relayOptions;
  relayOptions.arguments = serverArgs;
  test::RelayServer relay({"Bench Operator"}, relayOptions);
  if (relay.AdminPort() == 0) {
    std::cerr << "the relay server has no admin port\n";
    return 1;
  }
  const std::string fastPort = mode == "fast" ? relay.FastPortText() : std::to_string(test::FreePort());
  ConsoleOptions options;
  options.ProgramFile = program;
  options.WatchScrollLock = false;
  options.Server = "127.0.0.1";
  options.Port = relay.HttpPortText();
  options.FastPort = fastPort;
  TFmMain window(options);
  TLiveSession::Attach(window);
  window.show();
  if (!test::WaitUntil(
          [&] { return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled(); },
          30s)) {
    std::cerr << "the console did not find the relay server\n";
    return 1;
  }
  window.rbtnsSitzmodus(kModeSupport);
  window.rbtnStartClick();
  if (!test::WaitUntil(
          [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); },
          30s)) {
    std::cerr << "the console could not open a room\n";
    return 1;
  }
  test::ChildProcess partner({QEPCONSOLE_PATH, "--join", JoinCodeOf(window.Session().SessionNumber()),
                              "--name", "Partner", "--server", "127.0.0.1", "--port", relay.HttpPortText(),
                              "--fast-port", fastPort, "--settings-dir", (partnerFiles.Path() / "settings").string()},
                             {{"DISPLAY", partnerDesktop.Display()},
                              {"QT_QPA_PLATFORM", "xcb"},
                              {"QEP_RUNTIME_DIR", partnerRuntime.Path().string()}});
  if (!test::WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 60s)) {
    std::cerr << "the partner did not join\n";
    return 1;
  }
  // The first whole screen and the channels' start are over before the window opens.
  test::LetTimePass(10s);
  const auto before = Counters(relay.AdminUrl());
  const auto start = std::chrono::steady_clock::now();
  test::LetTimePass(std::chrono::seconds(seconds));
  const auto after = Counters(relay.AdminUrl());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  double http = 0;
  std::ostringstream byCommand;
  for (const auto& [command, count] : after) {
    const auto old = before.find(command);
    const double delta = count - (old == before.end() ? 0 : old->second);
    if (delta <= 0 || command == "fast") continue;
    http += delta;
    byCommand << " " << command << ":" << delta / took;
  }
  const double fast = after.count("fast") ? after.at("fast") - (before.count("fast") ? before.at("fast") : 0) : 0;
  std::cout.setf(std::ios::fixed);
  std::cout.precision(2);
  std::cout << "mode " << mode << ", idle live session, " << took << " s\n";
  std::cout << "HTTP requests/s: " << http / took << " (by command:" << byCommand.str() << ")\n";
  std::cout << "fast-port records/s: " << fast / took << "\n";
  std::cout << "requests per second per idle session: " << (http + fast) / took << "\n";
  window.btEnde1Click();
  test::WaitUntil([&] { return window.Closed(); }, 10s);
  return 0;
}
