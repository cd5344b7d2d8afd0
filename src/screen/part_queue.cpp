#include "screen/part_queue.h"

#include <algorithm>

namespace qep {

void TPartQueue::Append(std::unique_ptr<MemoryStream> part) {
  if (!part || part->Size() == 0) return;
  std::lock_guard lock(mutex_);
  parts_.push_back({nextId_++, std::move(part)});
  count_ = parts_.size();
}

std::unique_ptr<MemoryStream> TPartQueue::CopyOldest() const { return PeekOldest().part; }

TPartQueue::Entry TPartQueue::PeekOldest() const {
  std::lock_guard lock(mutex_);
  if (parts_.empty()) return {};
  return {parts_.front().id, std::make_unique<MemoryStream>(parts_.front().part->Bytes())};
}

void TPartQueue::Remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(parts_.begin(), parts_.end(), [id](const Entry& e) { return e.id == id; });
  if (found != parts_.end()) parts_.erase(found);
  count_ = parts_.size();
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
