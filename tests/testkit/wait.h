// Waiting for a condition with a deadline, in place of sleeps that guess how long
// something takes. The condition is looked at every `poll`; the wait ends as soon as it
// holds, or fails when `timeout` has passed.
#pragma once

#include <chrono>
#include <functional>

namespace qep::test {

using namespace std::chrono_literals;

// True when the condition held before the time was up (it is looked at once more at the
// end). Between two looks the thread sleeps, or, in a program that asked for it with
// RunEventLoopWhileWaiting() (qt_wait.h), the Qt event loop of the main thread runs, so that
// queued signals and timers the condition depends on are delivered.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s,
               std::chrono::milliseconds poll = 10ms);

// The same, but always sleeping between looks: for waits in destructors and helpers, where
// handling Qt events would run test code at a moment nobody expects.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s,
               std::chrono::milliseconds poll = 10ms);

// Lets the time pass as WaitUntil would (with the event loop where it runs it): only for
// checking that something does NOT happen, where there is no condition to wait for, and
// for pacing a peer on purpose. Never to wait for something to happen.
void LetTimePass(std::chrono::milliseconds duration);

// What WaitUntil does between two looks on the thread that installed it; others sleep.
using WaitPause = void (*)(std::chrono::milliseconds poll);
void SetWaitPause(WaitPause pause);

}  // namespace qep::test
