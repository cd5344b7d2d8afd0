// WorkerThread: a thread that repeats turns, for the live channels and the screen
// scanner. It is created once, paused and resumed with the viewing direction, and
// stopped and joined only when its owner goes. Each turn sleeps the thread's pause and
// then calls Turn(); whatever goes wrong inside a turn is logged (once, not every turn)
// and dropped, and the next turn starts. A pause takes effect between turns, so a paused
// thread holds no lock and waits for nothing.
//
// Every concrete class calls StopAndJoin() in its own destructor, so that no turn runs
// while the derived part of the object is being destroyed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace qep {

class RepeatedLog;

// The waits after failed turns: the first, doubled with each further failure up to the last.
inline constexpr int kFirstFailureDelayMs = 25;
inline constexpr int kMaxFailureDelayMs = 400;

class WorkerThread {
 public:
  // The thread is made and starts running turns at the first Resume(); the flag says
  // whether a later Resume() is needed after that (owners always pass true and resume
  // once set-up is done).
  explicit WorkerThread(bool createSuspended);
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  virtual const char* ClassName() const = 0;

  void Resume();
  // Takes effect between turns; does not wait. Pausing a paused thread does nothing.
  void Pause();
  bool Suspended() const;
  // Waits until the thread is paused and not inside a turn (false after the time-out).
  bool WaitUntilIdle(int timeoutMs);
  // Asks the loop to end after the current turn, without waiting (owners of many threads
  // ask all of them first and then join each, so the waits overlap).
  void RequestStop();
  // Ends the loop after the current turn and joins the thread. Safe to call twice.
  void StopAndJoin();
  // Number of turns started so far (tests watch progress with it).
  std::uint64_t Turns() const { return turns_.load(); }

  // The sleep at the start of every turn; tests may shorten it before the first resume.
  void SetPauseMs(int ms) { pauseMs_.store(ms); }
  int PauseMs() const { return pauseMs_.load(); }

 protected:
  // One piece of work after the pause (the pause itself is taken by the base).
  virtual void Turn() = 0;
  // Called on the thread after its last turn (a channel closes its connection there).
  virtual void ThreadFinished() {}
  // Called on the thread that asks for the stop, before it waits for the join: a turn
  // that waits on the network is cut short here. Not called from the base's destructor.
  virtual void OnStopRequested() {}
  // The logging category a failed turn is reported under.
  virtual std::string_view LogCategory() const;

  // Sleeps, waking early only when the thread is to stop. False when it is to stop.
  bool SleepMs(int ms);
  bool StopRequested() const { return stop_.load(); }
  // A pause was asked for: long loops inside a turn end early.
  bool PauseRequested() const { return pauseRequested_.load(); }

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool suspended_;
  bool inTurn_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> pauseRequested_{false};
  std::atomic<int> pauseMs_{10};
  std::atomic<std::uint64_t> turns_{0};
  std::unique_ptr<RepeatedLog> turnFailures_;
  std::thread thread_;
};

}  // namespace qep
