// ProbeFastChannel against the real qepserver's fast port and against a port where nobody
// listens: what the window shows in each attempt, the three attempts, and the search
// ended by a click on the status line.
#include "session/fast_channel_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../transport/fast_relay_server.h"
#include "config/language.h"

namespace qep {
namespace {

class FastChannelProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!LanguageStore()) {
      FillLanguageStore(CreateLanguageStore());
      LanguageStore()->SetLanguage("DE");
    }
  }

  FastProbeView View() {
    FastProbeView view;
    view.ProcessPendingEvents = [] {};
    view.Aborted = [this] { return aborted_; };
    view.HideConnectionSymbols = [this] { steps_.push_back("hide"); };
    view.ShowFastSymbol = [this] { steps_.push_back("fast"); };
    view.ShowConnectedSymbol = [this] { steps_.push_back("connected"); };
    view.SetStatusText = [this](const std::string& text) {
      steps_.push_back("status " + text);
      if (abortAfterFirstFailure_) aborted_ = true;
    };
    view.ShowStatusWarning = [this](bool show) { steps_.push_back(show ? "warning" : "no warning"); };
    view.Wait = [this](int ms) { steps_.push_back("wait " + std::to_string(ms)); };
    return view;
  }

  std::vector<std::string> steps_;
  bool aborted_ = false;
  bool abortAfterFirstFailure_ = false;
};

TEST_F(FastChannelProbeTest, AnAnsweringFastPortShowsTheFastSymbol) {
  test::RelayWithFastPort relay;
  EXPECT_TRUE(ProbeFastChannel("127.0.0.1", std::to_string(relay.FastPort()), View()));
  EXPECT_EQ(steps_, (std::vector<std::string>{"hide", "fast"}));
}

TEST_F(FastChannelProbeTest, ASilentPortIsTriedThreeTimesWithTheAbortHint) {
  FastProbeTimings timings;
  timings.AttemptTimeoutMs = 200;
  EXPECT_FALSE(ProbeFastChannel("127.0.0.1", std::to_string(test::FreePort()), View(), timings));
  const std::vector<std::string> attempt = {"hide", "connected", "status Hier klicken um Suchvorgang abzubrechen...",
                                            "warning"};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), attempt.begin(), attempt.end());
  expected.push_back("no warning");
  EXPECT_EQ(steps_, expected);
}

TEST_F(FastChannelProbeTest, AClickOnTheStatusLineEndsTheSearch) {
  abortAfterFirstFailure_ = true;
  EXPECT_FALSE(ProbeFastChannel("127.0.0.1", std::to_string(test::FreePort()), View()));
  EXPECT_EQ(steps_, (std::vector<std::string>{"hide", "connected", "status Hier klicken um Suchvorgang abzubrechen...",
                                              "warning", "status wird abgebrochen...", "wait 1000", "no warning"}));
}

TEST_F(FastChannelProbeTest, AnAbortBeforeTheFirstAttemptTriesNothing) {
  aborted_ = true;
  EXPECT_FALSE(ProbeFastChannel("127.0.0.1", "443", View()));
  EXPECT_EQ(steps_, (std::vector<std::string>{"status wird abgebrochen...", "wait 1000", "no warning"}));
}

}  // namespace
}  // namespace qep
