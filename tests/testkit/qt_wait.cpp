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
  // Blocks until at least one event was handled; the timer bounds that, so the condition is
  // looked at again after `poll` even when nothing happens on this thread.
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(poll);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace

void RunEventLoopWhileWaiting() { SetWaitPause(&SpinEventLoop); }

}  // namespace qep::test
