#include "support/worker_thread.h"

#include <algorithm>

#include <chrono>
#include <exception>
#include <string>

#include "support/log.h"

namespace qep {

WorkerThread::WorkerThread(bool createSuspended) : suspended_(createSuspended) {}

WorkerThread::~WorkerThread() {
  // Derived classes have stopped the thread in their own destructors; this only joins a
  // thread that never got that far.
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::string_view WorkerThread::LogCategory() const { return logcat::kSupport; }

void WorkerThread::Resume() {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    suspended_ = false;
    pauseRequested_ = false;
    // The thread itself is made at the first resume, when the derived object is complete.
    if (!thread_.joinable()) {
      turnFailures_ = std::make_unique<RepeatedLog>(LogLevel::Warning, LogCategory());
      thread_ = std::thread([this] { Run(); });
    }
  }
  wake_.notify_all();
}

void WorkerThread::Pause() {
  std::lock_guard lock(mutex_);
  suspended_ = true;
  pauseRequested_ = true;
}

bool WorkerThread::Suspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

bool WorkerThread::WaitUntilIdle(int timeoutMs) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return (suspended_ || stop_) && !inTurn_; });
}

void WorkerThread::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  OnStopRequested();
}

void WorkerThread::StopAndJoin() {
  RequestStop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool WorkerThread::SleepMs(int ms) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_.load(); });
}

void WorkerThread::Run() {
  int failureDelayMs = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !suspended_; });
      if (stop_) break;
      inTurn_ = true;
    }
    ++turns_;
    bool failed = true;
    try {
      if (SleepMs(pauseMs_.load())) Turn();
      failed = false;
    } catch (const std::exception& failure) {
      // A turn's failure is dropped and the next turn starts after the pause; a relay
      // that is away fails every turn, so the same text is logged once a minute.
      turnFailures_->Report(std::string(ClassName()) + ": " + failure.what());
    } catch (...) {
      turnFailures_->Report(std::string(ClassName()) + ": unknown failure in a turn");
    }
    {
      std::lock_guard lock(mutex_);
      inTurn_ = false;
    }
    wake_.notify_all();
    // A relay that refuses connections fails a turn at once: the turns after a failure
    // wait longer each time (up to kMaxFailureDelayMs), so an outage does not become a
    // storm of connection attempts, and the first success brings the usual pace back.
    failureDelayMs = failed ? std::min(kMaxFailureDelayMs, failureDelayMs == 0 ? kFirstFailureDelayMs : 2 * failureDelayMs)
                            : 0;
    if (failureDelayMs > 0 && !SleepMs(failureDelayMs)) break;
  }
  ThreadFinished();
}

}  // namespace qep
