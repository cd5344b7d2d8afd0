#include "session/ui_task.h"

#include <exception>
#include <string>

#include "support/log.h"

namespace qep {

TaskScope::~TaskScope() {
  Cancel();
  for (const std::weak_ptr<detail::SequenceRoot>& weak : roots_) {
    const std::shared_ptr<detail::SequenceRoot> root = weak.lock();
    // A sequence that is executing now (its owner is being destroyed from inside it)
    // ends at its next resumption instead.
    if (root && !root->active) root->Destroy();
  }
}

void TaskScope::Register(const std::shared_ptr<detail::SequenceRoot>& root) const {
  std::erase_if(roots_, [](const std::weak_ptr<detail::SequenceRoot>& weak) { return weak.expired(); });
  roots_.push_back(root);
}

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
