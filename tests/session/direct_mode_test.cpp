// The session start with the fast channel and direct mode against the real qepserver: in
// Support mode the console opens its direct listener, keeps a connection to the fast port,
// announces the listener with command 66 and starts the direct receivers; what the
// presenting partner posts then arrives through the listener. Forced HTTP skips all of it,
// and the Present mode opens no listener.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "../transport/fast_relay_server.h"
#include "config/language.h"
#include "config/registry_settings.h"
#include "crypto/crypt_rijndael.h"
#include "platform/settings_store.h"
#include "run_sequence.h"
#include "session/session_control.h"
#include "support/user_report.h"
#include "support/utilities.h"
#include "wait.h"

namespace qep {
namespace {

using namespace std::chrono_literals;

// Records what the session shows: status texts, join code, direct hint and availability, and
// closing; everything else is ignored. Its own screen is fixed at 1024 × 768.
class DirectView : public SessionView {
 public:
  void SetStatusText(const std::string& text) override { statuses.push_back(text); }
  void SetStatusHint(const std::string&) override {}
  void ShowConnectionState(bool, bool) override {}
  void ShowConnectedSymbol() override {}
  void AdvanceIndicator(int, bool) override {}
  void ShowBacklog(int) override {}
  void ShowJoinCode(const std::string& code) override { joinCode = code; }
  void ShowStartButtonState(int, const std::string&) override {}
  void SetBusyCursor(bool) override {}
  void ShowCompactPanel() override {}
  void ShowFullPanel() override {}
  void PrepareViewerBitmap() override {}
  void FitPartnerScreenWindow() override {}
  void ArrangeDirectionButtons(bool) override {}
  void ShowRemoteControlState(bool) override {}
  void EnablePresentingMenu(bool) override {}
  void SetTopmost(bool) override {}
  void CloseWindow() override { closed = true; }
  WindowBounds Bounds() const override { return {0, 0, 342, 382}; }
  bool IsSizeableNormal() const override { return false; }
  bool PointerInside(const WindowBounds&) const override { return false; }
  void OwnScreenSize(int& width, int& height) const override {
    width = 1024;
    height = 768;
  }
  void ShowNotice(int, const std::string&) override {}
  void ShowPartnerSnapshot(const std::vector<std::uint8_t>&) override {}
  bool AskOperatorPin() override { return true; }
  // The hint is compared with the status text, so both must carry the same port message.
  void ShowDirectSymbol(const std::string& hint, bool available) override {
    directHint = hint;
    directAvailable = available;
  }

  std::vector<std::string> statuses;
  std::string joinCode, directHint;
  bool directAvailable = false, closed = false;
};

// The test polls Calls() while pushes are recorded, so both Add and Calls lock mutex_, and Calls
// returns a copy.
class PushRecorder : public DirectReceivers {
 public:
  void ReceivePart(const std::string& payload) override { Add("part " + payload); }
  void SetPartnerStripHeight(int stripHeight) override { Add("strip " + std::to_string(stripHeight)); }
  // Cursor records are logged only by their size.
  void ApplyCursorRecord(const std::string& payload) override { Add("cursor " + std::to_string(payload.size())); }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class DirectModeSessionTest : public ::testing::Test {
 protected:
  // One QCoreApplication serves the suite and is created only when none exists; argc and argv are
  // static because QCoreApplication keeps references to them. German is chosen because the status
  // texts compared below are German.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "session_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
    if (!LanguageStore()) {
      FillLanguageStore(CreateLanguageStore());
      LanguageStore()->SetLanguage("DE");
    }
  }
  static void TearDownTestSuite() { app_.reset(); }
  // Settings go to a per-test temporary folder, so a value such as ProxyErzw written by one test
  // does not reach the next.
  void SetUp() override { SetSettingsDirectory(settings_.Path()); }
  void TearDown() override { SetSettingsDirectory({}); }

  // First and last direct port are the same free port, so the listener's port is known in advance;
  // the hook counts direct receiver starts instead of running them.
  std::unique_ptr<TSessionControl> Start(int mode, bool presenting) {
    auto session = std::make_unique<TSessionControl>(view_);
    session->SetTimings(SessionTimings::Quick());
    session->SetServer("127.0.0.1", std::to_string(relay_.HttpPort()), std::to_string(relay_.FastPort()));
    session->SetSessionMode(mode);
    session->SetPresenting(presenting);
    session->SetDirectReceivers(&pushes_);
    session->DirectFirstPort = session->DirectLastPort = test::FreePort();
    TSessionControl::ChannelHooks hooks;
    hooks.StartDirectReceiver = [this] { ++directStarts_; };
    session->SetChannelHooks(hooks);
    TSessionControl::ConnectRequest request;
    request.OperatorSelected = true;
    request.OperatorText = "AB";
    EXPECT_EQ(test::AwaitStart(*session, [&] { return session->ConnectSession(request); }), true);
    return session;
  }

  // An empty answer stays empty instead of being decrypted.
  std::string Text(const std::string& path) {
    THTTPKomm http;
    std::string answer;
    http.Request(false, THTTPKomm::kGetText, answer, nullptr,
                 "http://127.0.0.1:" + std::to_string(relay_.HttpPort()) + path);
    return answer.empty() ? std::string() : DecryptFromHex(answer);
  }
  void PostBody(const std::string& path, const std::string& body) {
    THTTPKomm http;
    std::string answer;
    MemoryStream stream(body);
    http.Request(false, THTTPKomm::kPostStream, answer, &stream,
                 "http://127.0.0.1:" + std::to_string(relay_.HttpPort()) + path);
  }

  static inline std::unique_ptr<QCoreApplication> app_;
  test::TempFolder settings_;
  test::RelayWithFastPort relay_;
  MessageBoxRecorder boxes_;
  DirectView view_;
  PushRecorder pushes_;
  int directStarts_ = 0;
};

// Expects the console to be waiting with the fast client connected and the listener open on the
// chosen port, with the hint also shown as a status.
TEST_F(DirectModeSessionTest, SupportOnTheFastChannelGoesDirectAndPushesArrive) {
  auto session = Start(kModeSupport, false);
  ASSERT_EQ(session->SessionState(), kSessionWaiting);
  EXPECT_TRUE(session->FastChannel);
  EXPECT_TRUE(session->FastClientConnected());
  ASSERT_GT(session->DirectPort, 0);
  EXPECT_EQ(session->DirectPort, session->DirectFirstPort);
  const std::string opened = "QEPDirect Port aufgeschaltet: " + std::to_string(session->DirectPort);
  EXPECT_EQ(view_.directHint, opened);
  EXPECT_NE(std::find(view_.statuses.begin(), view_.statuses.end(), opened), view_.statuses.end());
  EXPECT_TRUE(session->DirectMode);
  EXPECT_EQ(directStarts_, 1);

  // The partner joins and presents over HTTP; the server pushes into the listener.
  const auto joined = SplitText(Text("/0/70/" + view_.joinCode + "/" + ToHex("Kunde")), '|');
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_EQ(Text("/" + joined[1] + "/38/1920/1080/0"), "0");
  PostBody("/" + joined[1] + "/48", "part-1");
  // Pushes reach the listener asynchronously, so the test polls for up to 5s; the screen size
  // arrives first as a strip height, then the part.
  test::PollUntil([&] { return pushes_.Calls().size() >= 2; }, 5s);
  EXPECT_EQ(pushes_.Calls(), (std::vector<std::string>{"strip 180", "part part-1"}));
  session->CloseDirectListener();
}

// ProxyErzw set to True forces HTTP, so the fast channel, the probe and the direct receivers are
// all skipped.
TEST_F(DirectModeSessionTest, ForcedHttpSkipsTheProbeAndDirectMode) {
  WriteRegText("ProxyErzw", "True", kProxyKey);
  auto session = Start(kModeSupport, false);
  EXPECT_FALSE(session->FastChannel);
  EXPECT_FALSE(session->FastClientConnected());
  EXPECT_NE(std::find(view_.statuses.begin(), view_.statuses.end(), "QEP override initiated..."),
            view_.statuses.end());
  EXPECT_FALSE(session->DirectMode);
  EXPECT_EQ(directStarts_, 0);
  session->CloseDirectListener();
}

// In Present mode no listener exists, and DirectPort stays -1.
TEST_F(DirectModeSessionTest, PresentModeOpensNoListener) {
  auto session = Start(kModePresent, true);
  EXPECT_TRUE(session->FastChannel);
  EXPECT_EQ(session->DirectPort, -1);
  EXPECT_FALSE(session->DirectMode);
  EXPECT_EQ(session->DirectListener(), nullptr);
}

}  // namespace
}  // namespace qep
