/*
 * WaitUntil and PollUntil share one loop, Poll, that checks the condition, pauses and gives up at
 * the deadline. SetWaitPause stores a pause function together with the id of the thread that
 * installed it. WaitUntil uses that pause only on the same thread and sleeps everywhere else,
 * while PollUntil always sleeps.
 */
#include "wait.h"

#include <atomic>
#include <thread>

namespace qep::test {

namespace {

std::atomic<WaitPause> pause{nullptr};
std::atomic<std::thread::id> pauseThread{};

bool Poll(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
          std::chrono::milliseconds poll, WaitPause between) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // After the deadline the condition is looked at once more, so one that became true during the
    // last pause still counts.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    if (between != nullptr) {
      between(poll);
    } else {
      std::this_thread::sleep_for(poll);
    }
  }
  return true;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll) {
  // Any thread other than the one that called SetWaitPause gets nullptr here and sleeps.
  const WaitPause between = pauseThread.load() == std::this_thread::get_id() ? pause.load() : nullptr;
  return Poll(condition, timeout, poll, between);
}

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll) {
  return Poll(condition, timeout, poll, nullptr);
}

void LetTimePass(std::chrono::milliseconds duration) {
  // The condition never holds, so the wait runs the full duration and its false result is ignored.
  WaitUntil([] { return false; }, duration);
}

void SetWaitPause(WaitPause between) {
  // Two separate atomics are written, so a WaitUntil running on another thread at the same moment
  // may see the new thread id with the old pause.
  pauseThread = std::this_thread::get_id();
  pause = between;
}

}  // namespace qep::test
