#include "qt_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <thread>

#include "wait.h"

namespace qep::test {

namespace {

void SpinEventLoop(std::chrono::milliseconds poll) {
  if (QCoreApplication::instance() == nullptr) {
    // No application (yet or any more): there is no event loop to run, only the pause.
    std::this_thread::sleep_for(poll);
    return;
  }
  // The thread's event loop for `poll`, then the condition is looked at again: queued
  // signals and timers the condition depends on are delivered meanwhile.
  QEventLoop loop;
  QTimer::singleShot(poll, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

void RunEventLoopWhileWaiting() { SetWaitPause(&SpinEventLoop); }

}  // namespace qep::test
