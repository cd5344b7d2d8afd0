// The communication loop of TSessionControl against a scripted relay endpoint, with a
// recording view in place of the window: the room request up to Waiting and the join
// code, a tick whose answer is not hex text keeps polling, an empty answer shows offline,
// a foreign room tag ends the session and closes the window, a presenting console sends
// a complete screen when its status asks for one, and a viewing side shows whether its
// partner lets it steer.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>

#include "config/language.h"
#include "crypto/crypt_rijndael.h"
#include "platform/settings_store.h"
#include "ports.h"
#include "protocol/status.h"
#include "protocol/answers.h"
#include "qt_wait.h"
#include "relay_server.h"
#include "run_sequence.h"
#include "session/conference_control.h"
#include "config/registry_settings.h"
#include "session/session_control.h"
#include "support/user_report.h"
#include "temp_folder.h"
#include "test_endpoint.h"
#include "wait.h"

namespace qep {
namespace {

using namespace std::chrono_literals;

// View that keeps only what the tests assert: the last status text, the online flag, the join
// code, the panel and closed flags, the indicator count, and each partner-control state. Every
// other call does nothing.
class RecordingView : public SessionView {
 public:
  void SetStatusText(const std::string& text) override { status = text; }
  void SetStatusHint(const std::string&) override {}
  void ShowConnectionState(bool isOnline, bool) override { online = isOnline; }
  void ShowConnectedSymbol() override {}
  void AdvanceIndicator(int, bool) override { ++indicatorSteps; }
  void ShowBacklog(int index) override { backlog = index; }
  void ShowJoinCode(const std::string& code) override { joinCode = code; }
  void ShowStartButtonState(int, const std::string&) override {}
  void SetBusyCursor(bool) override {}
  void ShowCompactPanel() override { compact = true; }
  void ShowFullPanel() override { compact = false; }
  void PrepareViewerBitmap() override {}
  void FitPartnerScreenWindow() override {}
  void ArrangeDirectionButtons(bool) override {}
  void ShowRemoteControlState(bool) override {}
  // Appends instead of overwriting, so a test can check the exact order in which the states were
  // shown.
  void ShowPartnerControl(PartnerControl state) override { partnerControl.push_back(state); }
  void EnablePresentingMenu(bool) override {}
  void SetTopmost(bool) override {}
  void CloseWindow() override { closed = true; }
  WindowBounds Bounds() const override { return {0, 0, 342, 382}; }
  bool IsSizeableNormal() const override { return false; }
  bool PointerInside(const WindowBounds&) const override { return false; }
  // Reports a fixed 1024x768 screen. The switch test expects the partner side's PartnerWidth to be
  // 1024, taken from this view.
  void OwnScreenSize(int& width, int& height) const override {
    width = 1024;
    height = 768;
  }
  void ShowNotice(int, const std::string&) override {}
  bool NoticeVisible() const override { return noticeVisible; }
  void BringNoticeToFront() override { ++noticeRaised; }
  void ShowCallingMarks() override { ++callingMarks; }
  void ShowPartnerSnapshot(const std::vector<std::uint8_t>&) override {}
  // Approves every PIN prompt, so no start waits on a user.
  bool AskOperatorPin() override { return true; }

  std::atomic<bool> noticeVisible{false};
  std::atomic<int> noticeRaised{0}, callingMarks{0};
  std::string status, joinCode;
  bool online = false, compact = false, closed = false;
  int indicatorSteps = 0, backlog = -1;
  std::vector<PartnerControl> partnerControl;
};

class SessionLoopTest : public ::testing::Test {
 protected:
  // One QCoreApplication and German texts for the whole suite. The expected status lines and box
  // texts below are all German.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "session_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
    test::RunEventLoopWhileWaiting();
    if (!LanguageStore()) {
      FillLanguageStore(CreateLanguageStore());
      LanguageStore()->SetLanguage("DE");
    }
  }
  static void TearDownTestSuite() { app_.reset(); }

  // Each test gets its own settings folder. Values written by one test, such as conference
  // switches or participant numbers, are therefore absent in the next test.
  void SetUp() override { SetSettingsDirectory(settings_.Path()); }
  void TearDown() override { SetSettingsDirectory({}); }

  // Answers the start commands; the status answers come from `status`.
  test::EndpointReply Answer(const test::RecordedRequest& request) {
    // Routes by path prefix. Two "/0/" commands get fixed answers. A request with "/1/" that is
    // not under "/0/" is the room request; its answer gives the session id used in all later paths
    // and the session number 1234567.
    const std::string& target = request.target;
    if (target.find("/0/19/") == 0) return test::Reply(200, EncryptToHex("Ok"));
    if (target.find("/0/31/") == 0) return test::Reply(200, EncryptToHex("47000016"));
    if (target.find("/1/") != std::string::npos && target.find("/0/") != 0)
      return test::Reply(200, EncryptToHex("0|abcdef0123456789|1234567"));
    // The "/34/" command returns an 800x600 partner screen only after a test sets partnerJoined_.
    // Before that it falls through to the plain "0" answer.
    if (target.find("/abcdef0123456789/34/") == 0 && partnerJoined_) {
      return test::Reply(200, EncryptToHex(protocol::FormatPartnerScreenAnswer(protocol::ScreenSize{800, 600})));
    }
    // polls_ counts status polls, and the tests measure the loop's ticks by it. The count is
    // passed to `status`, so a script can change its answer from a given poll on.
    if (target.find("/abcdef0123456789/32/") == 0) {
      ++polls_;
      return status(polls_.load());
    }
    // Every other command, including leave "/5/" and close "/41/", is acknowledged with "0".
    return test::Reply(200, EncryptToHex("0"));
  }

  // Starts an operator session with quick timings against the scripted endpoint, and passes a free
  // port where nothing listens as the third server argument. AwaitStart yields nullopt on timeout,
  // so the check also fails if StartFinished never comes.
  std::unique_ptr<TSessionControl> Connect(test::TestEndpoint& endpoint) {
    auto session = std::make_unique<TSessionControl>(view_);
    session->SetTimings(SessionTimings::Quick());
    session->SetServer("127.0.0.1", endpoint.PortText(), std::to_string(test::FreePort()));
    TSessionControl::ConnectRequest request;
    request.OperatorSelected = true;
    request.OperatorText = "Anna Berger";
    EXPECT_EQ(test::AwaitStart(*session, [&] { return session->ConnectSession(request); }), true);
    return session;
  }

  static inline std::unique_ptr<QCoreApplication> app_;
  test::TempFolder settings_;
  MessageBoxRecorder boxes_;
  RecordingView view_;
  std::atomic<int> polls_{0};
  std::atomic<bool> partnerJoined_{false};
  // Must be set before Connect, because status polls can begin as soon as the start finishes.
  std::function<test::EndpointReply(int)> status;
};

TEST_F(SessionLoopTest, RoomGivesWaitingAndTheJoinCode) {
  status = [](int) { return test::Reply(200, EncryptToHex("abcde1|1|0|11|1|1|1")); };
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return Answer(r); });
  auto session = Connect(endpoint);
  EXPECT_EQ(session->SessionState(), kSessionWaiting);
  EXPECT_EQ(session->SessionNumber(), 1234567);
  EXPECT_EQ(view_.joinCode, "765432");
  ASSERT_TRUE(
      test::WaitUntil([&] { return view_.status == "Sitzung bereit - Warte auf Beitritt eines Partners"; }));
  EXPECT_TRUE(view_.online);
  EXPECT_EQ(boxes_.Count(), 0u);
}

// Status position 17 "0" asks the live presenting side for its whole screen; "1" does not.
class CompleteScreenTest : public SessionLoopTest, public ::testing::WithParamInterface<bool> {};

// Built by hand instead of with Connect, because the hooks and the presenting role must be in
// place before ConnectSession runs.
TEST_P(CompleteScreenTest, PresentingConsoleSendsTheWholeScreenWhenAsked) {
  const bool asked = GetParam();
  status = [asked](int) {
    protocol::StatusFields fields;
    fields.RoomTag = "abcde";
    fields.JoinFlag = "0";  // the partner has joined and wants the screen
    fields.AliveFlag = "1";
    fields.OwnDirection = "1";
    fields.FullScreenFlag = asked ? "0" : "1";
    return test::Reply(200, EncryptToHex(protocol::FormatStatus(fields)));
  };
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return Answer(r); });
  auto session = std::make_unique<TSessionControl>(view_);
  std::atomic<int> requests{0};
  TSessionControl::ChannelHooks hooks;
  hooks.SendCompleteScreen = [&] { ++requests; };
  session->SetChannelHooks(std::move(hooks));
  session->SetPresenting(true);
  session->SetTimings(SessionTimings::Quick());
  session->SetServer("127.0.0.1", endpoint.PortText(), std::to_string(test::FreePort()));
  TSessionControl::ConnectRequest request;
  request.OperatorSelected = true;
  request.OperatorText = "Anna Berger";
  ASSERT_EQ(test::AwaitStart(*session, [&] { return session->ConnectSession(request); }), true);
  ASSERT_TRUE(test::WaitUntil([&] { return session->SessionState() == kSessionLive; }));
  // Counting from the poll at which the session went live: two more polls give the loop at least
  // one full tick with the live status, so any complete-screen request it makes has been counted.
  const int livePolls = polls_;
  ASSERT_TRUE(test::WaitUntil([&] { return polls_ >= livePolls + 2; }));
  if (asked) {
    EXPECT_GE(requests, 1);
  } else {
    EXPECT_EQ(requests, 0);
  }
}

// Names the two instances "Asked" and "NotAsked" instead of by index.
INSTANTIATE_TEST_SUITE_P(Flag, CompleteScreenTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& flag) {
                           return flag.param ? "Asked" : "NotAsked";
                         });

// While a notice shows, every pass of the loop brings it to the front, and a click on the
// direction button shows its calling marks instead of switching again.
TEST_F(SessionLoopTest, AVisibleNoticeIsKeptInFrontAndASwitchClickCallsAttentionToIt) {
  status = [](int) { return test::Reply(200, EncryptToHex("abcde1|1|0|01|0|1|1")); };
  std::atomic<int> switches{0};
  test::TestEndpoint endpoint([&](const test::RecordedRequest& r) {
    if (r.target.find("/abcdef0123456789/35/") == 0) ++switches;
    return Answer(r);
  });
  // Lets the partner-screen command answer 800x600 instead of "0".
  partnerJoined_ = true;
  auto session = Connect(endpoint);
  ASSERT_TRUE(test::WaitUntil([&] { return session->SessionState() == kSessionLive; }));
  view_.noticeVisible = true;
  // Baselines exclude raises and polls that happened before the notice became visible.
  const int raisedBefore = view_.noticeRaised;
  const int polls = polls_;
  // Three more polls, and at least two raises are expected: the loop brings the notice forward on
  // its passes while it shows.
  ASSERT_TRUE(test::WaitUntil([&] { return polls_ >= polls + 3; }));
  EXPECT_GE(view_.noticeRaised - raisedBefore, 2);
  // Both clicks only add calling marks. No "/35/" request goes out and no switch is left running.
  session->SwitchDirection();
  session->SwitchDirection();
  EXPECT_EQ(view_.callingMarks, 2);
  EXPECT_FALSE(session->SwitchRunning());
  view_.noticeVisible = false;
  session->SwitchDirection();  // the notice has gone: now the click switches
  ASSERT_TRUE(test::WaitUntil([&] { return switches > 0; }));
  // Exactly one switch request. The two clicks made while the notice showed sent nothing, and the
  // marks count stays at 2.
  EXPECT_EQ(switches, 1);
  EXPECT_EQ(view_.callingMarks, 2);
}

// Against the real relay server: the operator views, the partner has joined and presents
// but has not gone live yet (its first look at the status comes late) when the operator
// switches the direction. The partner must not wait for ever for a viewer: it views, and
// both sides are live in the switched direction.
TEST_F(SessionLoopTest, ASwitchBeforeThePartnerIsLiveIsFollowedByThePartner) {
  // A real relay server that knows the one operator name the request below uses.
  test::RelayServer relay({"Anna Berger"});
  auto operatorSide = std::make_unique<TSessionControl>(view_);
  operatorSide->SetTimings(SessionTimings::Quick());
  operatorSide->SetServer("127.0.0.1", relay.HttpPortText(), std::to_string(test::FreePort()));
  TSessionControl::ConnectRequest request;
  request.OperatorSelected = true;
  request.OperatorText = "Anna Berger";
  ASSERT_EQ(test::AwaitStart(*operatorSide, [&] { return operatorSide->ConnectSession(request); }), true);

  RecordingView partnerView;
  auto partnerSide = std::make_unique<TSessionControl>(partnerView);
  SessionTimings slow = SessionTimings::Quick();
  // The partner's loop looks at the status only every 3 s. The operator is therefore live and
  // switches before the partner has gone live.
  slow.PresentingIntervalMs = 3000;  // the partner's loop looks late: the operator switches first
  partnerSide->SetTimings(slow);
  partnerSide->SetServer("127.0.0.1", relay.HttpPortText(), std::to_string(test::FreePort()));
  // Joins with the code the operator's view recorded. The partner starts in the presenting role,
  // as the next assertion checks.
  ASSERT_EQ(test::AwaitStart(*partnerSide, [&] { return partnerSide->JoinSession(view_.joinCode, "Kunde"); }),
            true);
  ASSERT_TRUE(partnerSide->Presenting());

  // Waits of up to 10 s, because real relay traffic is slower than the scripted endpoint.
  ASSERT_TRUE(test::WaitUntil([&] { return operatorSide->SessionState() == kSessionLive; }, 10s));
  // Confirms the race the test needs: the partner is still Waiting when the operator switches.
  ASSERT_EQ(partnerSide->SessionState(), kSessionWaiting);
  operatorSide->SwitchDirection();
  // Waits until the operator's switch has finished and it presents, before looking at the partner.
  ASSERT_TRUE(test::WaitUntil([&] { return operatorSide->Presenting() && !operatorSide->SwitchRunning(); }, 10s));

  EXPECT_TRUE(test::WaitUntil([&] { return partnerSide->SessionState() == kSessionLive; }, 15s))
      << "the partner still waits: " << partnerView.status;
  EXPECT_FALSE(partnerSide->Presenting());
  EXPECT_TRUE(operatorSide->Presenting());
  EXPECT_EQ(operatorSide->SessionState(), kSessionLive);
  EXPECT_EQ(partnerSide->PartnerWidth(), 1024);  // the operator's screen, as its view announces it
}

TEST_F(SessionLoopTest, ATickWithAnAnswerThatIsNotHexKeepsPolling) {
  // Polls 1 and 2 answer text that cannot be hex-decoded. Waiting for poll 4 and online makes sure
  // the valid answers after them were processed without stopping the loop or changing its state.
  status = [](int poll) {
    return poll <= 2 ? test::Reply(200, "this is not hex text")
                     : test::Reply(200, EncryptToHex("abcde1|1|0|11|1|1|1"));
  };
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return Answer(r); });
  auto session = Connect(endpoint);
  ASSERT_TRUE(test::WaitUntil([&] { return polls_ >= 4 && view_.online; }));
  EXPECT_TRUE(session->LoopRunning());
  EXPECT_EQ(session->SessionState(), kSessionWaiting);
}

TEST_F(SessionLoopTest, NoAnswerShowsOfflineAndTheLoopGoesOn) {
  // Polls 1 to 3 fail with 500 and an empty body, and the view shows the network-error offline
  // text. Poll 4 brings a status again; the view goes online and the window stays open.
  status = [](int poll) {
    return poll <= 3 ? test::Reply(500, "") : test::Reply(200, EncryptToHex("abcde1|1|0|11|1|1|1"));
  };
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return Answer(r); });
  auto session = Connect(endpoint);
  ASSERT_TRUE(test::WaitUntil([&] { return polls_ >= 1 && view_.status == "offline...   Netzwerkfehler"; }));
  EXPECT_FALSE(view_.online);
  ASSERT_TRUE(test::WaitUntil([&] { return view_.online; }));
  EXPECT_FALSE(view_.closed);
}

TEST_F(SessionLoopTest, ARoomThatGoesWithoutOurEndReturnsTheOperatorToTheStart) {
  // The room's tag changes: the partner closed the room. The operator is told and stays
  // for the next session; nothing of the old one is left.
  status = [](int poll) {
    // Poll 1 has the room's tag. From poll 2 on the tag is "-----", which the session takes as the
    // partner having closed the room.
    return test::Reply(200, EncryptToHex(poll <= 1 ? "abcde1|1|0|11|1|1|1" : "-----1|1|0|10|0|1|1"));
  };
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return Answer(r); });
  auto session = Connect(endpoint);
  int returned = 0;
  // Connected after the start finished. The tag only changes from poll 2 on, so the signal is
  // counted.
  QObject::connect(session.get(), &TSessionControl::ReturnedToStart, [&] { ++returned; });
  ASSERT_TRUE(test::WaitUntil([&] { return returned > 0 && boxes_.Count() > 0; }));
  EXPECT_EQ(returned, 1);
  EXPECT_FALSE(view_.closed);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_NE(boxes_.Calls()[0].text.find("Ihr Partner hat die Sitzung beendet"), std::string::npos);
  EXPECT_EQ(view_.status, "Sitzung wurde beendet");
  EXPECT_EQ(session->SessionState(), kSessionIdle);
  // State back to idle and an empty session id show that nothing of the old session remains for
  // the next start.
  EXPECT_TRUE(session->SessionId().empty());
  const int polls = polls_;
  // 500 ms of real time is several intervals under quick timings. A loop still running would raise
  // polls_.
  test::LetTimePass(500ms);  // the loop's timers, were they still running, would poll
  EXPECT_EQ(polls_, polls);  // the loop stopped
  EXPECT_FALSE(session->LoopRunning());
}

// A partner the server counts as gone (alive flag "0") is waited for: the user is told, and
// the session goes on when it is back; only a partner away for the whole PartnerLostMs
// ends the session, and the operator returns to the start with a box that says why.
struct PartnerAwayCase {
  const char* name;
  int awayPolls;  // polls with the alive flag "0" before it is "1" again (0: never again)
  bool ends;
};

class PartnerAwayTest : public SessionLoopTest, public ::testing::WithParamInterface<PartnerAwayCase> {};

TEST_P(PartnerAwayTest, ThePartnerIsWaitedForAndEndsTheSessionOnlyWhenAwayTooLong) {
  const PartnerAwayCase& wanted = GetParam();
  std::atomic<bool> roomClosed{false};
  status = [&](int poll) {
    // The partner is away from poll 2 through poll 1 + awayPolls. With awayPolls 0 it is away on
    // every poll after the first. For BackInTime (6), polls 2 to 7 are away and poll 8 is alive.
    const bool away = poll > 1 && (wanted.awayPolls == 0 || poll <= 1 + wanted.awayPolls);
    if (roomClosed) return test::Reply(200, EncryptToHex("-----1|1|0|10|0|1|1"));
    return test::Reply(200, EncryptToHex(away ? "abcde1|1|0|10|0|1|1" : "abcde1|1|0|11|1|1|1"));
  };
  test::TestEndpoint endpoint([&](const test::RecordedRequest& r) {
    // A close command "/41/" flips roomClosed, and from then on the script answers with the
    // "-----" tag. The ending case can then both check that the room was closed and reach the
    // start again.
    if (r.target.find("/abcdef0123456789/41/") == 0) roomClosed = true;
    return Answer(r);
  });
  auto session = std::make_unique<TSessionControl>(view_);
  SessionTimings timings = SessionTimings::Quick();
  // The notice shows after 300 ms away, and the session ends after 2000 ms away. Short values keep
  // both cases quick.
  timings.InterruptedNoticeMs = 300;
  timings.PartnerLostMs = 2000;
  session->SetTimings(timings);
  session->SetServer("127.0.0.1", endpoint.PortText(), std::to_string(test::FreePort()));
  TSessionControl::ConnectRequest request;
  request.OperatorSelected = true;
  request.OperatorText = "Anna Berger";
  ASSERT_TRUE(test::AwaitStart(*session, [&] { return session->ConnectSession(request); }));
  int returned = 0;
  QObject::connect(session.get(), &TSessionControl::ReturnedToStart, [&] { ++returned; });

  ASSERT_TRUE(test::WaitUntil([&] { return session->PartnerInterrupted(); }, 5s));
  EXPECT_EQ(view_.status, "Warte auf den Partner...");
  ASSERT_GE(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].caption, "Verbindung unterbrochen");
  // rfind with position 0 returns 0 only when the text starts with this sentence.
  EXPECT_EQ(boxes_.Calls()[0].text.rfind("Die Verbindung Ihres Partners zum QEPServer ist unterbrochen.", 0), 0u);
  EXPECT_FALSE(session->Ending());
  if (wanted.ends) {
    ASSERT_TRUE(test::WaitUntil([&] { return returned > 0; }, 10s));
    EXPECT_TRUE(roomClosed);
    EXPECT_EQ(boxes_.Calls().back().text,
              "Die Sitzung wurde beendet: Ihr Partner war zu lange nicht erreichbar.\r\n\r\nSie können eine "
              "neue Sitzung starten.");
    EXPECT_EQ(session->SessionState(), kSessionIdle);
  } else {
    ASSERT_TRUE(test::WaitUntil([&] { return !session->PartnerInterrupted() && view_.online; }, 5s));
    // 2500 ms is longer than the PartnerLostMs of 2000 set above, so a loss timer still pending
    // would have ended the session by now.
    test::LetTimePass(2500ms);  // longer than PartnerLostMs: nothing ends now
    EXPECT_EQ(returned, 0);
    EXPECT_FALSE(roomClosed);
    EXPECT_FALSE(session->Ending());
    EXPECT_EQ(boxes_.Count(), 1u);
  }
  EXPECT_FALSE(view_.closed);
}

// BackInTime comes back after six away polls and must not end the session. AwayTooLong never comes
// back and must end it.
INSTANTIATE_TEST_SUITE_P(Cases, PartnerAwayTest,
                         ::testing::Values(PartnerAwayCase{"BackInTime", 6, false},
                                           PartnerAwayCase{"AwayTooLong", 0, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SessionLoopTest, ARefusedRoomShowsTheConnectionErrorAndCloses) {
  // After the two "/0/" commands, every request, the room request included, answers a plain error
  // text instead of the room triple.
  test::TestEndpoint endpoint([](const test::RecordedRequest& request) {
    if (request.target.find("/0/19/") == 0) return test::Reply(200, EncryptToHex("Ok"));
    if (request.target.find("/0/31/") == 0) return test::Reply(200, EncryptToHex("47000016"));
    return test::Reply(200, EncryptToHex("Unbekannter Operator"));
  });
  TSessionControl session(view_);
  session.SetTimings(SessionTimings::Quick());
  session.SetServer("127.0.0.1", endpoint.PortText(), std::to_string(test::FreePort()));
  TSessionControl::ConnectRequest request;
  request.OperatorSelected = true;
  request.OperatorText = "Niemand";
  // The start reports false. The window closes, and one error box quotes the server's text in
  // square brackets.
  EXPECT_EQ(test::AwaitStart(session, [&] { return session.ConnectSession(request); }), false);
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(view_.status, "...");
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].caption, "Fehler bei der Verbindungsherstellung!");
  EXPECT_NE(boxes_.Calls()[0].text.find("[Unbekannter Operator]"), std::string::npos);
  EXPECT_EQ(session.SessionState(), kSessionIdle);
}

TEST_F(SessionLoopTest, EndingWhileTheServerIsGoneForGoodStillClosesTheWindow) {
  // After poll 1 every status poll fails with 500, so the server stays gone for the rest of the
  // test.
  status = [](int poll) {
    return poll <= 1 ? test::Reply(200, EncryptToHex("abcde1|1|0|11|1|1|1")) : test::Reply(500, "");
  };
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return Answer(r); });
  auto session = Connect(endpoint);
  ASSERT_TRUE(test::WaitUntil([&] { return polls_ >= 2; }));
  // The session is ending although no close was requested from the window. Closing must still
  // happen without any answer from the server.
  EXPECT_FALSE(session->CloseRequested());
  EXPECT_TRUE(session->Ending());
  ASSERT_TRUE(test::WaitUntil([&] { return view_.closed; }, 15s));
}

TEST_F(SessionLoopTest, TheViewingSideShowsWhetherThePartnerLetsItSteer) {
  // The partner presents with steering blocked, allows it, then blocks it again (its own
  // button, Scroll Lock, or its pointer on its own window). Position 19 carries it.
  status = [](int poll) {
    // Polls 5 to 7 carry "0", and all other polls carry "1". The same "1" shows NotYetAllowed
    // before the first "0" and Blocked after it.
    const char* steer = poll >= 5 && poll <= 7 ? "0" : "1";
    return test::Reply(200, EncryptToHex(std::string("abcde1|1|0|11|0|1|") + steer));
  };
  partnerJoined_ = true;
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return Answer(r); });
  auto session = Connect(endpoint);
  ASSERT_TRUE(test::WaitUntil([&] { return session->SessionState() == kSessionLive; }));
  // The session must be live before poll 5, or the first shown state would come from a "0" and the
  // expected order would not hold.
  ASSERT_TRUE(polls_ < 5) << "the session went live too late for this script";
  // Poll 9 is two polls past the last "0", so the return to "1" has been read.
  ASSERT_TRUE(test::WaitUntil([&] { return polls_ >= 9; }, 15s));
  using PC = PartnerControl;
  // One entry per change: repeated polls with the same flag add nothing to the list.
  EXPECT_EQ(view_.partnerControl, (std::vector<PC>{PC::NotYetAllowed, PC::Allowed, PC::Blocked}));
  EXPECT_EQ(session->PartnerControlState(), PC::Blocked);
}


// --- the web conference's steps of each tick -------------------------------------------------

class RecordingConferenceView : public ConferenceView {
 public:
  // Records what a conference tick shows: the title, the participant name, low bandwidth, the
  // all-interactive checkbox and the number of uploads started.
  void SetApplicationTitle(const std::string& text) override { title = text; }
  void ShowParticipantName(const std::string& text, const std::string& name) override {
    nameTitle = text;
    shownName = name;
  }
  void ShowLowBandwidth(bool on) override { lowBandwidth = on; }
  bool AllInteractiveChecked() const override { return allInteractive; }
  void SetAllInteractiveChecked(bool checked) override { allInteractive = checked; }
  void StartFileUpload() override { ++uploads; }

  std::string title, nameTitle, shownName;
  bool lowBandwidth = false, allInteractive = false;
  int uploads = 0;
};

// A participant process (number 3) whose room is live: the relay server says that the
// partner joined; its name and the full-screen flag come from the test.
class ConferenceLoopTest : public SessionLoopTest {
 protected:
  void SetUp() override {
    SessionLoopTest::SetUp();
    // exchange(false) puts a full-screen request ("0") into exactly one poll after a test sets
    // askComplete_. Every other poll says "1".
    status = [this](int) {
      protocol::StatusFields fields;
      fields.RoomTag = "abcde";
      fields.JoinFlag = "0";
      fields.AliveFlag = "1";
      fields.OwnDirection = "1";
      fields.FullScreenFlag = askComplete_.exchange(false) ? "0" : "1";
      return test::Reply(200, EncryptToHex(protocol::FormatStatus(fields)));
    };
  }
  void Start(test::TestEndpoint& endpoint) {
    session_ = std::make_unique<TSessionControl>(view_);
    session_->SetPresenting(true);
    // Process and participant number 3, with the conference flag set before the start, so the room
    // request carries the conference id.
    session_->ProcessNumber = 3;
    session_->ParticipantNumber = 3;
    session_->ConferenceFlag = true;
    session_->SetTimings(SessionTimings::Quick());
    session_->SetServer("127.0.0.1", endpoint.PortText(), std::to_string(test::FreePort()));
    conference_ = std::make_unique<TConferenceControl>(*session_, conferenceView_);
    ConferenceScreenHooks hooks;
    // The scanner counts as present and running exactly while the session is live.
    hooks.ScannerExists = [this] { return session_->SessionState() == kSessionLive; };
    hooks.ScannerRunning = hooks.ScannerExists;
    hooks.SendCompleteScreen = [this] { ++completeScreens_; };
    hooks.SetLowBandwidth = [this](bool on) { scannerLowBandwidth_ = on; };
    conference_->SetScreenHooks(std::move(hooks));
    // The test drives the conference's time through clock_. The midnight test wraps it at 86400.
    conference_->SetClock([this] { return clock_.load(); });
    // Each status's fields go through TConferenceControl::Tick, which is how the conference acts
    // on every pass of the loop.
    session_->SetConferenceStep(
        [this](protocol::StatusFields fields) { return conference_->Tick(std::move(fields)); });
    TSessionControl::ConnectRequest request;
    request.OperatorSelected = true;
    request.OperatorText = "Anna Berger";
    request.ConferenceSessionId = "feedc0de";
    ASSERT_EQ(test::AwaitStart(*session_, [&] { return session_->ConnectSession(request); }), true);
    ASSERT_TRUE(test::WaitUntil([&] { return session_->SessionState() == kSessionLive; }));
  }
  test::EndpointReply ConferenceAnswer(const test::RecordedRequest& request) {
    // The "/60/" command answers the participant name, "Anna" unless a test changes name_.
    if (request.target.find("/abcdef0123456789/60/") == 0) return test::Reply(200, EncryptToHex(name_));
    return Answer(request);
  }
  // Waits for a few more ticks: every switch is read within three of them.
  void WaitTicks(int ticks = 4) {
    // Counts from the current poll, so earlier ticks do not satisfy the wait.
    const int from = polls_;
    ASSERT_TRUE(test::WaitUntil([&] { return polls_ >= from + ticks; }));
  }

  RecordingConferenceView conferenceView_;
  std::unique_ptr<TSessionControl> session_;
  std::unique_ptr<TConferenceControl> conference_;
  std::string name_ = "Anna";
  std::atomic<bool> askComplete_{false};
  std::atomic<int> completeScreens_{0};
  std::atomic<int> clock_{1000};
  bool scannerLowBandwidth_ = false;
};

TEST_F(ConferenceLoopTest, TheRoomRequestNamesTheConferenceAndTheTitleNamesTheParticipant) {
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return ConferenceAnswer(r); });
  Start(endpoint);
  bool named = false;
  // The room request must contain "/-1/feedc0de/", the conference id given in ConnectRequest.
  for (const auto& request : endpoint.Requests()) {
    if (request.target.find("/1/") != std::string::npos && request.target.find("/-1/feedc0de/") != std::string::npos)
      named = true;
  }
  EXPECT_TRUE(named) << "the room request carries the conference's identifier";
  ASSERT_TRUE(test::WaitUntil([&] { return conference_->ParticipantName() == "Anna"; }));
  EXPECT_EQ(conferenceView_.nameTitle, "3.Anna");
  EXPECT_EQ(conferenceView_.shownName, "Anna");
  // The scanner runs and remote control is off once the presenting side started.
  ASSERT_TRUE(test::WaitUntil([&] { return conferenceView_.title == "*3.-Anna"; }));
}

TEST_F(ConferenceLoopTest, TheInteractiveSwitchSteersRemoteControlAndIgnoresAParticipantsOwnChoice) {
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return ConferenceAnswer(r); });
  Start(endpoint);
  ASSERT_TRUE(test::WaitUntil([&] { return conference_->ParticipantName() == "Anna"; }));
  // "0" and "-1" turn remote control on, and "1" turns it off. "garbage" right after "1" leaves it
  // off, and a final "0" turns it on again.
  const struct {
    const char* value;
    bool remoteControl;
  } steps[] = {{"0", true}, {"-1", true}, {"1", false}, {"garbage", false}, {"0", true}};
  for (const auto& step : steps) {
    // The value goes into the settings store, where the conference's tick reads it.
    WriteRegText("StatusInteraktivAlleTeiln", step.value);
    WaitTicks();
    EXPECT_EQ(session_->RemoteControlOn(), step.remoteControl) << step.value;
    EXPECT_EQ(conferenceView_.allInteractive, step.remoteControl) << step.value;
  }
  // With remote control on, the title's "-" becomes "+".
  ASSERT_TRUE(test::WaitUntil([&] { return conferenceView_.title == "*3.+Anna"; }));
}

TEST_F(ConferenceLoopTest, EachNewFileSignalStartsOneUpload) {
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return ConferenceAnswer(r); });
  // Written before the start, so "-2" is already the value when ticks begin.
  WriteRegText("DatTransAnAlleTeiln", "-2");
  Start(endpoint);
  ASSERT_TRUE(test::WaitUntil([&] { return conference_->ParticipantName() == "Anna"; }));
  const struct {
    const char* value;
    int uploads;
  } steps[] = {{"-2", 0}, {"50000", 1}, {"50000", 1}, {"50001", 2}, {"not a number", 2}, {"90000", 2}};
  for (const auto& step : steps) {
    WriteRegText("DatTransAnAlleTeiln", step.value);
    WaitTicks();
    EXPECT_EQ(conferenceView_.uploads, step.uploads) << step.value;
  }
}

TEST_F(ConferenceLoopTest, AFullScreenRequestIsServedForTenSecondsAlsoAcrossMidnight) {
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return ConferenceAnswer(r); });
  Start(endpoint);
  ASSERT_TRUE(test::WaitUntil([&] { return conference_->ParticipantName() == "Anna"; }));
  // 86398 shows the wrap: start + 9 is 7 and start + 10 is 8 after % 86400, and the ten seconds
  // still end on time.
  for (const int start : {1000, 86398}) {
    clock_ = start;
    WriteRegText("SchirmWebkonfVollstSenden", "-1");
    WaitTicks();  // the process's own request of its live start is over
    // Removed so that its reappearance proves this request was served by this process.
    DeleteRegValue("IdHauptKanKonf");
    askComplete_ = true;
    // The process that served the request names its room for the next participant processes.
    ASSERT_TRUE(test::WaitUntil([&] { return !ReadRegText("IdHauptKanKonf").empty(); }));
    // Stores the session id encrypted as hex, so it can be read back with DecryptFromHex.
    EXPECT_EQ(DecryptFromHex(ReadRegText("IdHauptKanKonf")), "abcdef0123456789");
    EXPECT_EQ(ReadRegText("SchirmWebkonfVollstSenden"), "0");
    WaitTicks();
    const int served = completeScreens_;
    WaitTicks();
    EXPECT_GT(completeScreens_, served) << "complete screens on the ticks within ten seconds";
    // Nine seconds in, the request is still being served and the switch stays "0".
    clock_ = (start + 9) % 86400;
    WaitTicks();
    EXPECT_EQ(ReadRegText("SchirmWebkonfVollstSenden"), "0");
    clock_ = (start + 10) % 86400;
    // At ten seconds the switch returns to "-1", and later ticks send no more complete screens.
    ASSERT_TRUE(test::WaitUntil([&] { return ReadRegText("SchirmWebkonfVollstSenden") == "-1"; }));
    const int after = completeScreens_;
    WaitTicks();
    EXPECT_EQ(completeScreens_, after) << start;
  }
}

TEST_F(ConferenceLoopTest, LowBandwidthChoiceReachesTheScannerAndTheMenu) {
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return ConferenceAnswer(r); });
  Start(endpoint);
  // The text values "True" and "False" switch low bandwidth in both the scanner hook and the view.
  WriteRegText("OptWebKonfGerBandbr", "True");
  ASSERT_TRUE(test::WaitUntil([&] { return conferenceView_.lowBandwidth && scannerLowBandwidth_; }));
  WriteRegText("OptWebKonfGerBandbr", "False");
  ASSERT_TRUE(test::WaitUntil([&] { return !conferenceView_.lowBandwidth && !scannerLowBandwidth_; }));
}

TEST_F(ConferenceLoopTest, ClosingForAllEndsTheSessionLeavesTheRoomAndStopsSteering) {
  test::TestEndpoint endpoint([this](const test::RecordedRequest& r) { return ConferenceAnswer(r); });
  // Set to "True" before the start. Turning it to "False" below is the close-for-all signal.
  WriteRegText("MultiPresModus", "True");
  Start(endpoint);
  // Checked so that its clearing proves the close step reset it.
  conferenceView_.allInteractive = true;
  WriteRegText("MultiPresModus", "False");
  ASSERT_TRUE(test::WaitUntil([&] { return session_->Ending(); }));
  ASSERT_TRUE(test::WaitUntil([&] {
    bool left = false, closed = false;
    for (const auto& request : endpoint.Requests()) {
      // Leaving the room is "/5/" and closing it is "/41/", and both must reach the endpoint. The
      // interactive switch is then stored as "1" (off) and the checkbox cleared.
      left = left || request.target.find("/abcdef0123456789/5/") == 0;
      closed = closed || request.target.find("/abcdef0123456789/41/") == 0;
    }
    return left && closed;
  }));
  EXPECT_EQ(ReadRegText("StatusInteraktivAlleTeiln"), "1");
  EXPECT_FALSE(conferenceView_.allInteractive);
}

TEST(ConferenceTitle, ShowsScannerNumberSteeringAndName) {
  // The first call is scanner on, number 3, remote control off: "*3.-Anna". The second is no
  // scanner, 12, remote control on, no name: "12.+".
  EXPECT_EQ(ParticipantTitle(true, 3, false, "Anna"), "*3.-Anna");
  EXPECT_EQ(ParticipantTitle(false, 12, true, ""), "12.+");
}

TEST_F(SessionLoopTest, InvitationsCountOnFromTheLastStartedParticipant) {
  RecordingConferenceView conferenceView;
  TSessionControl session(view_);
  TConferenceControl conference(session, conferenceView);
  const struct {
    std::optional<std::string> stored;
    int next;
  } cases[] = {{std::nullopt, 11}, {"4", 5}, {"abc", 11}, {"-7", 2}, {"999999", 1000000}, {"5000000", 1000000}};
  for (const auto& c : cases) {
    if (c.stored) {
      WriteRegText("LaufendeTeilnNrWebKonf", *c.stored);
    } else {
      DeleteRegValue("LaufendeTeilnNrWebKonf");
    }
    EXPECT_EQ(conference.NextParticipantNumber(), c.next) << c.stored.value_or("(missing)");
    EXPECT_EQ(ReadRegText("LaufendeTeilnNrWebKonf"), std::to_string(c.next));
  }
  // Each toggle flips the checkbox and stores "0" for on and "1" for off, the same values the tick
  // reads as remote control on and off.
  conference.ToggleAllInteractive();
  EXPECT_TRUE(conferenceView.allInteractive);
  EXPECT_EQ(ReadRegText("StatusInteraktivAlleTeiln"), "0");
  conference.ToggleAllInteractive();
  EXPECT_EQ(ReadRegText("StatusInteraktivAlleTeiln"), "1");
  // Writes "False" to MultiPresModus, the same change that ends the session in the closing test
  // above.
  conference.CloseForAll();
  EXPECT_EQ(ReadRegText("MultiPresModus"), "False");
}

}  // namespace
}  // namespace qep
