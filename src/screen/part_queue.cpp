/*
 * A locked FIFO of encoded parts whose size is copied into an atomic after each change, so Count
 * needs no lock.
 */
#include "screen/part_queue.h"

namespace qep {

void TPartQueue::Append(std::unique_ptr<MemoryStream> part) {
  if (!part || part->Size() == 0) return;
  std::lock_guard lock(mutex_);
  parts_.push_back(std::move(part));
  count_ = parts_.size();
}

std::unique_ptr<MemoryStream> TPartQueue::CopyOldest() const {
  std::lock_guard lock(mutex_);
  if (parts_.empty()) return nullptr;
  // Returns a copy, so the caller can send it without the lock while the part stays queued until
  // RemoveOldest.
  return std::make_unique<MemoryStream>(parts_.front()->Bytes());
}

void TPartQueue::RemoveOldest() {
  std::lock_guard lock(mutex_);
  if (!parts_.empty()) parts_.pop_front();
  count_ = parts_.size();
}

void TPartQueue::Clear() {
  std::lock_guard lock(mutex_);
  parts_.clear();
  count_ = 0;
}

}  // namespace qep
