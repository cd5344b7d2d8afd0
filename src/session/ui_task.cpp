#include "session/ui_task.h"

#include <exception>
#include <string>

#include "support/log.h"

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
    LogError(logcat::kSession, std::string("a console sequence ended with an error: ") + failure.what());
  } catch (...) {
    LogError(logcat::kSession, "a console sequence ended with an error of unknown kind");
  }
}

}  // namespace detail

}  // namespace qep
