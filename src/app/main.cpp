// qepconsole: program entry. Creates the main window as the only window made at start and
// runs the message loop until it closes. The same program runs the partner side of a
// session (--join) and an unattended remote-access host (--host-agent): the host agent
// keeps the host registered and hands the rooms operators open for it to the window,
// which serves them like a partner joined by code and then waits for the next. SIGINT and SIGTERM count as a close request of the window: a running
// session is ended properly before the program stops.
//
// QEP_EVENT_LOG=FILE makes a run write its message boxes (answered with the first button
// instead of waiting for a click), its session states and direction changes to FILE, one
// line each; tests and scripted demonstrations use it.
#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

#include "app/command_line.h"
#include "app/diagnose.h"
#include "config/registry_settings.h"
#include "app/log_categories.h"
#include "platform/desktop/desktop_shell.h"
#include "platform/process_counter.h"
#include "platform/settings_store.h"
#include "platform/system_info.h"
#include "recording/gsm_codec.h"
#include "recording/recording_export.h"
#include "protocol/remote_access.h"
#include "session/host_agent.h"
#include "support/log.h"
#include "session/ui_task.h"
#include "support/utilities.h"
#include "transport/http_komm.h"
#include "transport/system_proxy.h"
#include "ui/file_transfer_control.h"
#include "ui/fm_main.h"
#include "ui/fm_proxy_einst.h"
#include "ui/live_session.h"
#include "ui/message_box.h"

namespace {

constexpr int kWorkerJoinMs = 1000;

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = ' ';
    if (c == '\n') c = '|';
  }
  return text;
}

class EventLog {
 public:
  explicit EventLog(const char* path) : out_(path, std::ios::app) {}
  void Write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    out_ << line << '\n';
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

// The host's password for --host-agent: the file named, or host-password in the settings
// folder. Empty when there is none (the agent then cannot register; it says so).
std::string HostPassword(const std::optional<std::string>& file) {
  const std::filesystem::path path = file ? std::filesystem::path(*file) : qep::SettingsDirectory() / "host-password";
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto password = qep::protocol::PasswordFromFileText(text);
  if (!password) std::cerr << "qepconsole: no password in " << path << "\n";
  return password.value_or("");
}

// --export-recording: no window, the result on stdout, a failure on stderr.
int ExportRecordingCommand(const std::string& file, const std::string& folder, int argc, char** argv) {
  QCoreApplication app(argc, argv);
  try {
    const qep::RecordingExport result = qep::ExportRecording(file, folder);
    std::cout << result.Pictures << " pictures, " << result.SoundSamples / qep::kGsmSampleRate
              << " s of sound written to " << folder << "\n";
    if (result.SkippedPictures > 0) std::cout << result.SkippedPictures << " damaged pictures repeat the one before\n";
    std::cout << (result.Video.empty() ? std::string("no video (ffmpeg is not installed)")
                                       : "video " + result.Video.string())
              << "\n";
    if (!result.Complete) {
      std::cerr << "qepconsole: " << file << " is damaged (" << result.Problem
                << "); what was before the damage is exported\n";
      return 1;
    }
    return 0;
  } catch (const std::exception& failure) {
    std::cerr << "qepconsole: " << failure.what() << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  qep::CommandLine line;
  try {
    line = qep::ParseCommandLine(arguments);
  } catch (const qep::CommandLineError& error) {
    std::cerr << "qepconsole: " << error.what() << "\n" << qep::CommandLineHelp();
    return 2;
  }
  if (line.Help) {
    std::cout << qep::CommandLineHelp();
    return 0;
  }
  if (line.Version) {
    std::cout << qep::CommandLineVersion();
    return 0;
  }
  if (line.SettingsDir) qep::SetSettingsDirectory(*line.SettingsDir);
  if (line.DownloadDir) qep::SetReceivedFilesFolder(*line.DownloadDir);
  if (line.ExportRecording) return ExportRecordingCommand(*line.ExportRecording, line.ExportFolder, argc, argv);
  if (line.Diagnose) {
    const qep::DiagnoseTarget target{line.Server.value_or(qep::LoadLastServer(qep::kDesignServer)),
                                     line.Port.value_or("80"), line.FastPort.value_or("443")};
    return qep::RunDiagnosis(target, std::cout);
  }

  QApplication app(argc, argv);
  // The libraries' log lines go into the qep.* categories; QT_LOGGING_RULES chooses.
  qep::RouteLogIntoQtCategories();
  const QString title = QStringLiteral("ZIZUrozuvu   (%1)").arg(QString::fromUtf8(qep::kProductDomain.data()));
  // No application display name: the window system would append it to every window's
  // caption, and the viewer's caption names the product already.
  QApplication::setApplicationName("qepconsole");
  // What the modules below the windows report is shown in Qt message boxes from here on.
  qep::InstallQtMessageBoxReporter();

  std::unique_ptr<EventLog> log;
  if (const char* path = std::getenv("QEP_EVENT_LOG"); path && *path) {
    log = std::make_unique<EventLog>(path);
    qep::SetMessageBoxInterceptor([&log](const qep::MessageBoxCall& call) {
      log->Write("box\t" + OneLine(call.caption) + "\t" + OneLine(call.text));
      return call.buttons == qep::MessageBoxButtons::YesNo || call.buttons == qep::MessageBoxButtons::YesNoCancel
                 ? qep::MessageBoxAnswer::Yes
                 : qep::MessageBoxAnswer::Ok;
    });
  }

  qep::ConsoleOptions options;
  options.ProgramFile = QApplication::applicationFilePath().toStdString();
  options.ParticipantArgument = line.ParticipantArgument;
  options.Join = line.JoinCode.has_value() || line.HostAgent.has_value();
  options.HostAgent = line.HostAgent.has_value();
  options.JoinCode = line.JoinCode.value_or("");
  options.JoinConference = line.JoinConference;
  options.PartnerName = line.HostAgent ? *line.HostAgent : line.PartnerName.value_or(qep::CurrentUserName());
  options.Server = line.Server;
  options.Port = line.Port;
  options.FastPort = line.FastPort;
  if (line.QuickWaits) options.Timings = qep::SessionTimings::Quick();
  // What a conference's participant processes take over from this one.
  if (line.QuickWaits) options.CopyArguments.push_back("--quick-waits");
  if (line.DownloadDir) options.CopyArguments.insert(options.CopyArguments.end(), {"--download-dir", *line.DownloadDir});

  // Without a stored proxy the environment, the desktop's setting or a configuration
  // script name one; a proxy that refuses the logon asks for it in the connection settings.
  qep::InstallSystemProxyDetection();
  qep::TFmMain window(options);
  window.setWindowTitle(title);
  qep::InstallProxySettingsDialog([&window] { return window.Accents(); });
  qep::TFileTransferControl::Attach(window);  // file button, download start, request for files
  qep::TLiveSession::Attach(window);          // the live channels behind the session's hooks
  if (log) {
    QObject::connect(&window.Session(), &qep::TSessionControl::SessionStateChanged, &window,
                     [&log](int state) { log->Write("state\t" + std::to_string(state)); });
    QObject::connect(&window.Session(), &qep::TSessionControl::DirectionChanged, &window, [&log](bool presenting) {
      log->Write(std::string("direction\t") + (presenting ? "1" : "0"));
    });
    QObject::connect(&window.Session(), &qep::TSessionControl::RemoteControlChanged, &window,
                     [&log](bool on) { log->Write(std::string("remote\t") + (on ? "1" : "0")); });
  }
  // A closed window ends every relay request in flight at once; the loop then ends.
  QObject::connect(&window, &qep::TFmMain::WindowClosed, &app, [] { qep::RequestTransportStop(); });
  QObject::connect(&window, &qep::TFmMain::WindowClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
      char byte = 0;
      [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
      window.close();  // a close request: ends a running session first
    });
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
  }

  std::unique_ptr<qep::THostAgent> agent;
  if (line.HostAgent) {
    const std::string password = HostPassword(line.PasswordFile);
    if (password.empty()) return 2;
    // Nobody sits at the host to answer a box: each is logged and answered at once.
    if (!log) {
      qep::SetMessageBoxInterceptor([](const qep::MessageBoxCall& call) {
        qep::LogInfo(qep::logcat::kUi, "host agent, message: " + OneLine(call.caption) + ": " + OneLine(call.text));
        return call.buttons == qep::MessageBoxButtons::YesNo || call.buttons == qep::MessageBoxButtons::YesNoCancel
                   ? qep::MessageBoxAnswer::Yes
                   : qep::MessageBoxAnswer::Ok;
      });
    }
    qep::HostAgentSettings settings;
    settings.HostKey = *line.HostAgent;
    settings.Password = password;
    settings.Relay = qep::RelayAt(*line.Server, line.Port.value_or("80"));
    if (line.QuickWaits) {
      settings.PollMs = 250;
      settings.MinBackoffMs = 250;
      settings.MaxBackoffMs = 2000;
    }
    agent = std::make_unique<qep::THostAgent>(settings);
    qep::THostAgent* raw = agent.get();
    QObject::connect(raw, &qep::THostAgent::RoomGranted, &window, [&window, raw](const qep::JoinAnswer& ticket) {
      if (!window.Session().JoinGrantedRoom(ticket)) raw->SetInSession(false);
    });
    QObject::connect(&window.Session(), &qep::TSessionControl::StartFinished, &window, [raw](bool started) {
      if (!started) raw->SetInSession(false);
    });
    QObject::connect(&window.Session(), &qep::TSessionControl::ReturnedToStart, &window,
                     [raw] { raw->SetInSession(false); });
    if (log) {
      QObject::connect(raw, &qep::THostAgent::Registered, &window, [&log] { log->Write("agent\tregistered"); });
    }
    // The window is closed before the agent stops: its thread holds no window.
    QObject::connect(&window, &qep::TFmMain::WindowClosed, raw, [raw] { raw->Stop(); });
    agent->Start();
  }

  window.show();
  const int result = app.exec();
  if (agent) agent->Stop();
  // The relay workers see the stop and end within a second; one that does not is left to
  // the process's end rather than holding it up.
  qep::RequestTransportStop();
  if (!qep::JoinRelayWorkers(kWorkerJoinMs))
    std::fprintf(stderr, "qepconsole: a relay request did not stop in time\n");
  qep::RemoveProxySettingsDialog();
  if (log) log->Write("exit\t" + std::to_string(result));
  qep::ReleaseProcessCounter();
  return result;
}
