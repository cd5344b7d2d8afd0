// qep_live_demo: a real session on this machine for a newcomer. It starts qepserver on
// loopback, a virtual partner desktop (Xvfb with coloured panes and an xterm), the
// operator console in Support mode on the user's display (or, without one, on another
// Xvfb), and the partner joined to the console's room with the shown code. The partner
// allows remote control with its own button, so the user sees and controls the virtual
// desktop in the console's window. Without a display the demonstration types a line into
// the xterm through the console, saves a screenshot of the console and ends.
//   qep_live_demo [--screenshot FILE] [--seconds N]
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "console_fixture.h"
#include "platform/settings_store.h"
#include "platform/x11/x11_input.h"
#include "qt_wait.h"
#include "session/session_status.h"
#include "ui/fm_main.h"
#include "ui/live_session.h"
#include "xvfb_server.h"
// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>

namespace {

using namespace qep;
using namespace std::chrono_literals;

void Pane(Display* d, unsigned long colour, int x, int y, int w, int h) {
  XSetWindowAttributes attrs{};
  attrs.background_pixel = colour;
  attrs.override_redirect = True;
  const Window pane = XCreateWindow(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                    InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attrs);
  XMapWindow(d, pane);
}

}  // namespace

int main(int argc, char** argv) {
  std::string screenshot;
  int seconds = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--screenshot") screenshot = argv[i + 1];
    if (option == "--seconds") seconds = std::atoi(argv[i + 1]);
  }
  const char* display = std::getenv("DISPLAY");
  const bool headless = display == nullptr || *display == '\0';
  if (headless && screenshot.empty()) screenshot = "qep-live-demo.png";

  constexpr int kPartnerW = 1024, kPartnerH = 768;
  test::XvfbServer partnerDesktop(kPartnerW, kPartnerH);
  std::unique_ptr<test::XvfbServer> consoleDesktop;
  if (headless) {
    consoleDesktop = std::make_unique<test::XvfbServer>(1280, 1024);
    ::setenv("DISPLAY", consoleDesktop->Display().c_str(), 1);
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  std::cout << "partner desktop: Xvfb " << partnerDesktop.Display() << "\n";

  Display* a = XOpenDisplay(partnerDesktop.Display().c_str());
  if (a == nullptr) return 1;
  XSetWindowBackground(a, DefaultRootWindow(a), 0x3060A0);
  XClearWindow(a, DefaultRootWindow(a));
  Pane(a, 0xE0C020, 60, 80, 360, 200);
  Pane(a, 0x20A050, 560, 100, 380, 160);
  XSync(a, False);
  test::ChildProcess xterm({"/usr/bin/xterm", "-geometry", "80x20+80+340", "-T", "partner", "-e", "/bin/sh"},
                           {{"DISPLAY", partnerDesktop.Display()}});

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // The pauses below pace the demonstration for the person watching it; every step that
  // depends on another is waited for by its condition.
  test::RunEventLoopWhileWaiting();
  test::TempFolder settings, runtime, partnerFiles, partnerRuntime, files;
  SetSettingsDirectory(settings.Path());
  ::setenv("QEP_RUNTIME_DIR", runtime.Path().c_str(), 1);
  const auto program = files.Path() / "qepconsole-plain";
  std::ofstream(program) << "a console program file without a customisation block";

  test::RelayServer relay({"Demo Operator"});
  std::cout << "qepserver on 127.0.0.1:" << relay.HttpPortText() << "\n";
  ConsoleOptions options;
  options.ProgramFile = program;
  options.Timings = SessionTimings::Quick();
  options.WatchScrollLock = false;
  options.Server = "127.0.0.1";
  options.Port = relay.HttpPortText();
  options.FastPort = std::to_string(test::FreePort());
  TFmMain window(options);
  TLiveSession* live = TLiveSession::Attach(window);
  window.show();
  if (!test::WaitUntil(
          [&] { return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled(); },
          20s)) {
    std::cerr << "the console did not find the relay server\n";
    return 1;
  }
  window.rbtnsSitzmodus(kModeSupport);
  window.rbtnStartClick();
  if (!test::WaitUntil([&] {
        return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning();
      })) {
    std::cerr << "the console could not open a room\n";
    return 1;
  }
  const std::string code = JoinCodeOf(window.Session().SessionNumber());
  std::cout << "room open, join code " << code << "; the partner joins\n";
  test::ChildProcess partner({QEPCONSOLE_PATH, "--join", code, "--name", "Partner", "--server", "127.0.0.1",
                              "--port", relay.HttpPortText(), "--fast-port", *options.FastPort, "--quick-waits",
                              "--settings-dir", (partnerFiles.Path() / "settings").string()},
                             {{"DISPLAY", partnerDesktop.Display()},
                              {"QT_QPA_PLATFORM", "xcb"},
                              {"QEP_RUNTIME_DIR", partnerRuntime.Path().string()}});
  if (!test::WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }, 30s)) {
    std::cerr << "the partner did not join\n";
    return 1;
  }
  test::LetTimePass(std::chrono::milliseconds(1500));

  // The partner allows remote control with the button of its panel; its keys then go to
  // the window under the pointer (the virtual desktop has no window manager).
  auto partnerInput = MakeX11InputInjector(partnerDesktop.Display());
  partnerInput->SetPointerPosition(kPartnerW / 30 + 209 + 12, 14);
  partnerInput->ButtonDown(MouseButton::Left);
  partnerInput->ButtonUp(MouseButton::Left);
  test::LetTimePass(std::chrono::milliseconds(300));
  XSetInputFocus(a, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(a, False);
  std::cout << "live: the console shows the partner's desktop and steers it\n";
  window.activateWindow();

  if (headless) {
    // Point at the xterm through the view, click and type a line.
    test::WaitUntil([&] { return window.isActiveWindow(); }, 5s);
    auto consoleInput = MakeX11InputInjector();
    auto* image = window.findChild<QLabel*>("img32ViewerSchrm");
    for (int step = 3; step >= 0; --step) {
      const QPoint p = image->mapToGlobal(QPoint(300 - 5 * step, 500 - 5 * step));
      consoleInput->SetPointerPosition(p.x(), p.y());
      test::LetTimePass(std::chrono::milliseconds(60));
    }
    const bool follows = test::WaitUntil(
        [&] {
          int x = 0, y = 0;
          partnerInput->PointerPosition(x, y);
          return x == 300 && y == 500;
        },
        8s);
    std::cout << (follows ? "the partner's pointer follows the console\n"
                          : "the partner's pointer did not follow\n");
    consoleInput->ButtonDown(MouseButton::Left);
    consoleInput->ButtonUp(MouseButton::Left);
    test::LetTimePass(std::chrono::milliseconds(300));
    for (char c : std::string("echo hello from the console")) {
      PressKey(*consoleInput, std::toupper(static_cast<unsigned char>(c)),
               {});  // letters and space are their own codes
      test::LetTimePass(std::chrono::milliseconds(20));
    }
    PressKey(*consoleInput, vk::kReturn, {});
    test::LetTimePass(std::chrono::seconds(std::max(seconds, 4)));
    window.grab().save(QString::fromStdString(screenshot));
    std::cout << "screenshot of the console: " << screenshot << "\n";
    window.btEnde1Click();
    test::WaitUntil([&] { return window.Closed(); }, 10s);
  } else {
    if (seconds > 0) QTimer::singleShot(seconds * 1000, &window, [&window] { window.btEnde1Click(); });
    QObject::connect(&window, &TFmMain::WindowClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    app.exec();
  }
  live->Shutdown();
  XCloseDisplay(a);
  return 0;
}
