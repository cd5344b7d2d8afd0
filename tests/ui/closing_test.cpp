// Closing the console at any moment ends it promptly, and a foreign answer never ends it
// with a terminate: the real qepconsole closed (SIGTERM) during its start-up search
// against a server that takes the request and never answers; the real window closed in
// the middle of a direction switch while the relay server is stopped; and a tiny HTTP
// peer that answers "ZZ-not-hex" to one command path after another.
#include <QElapsedTimer>
#include <QLabel>

#include <chrono>
#include <csignal>
#include <fstream>

#include "config/registry_settings.h"
#include "console_fixture.h"
#include "crypto/crypt_rijndael.h"
#include "platform/settings_store.h"
#include "session/session_status.h"
#include "session/ui_task.h"
#include "support/memory_stream.h"
#include "support/utilities.h"
#include "test_endpoint.h"
#include "transport/http_komm.h"
#include "ui/fm_main.h"
#include "ui/message_box.h"

namespace qep::test {
namespace {

constexpr auto kPromptClose = std::chrono::milliseconds(2000);

class ClosingTest : public ::testing::Test {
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
    ClearTransportStop();
    SetSettingsDirectory({});
  }

  ConsoleOptions Options(const std::string& port) {
    ConsoleOptions options;
    options.ProgramFile = program_;
    options.LocaleCode = "DEU";
    options.Timings = SessionTimings::Quick();
    options.WatchScrollLock = false;
    options.Server = "127.0.0.1";
    options.Port = port;
    options.FastPort = std::to_string(FreePort());
    return options;
  }
  TFmMain& Open(ConsoleOptions options) {
    window_ = std::make_unique<TFmMain>(std::move(options));
    window_->show();
    return *window_;
  }
  bool StartupDone() {
    return !window_->StartupRunning() && window_->findChild<QWidget*>("btIpPortSrv")->isEnabled();
  }

  TempFolder settings_, runtime_, partnerRuntime_, files_;
  std::filesystem::path program_;
  MessageBoxRecorder boxes_;
  std::unique_ptr<TFmMain> window_;
};

TEST_F(ClosingTest, ClosedDuringTheStartUpSearchAgainstASilentServerTheProcessEndsWithinTwoSeconds) {
  // The server reads the connection test and never answers: only the stop ends the wait.
  TestEndpoint silent([](const RecordedRequest&) { return Hang(); });
  ConsoleProcess console({"--server", "127.0.0.1", "--port", silent.PortText(), "--fast-port",
                          std::to_string(FreePort()), "--quick-waits"},
                         runtime_.Path());
  ASSERT_TRUE(WaitUntil([&] { return silent.Connections() > 0; }));
  QElapsedTimer clock;
  clock.start();
  console.Terminate();
  ASSERT_TRUE(WaitUntil([&] { return !console.Running(); }, kPromptClose)) << clock.elapsed() << " ms";
  EXPECT_LT(clock.elapsed(), kPromptClose.count());
  EXPECT_EQ(console.ExitCode(), 0);
  EXPECT_TRUE(console.Logged("exit\t0"));
}

TEST_F(ClosingTest, ClosedDuringADirectionSwitchTheWindowClosesAndTheWorkersStopWithinTwoSeconds) {
  RelayServer relay({"Anna Berger"});
  TFmMain& window = Open(Options(relay.HttpPortText()));
  ASSERT_TRUE(WaitUntil([&] { return StartupDone(); }));
  window.rbtnsSitzmodus(kModeSupport);
  window.rbtnStartClick();
  ASSERT_TRUE(WaitUntil(
      [&] { return window.Session().SessionState() == kSessionWaiting && !window.Session().StartRunning(); }));
  ConsoleProcess partner(
      {"--join", JoinCodeOf(window.Session().SessionNumber()), "--name", "Kunde", "--server", "127.0.0.1",
       "--port", relay.HttpPortText(), "--fast-port", std::to_string(FreePort()), "--quick-waits"},
      partnerRuntime_.Path());
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionLive; }));

  // The server stops answering just as the switch is asked for: the switch hangs.
  const long long elapsed = CloseDuringAHangingSwitch(window, relay, kPromptClose);
  EXPECT_GE(elapsed, 0) << "the window did not close in time";
  EXPECT_LT(elapsed, kPromptClose.count());
}

// Which command answers "ZZ-not-hex", and what the console does about it.
struct ForeignAnswerCase {
  const char* name;
  bool (*isCommand)(const std::string& target);  // the request that gets the foreign answer
  bool lengthPrefixed;                           // the command's answer is a length-prefixed text in the body
  bool startSession;                             // the foreign answer comes during the session start
  bool windowCloses;                             // a failed session start closes the window by design
  bool join = false;                             // the partner side, which joins with a code at once
};

bool IsOperatorList(const std::string& target) { return target.rfind("/0/63/", 0) == 0; }
bool IsProtocolVersion(const std::string& target) { return target.rfind("/0/31/", 0) == 0; }
// The room request: command 1 under the operator's segment.
bool IsRoomRequest(const std::string& target) {
  return target.rfind("/0/", 0) != 0 && target.find("/1/") != std::string::npos;
}
bool IsJoin(const std::string& target) { return target.rfind("/0/70/", 0) == 0; }

std::string LengthPrefixed(const std::string& text) {
  MemoryStream stream;
  WriteLenString(text, stream);
  return stream.ToString();
}

class ForeignAnswerTest : public ClosingTest, public ::testing::WithParamInterface<ForeignAnswerCase> {};

TEST_P(ForeignAnswerTest, ANonHexAnswerShowsAMessageAndTheConsoleGoesOn) {
  const ForeignAnswerCase& c = GetParam();
  TestEndpoint peer([c](const RecordedRequest& request) {
    const std::string& target = request.target;
    if (c.isCommand(target)) return Reply(200, c.lengthPrefixed ? LengthPrefixed("ZZ-not-hex") : "ZZ-not-hex");
    if (target.rfind("/0/19/", 0) == 0) return Reply(200, "Ok");
    if (IsProtocolVersion(target)) return Reply(200, EncryptToHex("47000016"));
    if (IsOperatorList(target)) return Reply(200, LengthPrefixed(EncryptToHex("Anna Berger")));
    if (IsRoomRequest(target)) return Reply(200, EncryptToHex("0|abcdef0123456789|1234567"));
    if (target.find("/15/") != std::string::npos) return Reply(200, EncryptToHex("-1"));  // no PIN to ask
    return Reply(200, EncryptToHex("0"));
  });
  ConsoleOptions options = Options(peer.PortText());
  if (c.join) {
    options.Join = true;
    options.JoinCode = "123456";
    options.PartnerName = "Kunde";
  }
  TFmMain& window = Open(std::move(options));
  if (!c.join) {
    ASSERT_TRUE(WaitUntil([&] { return StartupDone(); }));
  }
  if (c.startSession) {
    ASSERT_EQ(boxes_.Count(), 0u) << boxes_.Calls()[0].text;
    window.rbtnsSitzmodus(kModeSupport);
    window.rbtnStartClick();
    ASSERT_TRUE(WaitUntil([&] { return !window.Session().StartRunning(); }));
  }
  ASSERT_TRUE(WaitUntil([&] { return boxes_.Count() > 0; }));
  const MessageBoxCall box = boxes_.Calls().back();
  EXPECT_EQ(box.caption, "Fehler bei der Verbindungsherstellung!");
  EXPECT_NE(box.text.find("hexadecimal"), std::string::npos) << box.text;
  EXPECT_EQ(window.Closed(), c.windowCloses);
  if (!c.windowCloses) {
    // Still a working window: the server switch starts a new search.
    EXPECT_TRUE(window.findChild<QWidget*>("btIpPortSrv")->isEnabled());
    window.btIpPortSrvClick();
    EXPECT_TRUE(window.StartupRunning());
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandPaths, ForeignAnswerTest,
    ::testing::Values(ForeignAnswerCase{"OperatorList", IsOperatorList, true, false, false},
                      ForeignAnswerCase{"ProtocolVersion", IsProtocolVersion, false, true, true},
                      ForeignAnswerCase{"SessionRoom", IsRoomRequest, false, true, true},
                      ForeignAnswerCase{"JoinRoom", IsJoin, false, false, true, true}),
    [](const ::testing::TestParamInfo<ForeignAnswerCase>& param) { return param.param.name; });

}  // namespace
}  // namespace qep::test
