// The console's window and a partner qepconsole process on the relay server's fast port:
// in Support mode both sides take the fast channel, the console opens its direct listener
// and the server connects to it (direct mode); with HTTP forced on the console (the
// partner still on the fast channel) the mixed pair meets in the same room.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLabel>

#include <fstream>
#include <thread>

#include "config/registry_settings.h"
#include "session/session_status.h"
#include "console_fixture.h"
#include "platform/settings_store.h"
#include "ui/fm_main.h"

namespace qep::test {
namespace {

int FreeListenerPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// qepserver with both ports on free loopback ports.
class FastRelay {
 public:
  FastRelay() {
    const std::string db = (folder_.Path() / "relay.db").string();
    Child add({QEPSERVER_PATH, "--db", db, "--log-level", "off", "operator", "add", "Anna Berger"});
    while (add.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (add.ExitCode() != 0) throw std::runtime_error("operator add failed");
    const auto portFile = folder_.Path() / "ports";
    process_ = std::make_unique<Child>(std::vector<std::string>{
        QEPSERVER_PATH, "--db", db, "--http-port", "0", "--fast-port", "0", "--listen", "127.0.0.1", "--port-file",
        portFile.string(), "--log-level", "off", "--threads", "2", "--gone-after-ms", "20000"});
    for (int i = 0; i < 500 && http_.empty(); ++i) {
      std::ifstream in(portFile);
      int http = 0, fast = 0;
      if (in >> http >> fast && http > 0 && fast > 0) {
        http_ = std::to_string(http);
        fast_ = std::to_string(fast);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (http_.empty()) throw std::runtime_error("qepserver did not start");
  }
  const std::string& HttpPort() const { return http_; }
  const std::string& FastPort() const { return fast_; }

 private:
  TempDir folder_;
  std::string http_, fast_;
  std::unique_ptr<Child> process_;
};

class FastTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    SetSettingsDirectory(settings_.Path());
    ::setenv("QEP_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    program_ = files_.Path() / "qepconsole-plain";
    std::ofstream(program_) << "a console program file without a customisation block";
  }
  void TearDown() override {
    window_.reset();
    SetSettingsDirectory({});
  }

  TFmMain& Open() {
    ConsoleOptions options;
    options.ProgramFile = program_;
    options.LocaleCode = "DEU";
    options.Timings = SessionTimings::Quick();
    options.WatchScrollLock = false;
    options.Server = "127.0.0.1";
    options.Port = relay_.HttpPort();
    options.FastPort = relay_.FastPort();
    window_ = std::make_unique<TFmMain>(std::move(options));
    window_->show();
    return *window_;
  }

  std::string StartSupport(TFmMain& window) {
    EXPECT_TRUE(WaitUntil([&] {
      return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled();
    }));
    window.rbtnsSitzmodus(kModeSupport);
    window.rbtnStartClick();
    EXPECT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); }));
    return JoinCodeOf(window.Session().SessionNumber());
  }

  std::unique_ptr<ConsoleProcess> Partner(const std::string& code) {
    return std::make_unique<ConsoleProcess>(
        std::vector<std::string>{"--join", code, "--name", "Kunde", "--server", "127.0.0.1", "--port",
                                 relay_.HttpPort(), "--fast-port", relay_.FastPort(), "--quick-waits"},
        partnerRuntime_.Path());
  }

  FastRelay relay_;
  TempDir settings_, runtime_, partnerRuntime_, files_;
  std::filesystem::path program_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<TFmMain> window_;
};

TEST_F(FastTransportTest, SupportOnTheFastChannelGoesLiveInDirectMode) {
  TFmMain& window = Open();
  // The product's range lies among the system's ports for outgoing connections, which a
  // machine busy with other tests may hold; the window's listener takes a free port here.
  window.Session().DirectFirstPort = window.Session().DirectLastPort = FreeListenerPort();
  StartSupport(window);
  TSessionControl& session = window.Session();
  EXPECT_TRUE(session.FastChannel);
  EXPECT_TRUE(session.FastClientConnected());
  ASSERT_EQ(session.DirectPort, session.DirectFirstPort);
  EXPECT_TRUE(session.DirectMode);
  auto* symbol = window.findChild<QLabel*>("ImgQEPDirect");
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(symbol->toolTip().toStdString(), "QEPDirect Port aufgeschaltet: " + std::to_string(session.DirectPort));
  ASSERT_NE(session.DirectListener(), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return session.DirectListener()->OpenConnections() == 1; }));

  auto partner = Partner(JoinCodeOf(session.SessionNumber()));
  ASSERT_TRUE(WaitUntil([&] { return session.SessionState() == kSessionLive; })) << ::testing::PrintToString(partner->LogLines());
  ASSERT_TRUE(WaitUntil([&] { return partner->Logged("state\t2"); })) << ::testing::PrintToString(partner->LogLines());
  EXPECT_GT(session.PartnerWidth(), 0);
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(FastTransportTest, AConsoleForcedToHttpMeetsAPartnerOnTheFastChannel) {
  WriteRegText("ProxyErzw", "True", kProxyKey);
  TFmMain& window = Open();
  StartSupport(window);
  TSessionControl& session = window.Session();
  EXPECT_FALSE(session.FastChannel);
  EXPECT_FALSE(session.DirectMode);

  auto partner = Partner(JoinCodeOf(session.SessionNumber()));
  ASSERT_TRUE(WaitUntil([&] { return session.SessionState() == kSessionLive; })) << ::testing::PrintToString(partner->LogLines());
  ASSERT_TRUE(WaitUntil([&] { return partner->Logged("state\t2"); }));
  EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
}  // namespace qep::test
