// The reporter hook that modules below the user interface report through: the installed
// reporter answers, an interceptor (what tests install) takes precedence over it,
// recorders nest and restore what they replaced, and a process without either never
// blocks.
#include "support/user_report.h"

#include <gtest/gtest.h>

#include <thread>

namespace qep {
namespace {

// A reporter that answers with a fixed button and remembers what it was asked.
class FixedReporter final : public UserReporter {
 public:
  explicit FixedReporter(MessageBoxAnswer answer) : answer_(answer) {}
  MessageBoxAnswer Show(const MessageBoxCall& call) override {
    calls.push_back(call);
    return answer_;
  }
  std::vector<MessageBoxCall> calls;

 private:
  MessageBoxAnswer answer_;
};

// Installs a reporter for the life of the guard.
class ReporterGuard {
 public:
  explicit ReporterGuard(UserReporter* reporter) : previous_(SetUserReporter(reporter)) {}
  ~ReporterGuard() { SetUserReporter(previous_); }

 private:
  UserReporter* previous_;
};

TEST(UserReport, TheInstalledReporterAnswersWithEverythingTheCallerPassed) {
  FixedReporter reporter(MessageBoxAnswer::No);
  ReporterGuard guard(&reporter);
  EXPECT_EQ(ShowMessageBox("Titel", "Frage?", MessageBoxIcon::Question, MessageBoxButtons::YesNo),
            MessageBoxAnswer::No);
  ASSERT_EQ(reporter.calls.size(), 1u);
  EXPECT_EQ(reporter.calls[0].caption, "Titel");
  EXPECT_EQ(reporter.calls[0].text, "Frage?");
  EXPECT_EQ(reporter.calls[0].icon, MessageBoxIcon::Question);
  EXPECT_EQ(reporter.calls[0].buttons, MessageBoxButtons::YesNo);
}

TEST(UserReport, AnInterceptorTakesPrecedenceOverTheReporter) {
  FixedReporter reporter(MessageBoxAnswer::No);
  ReporterGuard guard(&reporter);
  {
    MessageBoxRecorder recorder(MessageBoxAnswer::Cancel);
    EXPECT_EQ(ShowMessageBox("Hinweis", "abgefangen", MessageBoxIcon::Warning, MessageBoxButtons::OkCancel),
              MessageBoxAnswer::Cancel);
    EXPECT_EQ(recorder.Count(), 1u);
    EXPECT_TRUE(reporter.calls.empty());
  }
  // With the recorder gone the reporter is asked again.
  ShowMessageBox("Hinweis", "wieder beim Reporter");
  EXPECT_EQ(reporter.calls.size(), 1u);
}

TEST(UserReport, RecorderAnswersAndRestoresThePreviousInterceptor) {
  MessageBoxRecorder outer(MessageBoxAnswer::No);
  {
    MessageBoxRecorder inner(MessageBoxAnswer::Yes);
    EXPECT_EQ(ShowMessageBox("Titel", "Frage?", MessageBoxIcon::Question, MessageBoxButtons::YesNo),
              MessageBoxAnswer::Yes);
    ASSERT_EQ(inner.Count(), 1u);
    EXPECT_EQ(inner.Calls()[0].caption, "Titel");
    EXPECT_EQ(inner.Calls()[0].buttons, MessageBoxButtons::YesNo);
  }
  EXPECT_EQ(ShowMessageBox("Titel", "Frage?", MessageBoxIcon::Question, MessageBoxButtons::YesNo),
            MessageBoxAnswer::No);
  EXPECT_EQ(outer.Count(), 1u);
}

TEST(UserReport, BoxesFromWorkerThreadsAreRecordedToo) {
  MessageBoxRecorder recorder;
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back([] { ShowMessageBox("Hinweis", "aus dem Hintergrund"); });
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(recorder.Count(), 4u);
}

TEST(UserReport, WithNeitherHookTheFirstButtonAnswers) {
  const struct {
    MessageBoxButtons buttons;
    MessageBoxAnswer answer;
  } cases[] = {
      {MessageBoxButtons::Ok, MessageBoxAnswer::Ok},
      {MessageBoxButtons::OkCancel, MessageBoxAnswer::Ok},
      {MessageBoxButtons::YesNo, MessageBoxAnswer::Yes},
      {MessageBoxButtons::YesNoCancel, MessageBoxAnswer::Yes},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShowMessageBox("Hinweis", "kein Fenster", MessageBoxIcon::Warning, c.buttons), c.answer);
  }
}

}  // namespace
}  // namespace qep
