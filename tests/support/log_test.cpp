// The console's logging hooks: lines reach the installed route with level and category,
// a problem that repeats every turn is logged once per interval with a count of the ones
// left out, and a worker thread's failed turn is logged once, not every turn.
#include "support/log.h"

#include <gtest/gtest.h>
#include <mutex>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/worker_thread.h"

namespace qep {
namespace {

struct Line {
  LogLevel level;
  std::string category;
  std::string message;
};

// Routes every line into a list for the life of the object.
class CapturedLog {
 public:
  CapturedLog() {
    previous_ = SetLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, std::string(category), std::string(message)});
    });
  }
  ~CapturedLog() { SetLogSink(std::move(previous_)); }
  std::vector<Line> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  LogSink previous_;
};

TEST(Log, LinesReachTheRouteWithLevelAndCategory) {
  CapturedLog log;
  LogDebug(logcat::kTransport, "request sent");
  LogError(logcat::kLive, "channel lost");
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, LogLevel::Debug);
  EXPECT_EQ(lines[0].category, "qep.transport");
  EXPECT_EQ(lines[1].level, LogLevel::Error);
  EXPECT_EQ(lines[1].message, "channel lost");
}

TEST(RepeatedLog, TheSameTextWithinTheIntervalIsOnlyCounted) {
  CapturedLog log;
  RepeatedLog repeated(LogLevel::Warning, logcat::kLive, std::chrono::hours(1));
  for (int i = 0; i < 50; ++i) repeated.Report("relay does not answer");
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(repeated.Suppressed(), 49u);
}

TEST(RepeatedLog, ANewTextIsLoggedAtOnceAfterTheCountOfTheEarlierOne) {
  CapturedLog log;
  RepeatedLog repeated(LogLevel::Warning, logcat::kLive, std::chrono::hours(1));
  repeated.Report("relay does not answer");
  repeated.Report("relay does not answer");
  repeated.Report("relay does not answer");
  repeated.Report("answer is not hexadecimal");
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].message, "relay does not answer (2 more times)");
  EXPECT_EQ(lines[2].message, "answer is not hexadecimal");
  EXPECT_EQ(repeated.Suppressed(), 0u);
}

TEST(RepeatedLog, AfterTheIntervalTheSameTextIsLoggedAgainWithItsCount) {
  CapturedLog log;
  RepeatedLog repeated(LogLevel::Warning, logcat::kLive, std::chrono::milliseconds(0));
  repeated.Report("relay does not answer");
  repeated.Report("relay does not answer");
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].message, "relay does not answer");
}

// A worker whose every turn fails.
class FailingWorker final : public WorkerThread {
 public:
  FailingWorker() : WorkerThread(true) { SetPauseMs(0); }
  ~FailingWorker() override { StopAndJoin(); }
  const char* ClassName() const override { return "FailingWorker"; }

 protected:
  void Turn() override {
    {
      std::lock_guard lock(mutex);
      starts.push_back(std::chrono::steady_clock::now());
    }
    throw std::runtime_error("no connection");
  }
  std::string_view LogCategory() const override { return logcat::kTransfer; }

 public:
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> starts;
};

// The turns go on after failures, further apart each time (a relay that is away is not
// hammered), and the failure is logged once.
TEST(WorkerThread, AFailingTurnIsLoggedOnceAndTheTurnsGoOnMoreSlowly) {
  CapturedLog log;
  FailingWorker worker;
  worker.Resume();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto started = [&] {
    std::lock_guard lock(worker.mutex);
    return worker.starts.size();
  };
  while (started() < 8 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  worker.StopAndJoin();
  {
    std::lock_guard lock(worker.mutex);
    ASSERT_GE(worker.starts.size(), 8u);
    // Between the first two failures at least the first wait, between the 7th and the 8th
    // the longest.
    EXPECT_GE(worker.starts[1] - worker.starts[0], std::chrono::milliseconds(kFirstFailureDelayMs));
    EXPECT_GE(worker.starts[7] - worker.starts[6], std::chrono::milliseconds(kMaxFailureDelayMs));
  }
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].category, "qep.transfer");
  EXPECT_EQ(lines[0].level, LogLevel::Warning);
  EXPECT_EQ(lines[0].message, "FailingWorker: no connection");
}

}  // namespace
}  // namespace qep
