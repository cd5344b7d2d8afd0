// The coroutine sequences on the event loop: a worker's result and exception come back on
// the UI thread, a sequence awaits others, a running sequence is not started twice, and a
// sequence whose owner is gone never resumes (its locals are destroyed, nothing after
// the wait runs).
#include "session/ui_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_sequence.h"

namespace qep {
namespace {

class UiTaskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "session_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }
  static inline std::unique_ptr<QCoreApplication> app_;
};

UiTask<int> Doubled(int value) {
  auto work = [value] { return value * 2; };
  co_return co_await OnWorker(std::move(work));
}

UiTask<std::string> WorkerFails() {
  auto work = []() -> int { throw std::runtime_error("'ZZ' is not a valid hexadecimal number"); };
  co_await OnWorker(std::move(work));
  co_return "not reached";
}

TEST_F(UiTaskTest, AWorkersResultAndExceptionComeBackOnTheUiThread) {
  QThread* worker = nullptr;
  auto sequence = [&worker]() -> UiTask<std::vector<std::string>> {
    std::vector<std::string> seen;
    auto where = [] { return QThread::currentThread(); };
    worker = co_await OnWorker(std::move(where));
    seen.push_back(QThread::currentThread() == QCoreApplication::instance()->thread() ? "ui" : "other");
    seen.push_back(std::to_string(co_await Doubled(21)));
    try {
      co_await WorkerFails();
    } catch (const std::runtime_error& error) {
      seen.push_back(error.what());
    }
    co_return seen;
  };
  const auto seen = test::RunSequence(sequence());
  ASSERT_TRUE(seen.has_value());
  EXPECT_NE(worker, QCoreApplication::instance()->thread());
  EXPECT_EQ(*seen, (std::vector<std::string>{"ui", "42", "'ZZ' is not a valid hexadecimal number"}));
}

// Counts its own destruction: shows that a cancelled sequence's locals go.
struct Witness {
  explicit Witness(int& destroyed) : destroyed_(destroyed) {}
  ~Witness() { ++destroyed_; }
  int& destroyed_;
};

TEST_F(UiTaskTest, ASequenceOfAGoneOwnerIsDestroyedInsteadOfResumed) {
  int destroyed = 0;
  bool resumed = false;
  auto owner = std::make_unique<TaskScope>();
  auto sequence = [](int& gone, bool& after) -> UiTask<> {
    Witness witness(gone);
    co_await Delay(20);
    after = true;
  };
  ASSERT_TRUE(StartSequence(sequence(destroyed, resumed), *owner));
  owner.reset();
  test::RunSequence([]() -> UiTask<bool> {
    co_await Delay(100);
    co_return true;
  }());
  EXPECT_FALSE(resumed);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(UiTaskTest, ARunningSequenceIsNotStartedAgainAndTheSlotFreesAtItsEnd) {
  TaskScope scope;
  SequenceSlot slot;
  int runs = 0;
  auto sequence = [](int& count) -> UiTask<> {
    ++count;
    co_await Delay(30);
  };
  EXPECT_TRUE(StartSequence(sequence(runs), scope, &slot));
  EXPECT_TRUE(slot.Running());
  EXPECT_FALSE(StartSequence(sequence(runs), scope, &slot));
  test::RunSequence([]() -> UiTask<bool> {
    co_await Delay(150);
    co_return true;
  }());
  EXPECT_FALSE(slot.Running());
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(StartSequence(sequence(runs), scope, &slot));
  EXPECT_EQ(runs, 2);
  scope.Cancel();
  EXPECT_FALSE(StartSequence(sequence(runs), scope));
}

TEST_F(UiTaskTest, AnExceptionThatLeavesAStartedSequenceEndsItWithoutThrowing) {
  TaskScope scope;
  SequenceSlot slot;
  auto sequence = []() -> UiTask<> {
    co_await Delay(1);
    throw std::runtime_error("foreign answer");
  };
  ASSERT_TRUE(StartSequence(sequence(), scope, &slot));
  test::RunSequence([]() -> UiTask<bool> {
    co_await Delay(50);
    co_return true;
  }());
  EXPECT_FALSE(slot.Running());  // logged and ended; the loop went on
}

}  // namespace
}  // namespace qep
