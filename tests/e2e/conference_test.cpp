// A web conference between real processes and X servers. The operator's console runs in
// this process on its own desktop with an xterm (blue ground, yellow letters) and sets up
// a conference for three participants through its dialog; it starts two participant
// processes of qepconsole itself. Three participants (qepconsole --join-conference) each
// view the operator's desktop on a desktop of their own. The test checks what the users
// see and what arrives: a line typed into the operator's xterm shows on all three
// participants' screens; "interactive for all" lets participant 1 type into the operator's
// xterm and switching it off stops that; "close for all" ends every process, the
// operator's included, and leaves none behind.
#include <gtest/gtest.h>

#include "conference_fixture.h"
#include "config/registry_settings.h"
#include "console_fixture.h"
#include "platform/desktop/desktop_shell.h"
#include "session/session_status.h"
#include "ui/fm_main.h"
#include "xvfb_server.h"

namespace qep::test {
namespace {

using namespace std::chrono_literals;

constexpr int kOperatorW = 1024, kOperatorH = 768;
constexpr int kParticipantW = 1280, kParticipantH = 1024;
constexpr int kParticipants = 3;
constexpr const char* kAccessCode = "Kurs 7";

class ConferenceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktops_ = std::make_unique<TwoDesktops>(kParticipantW, kParticipantH, kOperatorW, kOperatorH);
    for (int i = 1; i < kParticipants; ++i) {
      moreDesktops_.push_back(std::make_unique<XvfbServer>(kParticipantW, kParticipantH));
    }
  }
  static void TearDownTestSuite() {
    moreDesktops_.clear();
    desktops_.reset();
  }

  void SetUp() override {
    std::vector<std::string> participants = {desktops_->A().Display()};
    for (const auto& desk : moreDesktops_) participants.push_back(desk->Display());
    run_ = std::make_unique<ConferenceRun>(desktops_->B().Display(), participants);
  }
  void TearDown() override {
    run_.reset();
    xterm_.reset();
  }

  void StartXterm() {
    xterm_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/xterm", "-bg", "#0000ff", "-fg", "#ffff00", "-geometry", "60x10+480+420",
                                 "-e", "/bin/sh", "-c", "cat > " + typed_.string()},
        std::map<std::string, std::string>{{"DISPLAY", run_->OperatorDisplay()}});
  }

  static inline std::unique_ptr<TwoDesktops> desktops_;
  static inline std::vector<std::unique_ptr<XvfbServer>> moreDesktops_;
  TempFolder files_;
  std::filesystem::path typed_ = files_.Path() / "typed.txt";
  MessageBoxRecorder boxes_;
  std::unique_ptr<ConferenceRun> run_;
  std::unique_ptr<ChildProcess> xterm_;
};

TEST_F(ConferenceTest, ThreeParticipantsSeeTheDesktopSteerWhenAllowedAndAllEndTogether) {
  RelayServer relay({"Anna Berger"});
  StartXterm();
  const std::string& desk = run_->OperatorDisplay();
  ASSERT_TRUE(WaitUntil([&] { return FindColour(desk, Blueish).count > 10000; }, 20s));
  TFmMain& window = run_->OpenOperatorConsole(relay);
  run_->SetUpConference(kParticipants, kAccessCode);
  ASSERT_TRUE(WaitUntil([&] { return window.Session().SessionState() == kSessionWaiting; }, 30s))
      << "the operator's room: " << boxes_.Count() << " boxes, " << (boxes_.Count() ? boxes_.Calls()[0].text : "");
  ASSERT_TRUE(WaitUntil([&] { return ReadRegText("LaufendeTeilnNrWebKonf") == std::to_string(kParticipants); }, 30s))
      << "the conference was not set up: " << ReadRegText("MultiPresModus");
  ASSERT_TRUE(WaitUntil([&] { return LiveConsoleChildren().size() == kParticipants - 1; }, 10s));
  EXPECT_EQ(window.ParticipantNumber(), 1);
  EXPECT_EQ(ReadRegText("MultiPresModus"), "True");

  for (int n = 1; n <= kParticipants; ++n) {
    run_->StartParticipant(n, relay, kAccessCode);
    // One after another: each takes the next free room of the conference.
    ASSERT_TRUE(WaitUntil([&] { return run_->ParticipantLive(n); }, 60s)) << "participant " << n << " is not live";
  }
  // Each participant's screen shows the operator's xterm.
  for (int n = 1; n <= kParticipants; ++n) {
    EXPECT_TRUE(WaitUntil([&] { return FindColour(run_->ParticipantDisplay(n), Blueish).count > 10000; }, 30s))
        << "participant " << n;
  }

  // A line typed into the operator's xterm reaches all three.
  std::vector<long> lettersBefore;
  for (int n = 1; n <= kParticipants; ++n) lettersBefore.push_back(FindColour(run_->ParticipantDisplay(n), Yellowish).count);
  ASSERT_EQ(RunWithDisplay(desk, {"xdotool", "mousemove", "700", "480", "type", "--delay", "20", std::string(40, '#')}),
            0);
  for (int n = 1; n <= kParticipants; ++n) {
    const long before = lettersBefore[static_cast<std::size_t>(n - 1)];
    EXPECT_TRUE(WaitUntil([&] { return FindColour(run_->ParticipantDisplay(n), Yellowish).count > before + 300; }, 30s))
        << "participant " << n << " did not see the typed line";
  }
  // The operator's pointer away from the console windows, which would block steering.
  RunWithDisplay(desk, {"xdotool", "mousemove", "1000", "740"});

  // Interactive for all: participant 1 (in the operator's own room) types into the xterm.
  window.ControlConference(TFmMain::ConferenceControl::AllInteractive);
  ASSERT_TRUE(WaitUntil([&] { return window.Session().RemoteControlOn(); }, 20s));
  const ColourSpot xtermSeen = FindColour(run_->ParticipantDisplay(1), Blueish);
  const std::string overX = std::to_string((xtermSeen.left + xtermSeen.right) / 2);
  const std::string overY = std::to_string(xtermSeen.top + (xtermSeen.bottom - xtermSeen.top) * 3 / 4);
  const auto typeAsParticipant = [&](const std::string& text) {
    // No window manager gives the participant's console the focus: xdotool does.
    RunWithDisplay(run_->ParticipantDisplay(1),
                   {"xdotool", "search", "--onlyvisible", "--name", "ZIZUrozuvu", "windowfocus", "--sync"});
    const std::string& display = run_->ParticipantDisplay(1);
    RunWithDisplay(display, {"xdotool", "mousemove", overX, overY, "click", "1", "sleep", "0.3"});
    RunWithDisplay(display, {"xdotool", "type", "--delay", "30", text});
    return RunWithDisplay(display, {"xdotool", "key", "Return"});
  };
  bool arrived = false;
  for (int attempt = 0; attempt < 10 && !arrived; ++attempt) {
    ASSERT_EQ(typeAsParticipant("hallo"), 0);
    arrived = WaitUntil([&] { return ReadWholeFile(typed_).find("hallo") != std::string::npos; }, 3s);
  }
  EXPECT_TRUE(arrived) << "the participant could not type while interactive";

  window.ControlConference(TFmMain::ConferenceControl::AllInteractive);
  ASSERT_TRUE(WaitUntil([&] { return !window.Session().RemoteControlOn(); }, 20s));
  ASSERT_EQ(typeAsParticipant("welt"), 0);
  EXPECT_FALSE(WaitUntil([&] { return ReadWholeFile(typed_).find("welt") != std::string::npos; }, 4s))
      << "the participant still typed after interactive mode was switched off";

  // Close for all: every process ends, none is left behind.
  const auto closeStart = std::chrono::steady_clock::now();
  window.ControlConference(TFmMain::ConferenceControl::CloseForAll);
  EXPECT_TRUE(WaitUntil([&] { return window.Closed(); }, 30s)) << "the operator's console stayed open";
  EXPECT_TRUE(WaitUntil([&] { return LiveConsoleChildren().empty(); }, 30s)) << "participant processes are left";
  for (int n = 1; n <= kParticipants; ++n) {
    EXPECT_TRUE(run_->Participant(n).WaitForExit(30s)) << "participant " << n << "'s console stayed open";
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - closeStart).count();
  std::printf("conference closed for all in %.1f s\n", seconds);
  ReapProgramCopies();
  EXPECT_TRUE(LiveConsoleChildren().empty());
}

}  // namespace
}  // namespace qep::test
