/*
 * A mutex-guarded list of text lines: producers append one line at a time, and a sender takes the
 * whole batch in one call, leaving the list empty.
 */
#include "channels/live_queues.h"

namespace qep {

void TLineQueue::Append(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> TLineQueue::TakeAll() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> taken;
  taken.swap(lines_);
  return taken;
}

bool TLineQueue::Empty() const {
  std::lock_guard lock(mutex_);
  return lines_.empty();
}

std::size_t TLineQueue::Count() const {
  std::lock_guard lock(mutex_);
  // The count can be stale as soon as the lock is released.
  return lines_.size();
}

}  // namespace qep
