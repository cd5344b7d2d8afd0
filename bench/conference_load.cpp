// A web conference's load on the operator's machine and per participant, for 1, 2 and 3
// participants: the operator's console (in this process) and its participant processes
// present a 1024 x 768 desktop on which an xterm prints a line every second; each
// participant (qepconsole --join-conference) views it on a desktop of its own, through
// the real qepserver on loopback over HTTP, on the quick waits. Over a measuring window
// after the joins' complete screens are through it reports, per participant, the bytes
// between it and the relay server in both directions (counted by a forwarder in front of
// the relay's HTTP port) and, for the operator's machine, the CPU time of the operator's
// console and its participant processes together, as a share of one core. A plain
// program: run it by hand.
#include <QApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "conference_fixture.h"
#include "config/registry_settings.h"
#include "console_fixture.h"
#include "ui/fm_main.h"
#include "xvfb_server.h"

namespace qep::test {
namespace {

using namespace std::chrono_literals;

constexpr int kMostParticipants = 3;
constexpr auto kSettle = 15s;  // the complete screens after the last join (10 s) and some
constexpr auto kWindow = 30s;

// A TCP forwarder on a loopback port in front of the relay's HTTP port that counts the
// bytes passing in both directions; one thread per connection (HTTP takes one per request).
class CountingForwarder {
 public:
  explicit CountingForwarder(int target) : target_(target) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 64);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~CountingForwarder() {
    stop_ = true;
    acceptor_.join();
    ::close(listener_);
    while (active_ > 0) std::this_thread::sleep_for(10ms);  // each pipe looks at stop_ every 100 ms
  }
  std::string Port() const { return std::to_string(port_); }
  long long Bytes() const { return bytes_; }

 private:
  void Accept() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++active_;
      std::thread([this, client] {
        Pipe(client);
        --active_;
      }).detach();
    }
  }
  void Pipe(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(target_));
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      char buffer[65536];
      pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      bool open = true;
      while (open && !stop_) {
        if (::poll(ends, 2, 100) <= 0) continue;
        for (int i = 0; i < 2 && open; ++i) {
          if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const ssize_t got = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
          if (got <= 0 || ::send(ends[1 - i].fd, buffer, std::size_t(got), MSG_NOSIGNAL) != got) {
            open = false;
          } else {
            bytes_ += got;
          }
        }
      }
    }
    ::close(server);
    ::close(client);
  }

  int target_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> active_{0};
  std::atomic<long long> bytes_{0};
  std::thread acceptor_;
};

// User and system CPU time of a process in clock ticks.
long long CpuTicks(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

long long OperatorCpuTicks() {
  long long ticks = CpuTicks(::getpid());
  for (pid_t pid : LiveConsoleChildren()) ticks += CpuTicks(pid);
  return ticks;
}

// Runs the event loop for a while (the console lives on it).
void Run(std::chrono::milliseconds span) {
  WaitUntil([] { return false; }, span);
}

struct Figures {
  std::vector<double> bytesPerSecond;  // per participant
  double operatorCpuShare = 0;
};

Figures Measure(int participants, const std::string& operatorDisplay, const std::vector<std::string>& displays) {
  RelayServer relay({"Anna Berger"});
  MessageBoxRecorder boxes;  // a box would wait for a click that never comes
  ConferenceRun run(operatorDisplay, displays);
  ChildProcess xterm({"/usr/bin/xterm", "-bg", "#0000ff", "-fg", "#ffff00", "-geometry", "60x10+480+420", "-e",
                      "/bin/sh", "-c", "i=0; while :; do i=$((i+1)); echo \"line $i $(date +%T)\"; sleep 1; done"},
                     {{"DISPLAY", operatorDisplay}});
  TFmMain& window = run.OpenOperatorConsole(relay);
  const int started = std::max(2, participants);
  run.SetUpConference(started, "Messung");
  Figures figures;
  std::vector<std::unique_ptr<CountingForwarder>> forwarders;
  // The access code is known to the relay server once the last participant process starts.
  if (!WaitUntil([&] { return ReadRegText("LaufendeTeilnNrWebKonf") == std::to_string(started); }, 60s)) {
    std::fprintf(stderr, "the conference was not set up\n");
    return figures;
  }
  for (int n = 1; n <= participants; ++n) {
    forwarders.push_back(std::make_unique<CountingForwarder>(std::stoi(relay.HttpPortText())));
    run.StartParticipant(n, relay, "Messung", forwarders.back()->Port());
    if (!WaitUntil([&] { return run.ParticipantLive(n); }, 60s)) {
      std::fprintf(stderr, "participant %d did not become live (%zu boxes%s%s)\n", n, boxes.Count(),
                   boxes.Count() ? ": " : "", boxes.Count() ? boxes.Calls()[0].text.c_str() : "");
      return figures;
    }
  }
  Run(std::chrono::duration_cast<std::chrono::milliseconds>(kSettle));
  std::vector<long long> readBefore;
  for (const auto& forwarder : forwarders) readBefore.push_back(forwarder->Bytes());
  const long long cpuBefore = OperatorCpuTicks();
  const auto start = std::chrono::steady_clock::now();
  Run(std::chrono::duration_cast<std::chrono::milliseconds>(kWindow));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int n = 1; n <= participants; ++n) {
    const std::size_t i = std::size_t(n - 1);
    figures.bytesPerSecond.push_back(double(forwarders[i]->Bytes() - readBefore[i]) / seconds);
  }
  figures.operatorCpuShare = double(OperatorCpuTicks() - cpuBefore) / double(::sysconf(_SC_CLK_TCK)) / seconds;
  window.ControlConference(TFmMain::ConferenceControl::CloseForAll);
  WaitUntil([&] { return window.Closed() && LiveConsoleChildren().empty(); }, 30s);
  return figures;
}

}  // namespace
}  // namespace qep::test

int main() {
  using namespace qep::test;
  TwoDesktops desktops(1280, 1024, 1024, 768);
  std::vector<std::unique_ptr<XvfbServer>> more;
  std::vector<std::string> displays = {desktops.A().Display()};
  for (int i = 1; i < kMostParticipants; ++i) {
    more.push_back(std::make_unique<XvfbServer>(1280, 1024));
    displays.push_back(more.back()->Display());
  }
  std::printf("| participants | bytes/s per participant (each) | operator's CPU (share of one core) |\n");
  std::printf("|---|---|---|\n");
  for (int participants = 1; participants <= kMostParticipants; ++participants) {
    const Figures figures = Measure(participants, desktops.B().Display(), displays);
    std::string each;
    for (double rate : figures.bytesPerSecond) {
      char cell[32];
      std::snprintf(cell, sizeof cell, "%s%.1f KB/s", each.empty() ? "" : ", ", rate / 1024.0);
      each += cell;
    }
    std::printf("| %d | %s | %.0f %% |\n", participants, each.c_str(), figures.operatorCpuShare * 100.0);
    std::fflush(stdout);
  }
  return 0;
}
