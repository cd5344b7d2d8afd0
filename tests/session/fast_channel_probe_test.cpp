// ProbeFastChannel against the real qepserver's fast port and against a port where nobody
// listens: what the window shows in each attempt, the three attempts, and the search
// ended by a click on the status line.
#include "session/fast_channel_probe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../transport/fast_relay_server.h"
#include "config/language.h"
#include "run_sequence.h"

namespace qep {
namespace {

// Fixture that turns every call ProbeFastChannel makes on its view into a string in steps_, so
// each test checks the whole order of window changes against one expected vector.
class FastChannelProbeTest : public ::testing::Test {
 protected:
  // Creates a QCoreApplication only if none exists yet, and fills the language store once with
  // German, because the expected status texts below are the German ones. argc and argv are static
  // because QCoreApplication keeps using them after its constructor returns.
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

  // Builds a new view for each probe. The abort flag is shared through a pointer, so a test can
  // raise it before the probe starts, or from inside a callback while the probe runs.
  FastProbeView View() {
    FastProbeView view;
    view.AbortRequest = aborted_;
    view.HideConnectionSymbols = [this] { steps_.push_back("hide"); };
    view.ShowFastSymbol = [this] { steps_.push_back("fast"); };
    view.ShowConnectedSymbol = [this] { steps_.push_back("connected"); };
    view.SetStatusText = [this](const std::string& text) {
      steps_.push_back("status " + text);
      // This simulates a click on the status line. The flag goes up while the first failed attempt
      // shows its hint, so the probe sees the abort before a second attempt and writes the cancel
      // text next.
      if (abortAfterFirstFailure_) aborted_->store(true);
    };
    view.ShowStatusWarning = [this](bool show) { steps_.push_back(show ? "warning" : "no warning"); };
    return view;
  }

  static void TearDownTestSuite() { app_.reset(); }

  static inline std::unique_ptr<QCoreApplication> app_;
  std::vector<std::string> steps_;
  // The probe reads this flag while it runs, and the test writes it from a callback. Making it
  // atomic keeps each store visible to the next read.
  std::shared_ptr<std::atomic<bool>> aborted_ = std::make_shared<std::atomic<bool>>(false);
  bool abortAfterFirstFailure_ = false;
};

TEST_F(FastChannelProbeTest, AnAnsweringFastPortShowsTheFastSymbol) {
  test::RelayWithFastPort relay;
  EXPECT_EQ(test::RunSequence(ProbeFastChannel("127.0.0.1", std::to_string(relay.FastPort()), View())), true);
  EXPECT_EQ(steps_, (std::vector<std::string>{"hide", "fast"}));
}

TEST_F(FastChannelProbeTest, ASilentPortIsTriedThreeTimesWithTheAbortHint) {
  FastProbeTimings timings;
  // Limits each of the three attempts at a port where nothing listens to 200 ms, which keeps this
  // test short.
  timings.AttemptTimeoutMs = 200;
  EXPECT_EQ(test::RunSequence(ProbeFastChannel("127.0.0.1", std::to_string(test::FreePort()), View(), timings)),
            false);
  const std::vector<std::string> attempt = {"hide", "connected",
                                            "status Hier klicken um Suchvorgang abzubrechen...", "warning"};
  std::vector<std::string> expected;
  // The same four-step block for each of the three attempts, then one "no warning" when the probe
  // gives up: 3 × 4 + 1 = 13 expected steps.
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), attempt.begin(), attempt.end());
  expected.push_back("no warning");
  EXPECT_EQ(steps_, expected);
}

TEST_F(FastChannelProbeTest, AClickOnTheStatusLineEndsTheSearch) {
  abortAfterFirstFailure_ = true;
  EXPECT_EQ(test::RunSequence(ProbeFastChannel("127.0.0.1", std::to_string(test::FreePort()), View())), false);
  EXPECT_EQ(steps_,
            (std::vector<std::string>{"hide", "connected", "status Hier klicken um Suchvorgang abzubrechen...",
                                      "warning", "status wird abgebrochen...", "no warning"}));
}

TEST_F(FastChannelProbeTest, AnAbortBeforeTheFirstAttemptTriesNothing) {
  aborted_->store(true);
  // No "hide" step appears and no symbol is shown. With the abort already raised, the probe makes
  // no attempt at this port and only writes the cancel text and clears the warning.
  EXPECT_EQ(test::RunSequence(ProbeFastChannel("127.0.0.1", "443", View())), false);
  EXPECT_EQ(steps_, (std::vector<std::string>{"status wird abgebrochen...", "no warning"}));
}

}  // namespace
}  // namespace qep
