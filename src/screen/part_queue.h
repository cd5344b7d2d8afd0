// TPartQueue: the encoded screen parts on their way to the partner. The screen scanner
// appends; the screen-part sender of the live channels sends the oldest first and removes
// it once it arrived. Guarded by its own lock, which is never held while sending.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "support/memory_stream.h"

namespace qep {

class TPartQueue {
 public:
  // An empty or missing part is not queued.
  void Append(std::unique_ptr<MemoryStream> part);
  // A copy of the oldest part (nullptr when empty), taken under the lock.
  std::unique_ptr<MemoryStream> CopyOldest() const;
  void RemoveOldest();
  void Clear();
  // May be read without the lock.
  std::size_t Count() const { return count_.load(); }

 private:
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<MemoryStream>> parts_;
  std::atomic<std::size_t> count_{0};
};

// The screen scanner's requests, set by the click and key receivers of the live channels.
class PriorityScanTarget {
 public:
  virtual ~PriorityScanTarget() = default;
  virtual void SetPriorityMode(int mode) = 0;  // 0 button released, 1 key typed, 2 button held
  virtual void RequestPriorityScan(bool requested) = 0;
};

}  // namespace qep
