#include "session/ui_task.h"

#include <QtGlobal>

#include <exception>

namespace qep {

QThreadPool& RelayWorkers() {
  // Made once and never destroyed: a worker still inside a request at exit must not hold
  // up static destruction. The console joins the pool with a bound when it closes.
  static QThreadPool* const pool = [] {
    auto* made = new QThreadPool;
    made->setMaxThreadCount(8);
    made->setExpiryTimeout(5000);
    return made;
  }();
  return *pool;
}

bool JoinRelayWorkers(int milliseconds) { return RelayWorkers().waitForDone(milliseconds); }

namespace detail {

void LogEscapedException(const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    qWarning("a console sequence ended with an error: %s", failure.what());
  } catch (...) {
    qWarning("a console sequence ended with an error of unknown kind");
  }
}

}  // namespace detail

}  // namespace qep
