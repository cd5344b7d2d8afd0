#include "platform/process_counter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "temp_folder.h"

namespace qep {
namespace {

namespace fs = std::filesystem;

// How a process counts itself: with the counter alone, or by the number a console or a
// partner process goes by.
enum class Counting { Counter, ConsoleNumber, PartnerNumber };

// A real console-like process: it waits for the start signal, counts itself, reports
// its count and result, and holds the counter until it is told to end.
class CounterProcess {
 public:
  // `startFd` is the read end of a pipe that the caller closes to start every process
  // at the same instant; -1 starts at once.
  explicit CounterProcess(int startFd = -1, bool crash = false, Counting counting = Counting::Counter) {
    int report[2], hold[2];
    if (::pipe(report) != 0 || ::pipe(hold) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Keep only this process's own pipe ends: ends inherited from the test or from
      // earlier processes would keep others from ever seeing the end of their pipes.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != report[1] && fd != hold[0] && fd != startFd) ::close(fd);
      char c;
      if (startFd >= 0)
        while (::read(startFd, &c, 1) > 0) {
        }
      int answer[2] = {0, 0};
      try {
        int count = 0;
        if (counting == Counting::Counter) {
          answer[1] = CountProcesses(static_cast<std::uint32_t>(::getpid()), count) ? 1 : 0;
        } else {
          count = ProcessNumberOf(static_cast<std::uint32_t>(::getpid()), counting == Counting::PartnerNumber);
          answer[1] = count > 1 ? 1 : 0;
        }
        answer[0] = count;
      } catch (...) {
        answer[0] = -1;
      }
      if (::write(report[1], answer, sizeof answer) != sizeof answer) ::_exit(2);
      while (::read(hold[0], &c, 1) > 0) {
      }
      if (crash) ::_exit(0);  // ends without releasing, like a killed process
      ReleaseProcessCounter();
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    report_ = report[0];
    hold_ = hold[1];
  }
  ~CounterProcess() { End(); }

  // Blocks until the process has counted itself.
  int Count() {
    ReadAnswer();
    return answer_[0];
  }
  bool MoreThanOne() {
    ReadAnswer();
    return answer_[1] == 1;
  }
  void End() {
    if (pid_ <= 0) return;
    ::close(hold_);
    ::close(report_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  void ReadAnswer() {
    if (haveAnswer_) return;
    if (::read(report_, answer_, sizeof answer_) != sizeof answer_) answer_[0] = -2;
    haveAnswer_ = true;
  }
  pid_t pid_ = -1;
  int report_ = -1;
  int hold_ = -1;
  int answer_[2] = {0, 0};
  bool haveAnswer_ = false;
};

class ProcessCounterTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QEP_RUNTIME_DIR", folder_.c_str(), 1); }
  void TearDown() override { ::unsetenv("QEP_RUNTIME_DIR"); }
  test::TempFolder runtime_{"qep-counter"};
  const fs::path folder_ = runtime_.Path();
};

TEST_F(ProcessCounterTest, FirstGetsOneAndASecondWhileItRunsGetsTwo) {
  CounterProcess first;
  EXPECT_EQ(first.Count(), 1);
  EXPECT_FALSE(first.MoreThanOne());
  CounterProcess second;
  EXPECT_EQ(second.Count(), 2);
  EXPECT_TRUE(second.MoreThanOne());
}

TEST_F(ProcessCounterTest, EndedProcessesStillCountWhileTheFirstRuns) {
  CounterProcess first;
  ASSERT_EQ(first.Count(), 1);
  {
    CounterProcess second;
    ASSERT_EQ(second.Count(), 2);
  }
  CounterProcess third;
  EXPECT_EQ(third.Count(), 3);
}

TEST_F(ProcessCounterTest, CountRestartsWhenAllHaveEnded) {
  for (bool crash : {false, true}) {
    {
      CounterProcess first(-1, crash);
      ASSERT_EQ(first.Count(), 1);
      CounterProcess second(-1, crash);
      ASSERT_EQ(second.Count(), 2);
    }
    CounterProcess next;
    EXPECT_EQ(next.Count(), 1) << (crash ? "after processes that did not release" : "after a clean end");
    EXPECT_FALSE(next.MoreThanOne());
  }
  // The last process to leave cleanly removes the shared memory object.
  EXPECT_FALSE(fs::exists(fs::path("/dev/shm") / ProcessCounterMemoryName().substr(1)));
}

TEST_F(ProcessCounterTest, ProcessesStartedTogetherGetDistinctCounts) {
  constexpr int kProcesses = 8;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<std::unique_ptr<CounterProcess>> processes;
  for (int i = 0; i < kProcesses; ++i) processes.push_back(std::make_unique<CounterProcess>(start[0]));
  ::close(start[0]);
  ::close(start[1]);  // every process starts now
  std::vector<int> counts;
  for (auto& p : processes) counts.push_back(p->Count());
  std::sort(counts.begin(), counts.end());
  for (int i = 0; i < kProcesses; ++i) EXPECT_EQ(counts[i], i + 1);
}

// A partner process joining a room is no console of this user: with a console holding the
// counter it is still number 1, and it leaves the count of the consoles alone.
TEST_F(ProcessCounterTest, PartnerProcessGoesByNumberOneAndLeavesTheCountAlone) {
  CounterProcess console;
  ASSERT_EQ(console.Count(), 1);
  CounterProcess partner(-1, false, Counting::PartnerNumber);
  EXPECT_EQ(partner.Count(), 1);
  CounterProcess secondPartner(-1, false, Counting::PartnerNumber);
  EXPECT_EQ(secondPartner.Count(), 1);
  CounterProcess secondConsole(-1, false, Counting::ConsoleNumber);
  EXPECT_EQ(secondConsole.Count(), 2);
}

// A counter that cannot be made is not taken for "the first process" (which would make a
// new operator identifier and drop a running conference's mode): the number is 0.
TEST_F(ProcessCounterTest, FailingCounterGivesNumberZero) {
  const fs::path notAFolder = folder_ / "file";
  { std::ofstream(notAFolder) << "x"; }
  ::setenv("QEP_RUNTIME_DIR", notAFolder.c_str(), 1);
  CounterProcess console(-1, false, Counting::ConsoleNumber);
  EXPECT_EQ(console.Count(), 0);
  EXPECT_FALSE(console.MoreThanOne());
}

}  // namespace
}  // namespace qep
