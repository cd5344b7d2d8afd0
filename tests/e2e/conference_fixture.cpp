/*
 * Runs a web conference between real processes for the end-to-end tests and inspects what results.
 * FindColour scans every pixel of an X display's root window with a colour predicate.
 * LiveConsoleChildren scans /proc for qepconsole processes this process started. ConferenceRun
 * keeps temporary settings and file folders for one run. Call OpenOperatorConsole before
 * SetUpConference, and start participants in order 1, 2, … so that their event logs line up with
 * their numbers.
 */
#include "conference_fixture.h"

#include <QTimer>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "console_fixture.h"
#include "platform/desktop/desktop_shell.h"
#include "platform/settings_store.h"
#include "session/session_status.h"
#include "ui/fm_einr_web_konf.h"
#include "ui/fm_main.h"
#include "ui/live_session.h"
// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qep::test {

// If the display cannot be opened or the image not taken, the default spot comes back, with count
// 0 and inverted bounds. Bounds are inclusive: a single match at (5,7) gives left=right=5 and
// top=bottom=7.
ColourSpot FindColour(const std::string& display, bool (*matches)(unsigned long)) {
  ColourSpot spot;
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return spot;
  const Window root = DefaultRootWindow(x);
  XWindowAttributes attributes{};
  XGetWindowAttributes(x, root, &attributes);
  if (XImage* image = XGetImage(x, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                                ZPixmap)) {
    for (int py = 0; py < attributes.height; ++py) {
      for (int px = 0; px < attributes.width; ++px) {
        if (!matches(XGetPixel(image, px, py))) continue;
        ++spot.count;
        spot.left = std::min(spot.left, px);
        spot.top = std::min(spot.top, py);
        spot.right = std::max(spot.right, px);
        spot.bottom = std::max(spot.bottom, py);
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(x);
  return spot;
}

bool Yellowish(unsigned long pixel) {
  // Bits 16–23, 8–15 and 0–7 are taken as red, green and blue. 0xFFFF00 passes; 0xC0C060 fails
  // because its blue, 96, is not below 90.
  return ((pixel >> 16) & 0xFF) > 180 && ((pixel >> 8) & 0xFF) > 180 && (pixel & 0xFF) < 90;
}

bool Blueish(unsigned long pixel) {
  // 0x0000FF passes; 0x3C0000FF-style high bits are ignored by the masks, and 0x400000 fails
  // because its red, 64, is not below 60.
  return ((pixel >> 16) & 0xFF) < 60 && ((pixel >> 8) & 0xFF) < 60 && (pixel & 0xFF) > 180;
}

std::vector<pid_t> LiveConsoleChildren() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    // atoi gives 0 for non-numeric entries such as "self", so they are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string stat = ReadWholeFile("/proc/" + std::string(entry->d_name) + "/stat");
    // The command name sits in parentheses and may itself hold ')', so the last one marks where
    // the state field begins.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(qepconsole)") == std::string::npos) continue;
    // Skips ") " so the stream starts at the state letter, followed by the parent pid.
    std::istringstream rest(stat.substr(close + 2));
    char state = '?';
    pid_t parent = 0;
    rest >> state >> parent;
    // Zombies have already exited and only await reaping, so they do not count as running.
    if (parent == ::getpid() && state != 'Z') found.push_back(pid);
  }
  closedir(proc);
  return found;
}

ConferenceRun::ConferenceRun(std::string operatorDisplay, std::vector<std::string> participantDisplays)
    : operatorDisplay_(std::move(operatorDisplay)), participantDisplays_(std::move(participantDisplays)) {
  // The destructor resets this to {} once the window is gone.
  SetSettingsDirectory(settings_.Path());
  // One process counter for the whole program: this process counts itself once, and its
  // participant processes of every run count on from it.
  static const TempFolder runtime("qep-conference-runtime");
  ::setenv("QEP_RUNTIME_DIR", runtime.Path().c_str(), 1);
  plainProgram_ = files_.Path() / "qepconsole-plain";
  // The operator console gets this file as its ProgramFile.
  std::ofstream(plainProgram_) << "a console program file without a customisation block";
}

ConferenceRun::~ConferenceRun() {
  // Participants stop before the window, and leftover qepconsole children are killed before
  // ReapProgramCopies collects them. The settings directory is reset last.
  participants_.clear();
  window_.reset();
  for (pid_t pid : LiveConsoleChildren()) ::kill(pid, SIGKILL);
  ReapProgramCopies();
  SetSettingsDirectory({});
}

TFmMain& ConferenceRun::OpenOperatorConsole(const RelayServer& relay) {
  ConsoleOptions options;
  options.ProgramFile = plainProgram_;
  options.LocaleCode = "DEU";
  options.Timings = SessionTimings::Quick();
  options.WatchScrollLock = false;
  options.Server = "127.0.0.1";
  options.Port = relay.HttpPortText();
  options.FastPort = std::to_string(FreePort());
  options.CopyProgram = QEPCONSOLE_PATH;
  options.CopyArguments = {"--quick-waits"};
  // Participant and Window dereference window_, as does SetUpConference, so this must run first.
  window_ = std::make_unique<TFmMain>(std::move(options));
  live_ = TLiveSession::Attach(*window_);
  window_->show();
  return *window_;
}

void ConferenceRun::SetUpConference(int participants, const std::string& accessCode) {
  TFmMain& window = *window_;
  EXPECT_TRUE(WaitUntil(
      [&] { return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled(); }));
  window.rbtnsSitzmodus(kModeConference);
  // rbtnStartClick blocks until the dialog is confirmed. The dialog is filled from this timer,
  // which fires every 20 ms in the event loop running inside that call.
  QTimer fill;
  fill.setInterval(20);
  QObject::connect(&fill, &QTimer::timeout, [&] {
    auto* dialog = window.findChild<TFmEinrWebKonf*>();
    if (dialog == nullptr || !dialog->isVisible()) return;
    dialog->edAnzTeiln->setText(QString::number(participants));
    dialog->edKonfZugKenn->setText(QString::fromStdString(accessCode));
    dialog->btKonfEinrClick();
  });
  fill.start();
  window.rbtnStartClick();  // returns once the dialog is confirmed
  fill.stop();
}

void ConferenceRun::StartParticipant(int n, const RelayServer& relay, const std::string& accessCode,
                                     std::string port) {
  // An empty port falls back to the relay server's HTTP port.
  if (port.empty()) port = relay.HttpPortText();
  const std::filesystem::path folder = files_.Path() / ("participant" + std::to_string(n));
  std::filesystem::create_directories(folder / "runtime");
  // Each participant gets its own folder, participantN, holding runtime, settings and events.log.
  // ParticipantDisplay throws std::out_of_range if n has no display.
  participants_.push_back(std::make_unique<ChildProcess>(
      std::vector<std::string>{QEPCONSOLE_PATH, "--join-conference", accessCode, "--name",
                               "Teilnehmer" + std::to_string(n), "--server", "127.0.0.1", "--port", port,
                               "--fast-port", std::to_string(FreePort()), "--quick-waits",
                               "--settings-dir", (folder / "settings").string()},
      std::map<std::string, std::string>{{"DISPLAY", ParticipantDisplay(n)},
                                         {"QT_QPA_PLATFORM", "xcb"},
                                         {"QEP_EVENT_LOG", (folder / "events.log").string()},
                                         {"QEP_RUNTIME_DIR", (folder / "runtime").string()},
                                         {"LANG", "de_DE.UTF-8"}}));
  // Logs are appended in call order, so logs_[n-1] belongs to participant n only if participants
  // start in order.
  logs_.push_back(folder / "events.log");
}

bool ConferenceRun::ParticipantLive(int n) const {
  // Stays false until the participant's event log holds "state\t2".
  return ReadWholeFile(logs_.at(static_cast<std::size_t>(n - 1))).find("state\t2") != std::string::npos;
}

}  // namespace qep::test
