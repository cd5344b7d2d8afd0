// The console's window and a partner qepconsole process on the relay server's fast port:
// in Support mode both sides take the fast channel, the console opens its direct listener
// and the server connects to it (direct mode); with HTTP forced on the console (the
// partner still on the fast channel) the mixed pair meets in the same room.
#include <QLabel>

#include <fstream>

#include "config/registry_settings.h"
#include "console_fixture.h"
#include "platform/settings_store.h"
#include "session/session_status.h"
#include "ui/fm_main.h"

namespace qep::test {
namespace {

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
    options.Port = relay_.HttpPortText();
    options.FastPort = relay_.FastPortText();
    window_ = std::make_unique<TFmMain>(std::move(options));
    window_->show();
    return *window_;
  }

  std::string StartSupport(TFmMain& window) {
    EXPECT_TRUE(WaitUntil(
        [&] { return !window.StartupRunning() && window.findChild<QWidget*>("btIpPortSrv")->isEnabled(); }));
    window.rbtnsSitzmodus(kModeSupport);
    window.rbtnStartClick();
    EXPECT_TRUE(WaitUntil(
        [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); }));
    return JoinCodeOf(window.Session().SessionNumber());
  }

  std::unique_ptr<ConsoleProcess> Partner(const std::string& code) {
    return std::make_unique<ConsoleProcess>(
        std::vector<std::string>{"--join", code, "--name", "Kunde", "--server", "127.0.0.1", "--port",
                                 relay_.HttpPortText(), "--fast-port", relay_.FastPortText(), "--quick-waits"},
        partnerRuntime_.Path());
  }

  RelayServer relay_{{"Anna Berger"}};
  TempFolder settings_, runtime_, partnerRuntime_, files_;
  std::filesystem::path program_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<TFmMain> window_;
};

TEST_F(FastTransportTest, SupportOnTheFastChannelGoesLiveInDirectMode) {
  TFmMain& window = Open();
  // The product's range lies among the system's ports for outgoing connections, which a
  // machine busy with other tests may hold; the window's listener takes a free port here.
  window.Session().DirectFirstPort = window.Session().DirectLastPort = FreePort();
  StartSupport(window);
  TSessionControl& session = window.Session();
  EXPECT_TRUE(session.FastChannel);
  EXPECT_TRUE(session.FastClientConnected());
  ASSERT_EQ(session.DirectPort, session.DirectFirstPort);
  EXPECT_TRUE(session.DirectMode);
  auto* symbol = window.findChild<QLabel*>("ImgQEPDirect");
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(symbol->toolTip().toStdString(),
            "QEPDirect Port aufgeschaltet: " + std::to_string(session.DirectPort));
  ASSERT_NE(session.DirectListener(), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return session.DirectListener()->OpenConnections() == 1; }));

  auto partner = Partner(JoinCodeOf(session.SessionNumber()));
  ASSERT_TRUE(WaitUntil([&] { return session.SessionState() == kSessionLive; }))
      << ::testing::PrintToString(partner->LogLines());
  ASSERT_TRUE(WaitUntil([&] { return partner->Logged("state\t2"); }))
      << ::testing::PrintToString(partner->LogLines());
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
  ASSERT_TRUE(WaitUntil([&] { return session.SessionState() == kSessionLive; }))
      << ::testing::PrintToString(partner->LogLines());
  ASSERT_TRUE(WaitUntil([&] { return partner->Logged("state\t2"); }));
  EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
}  // namespace qep::test
