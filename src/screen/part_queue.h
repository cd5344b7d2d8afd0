// TPartQueue: the encoded screen parts on their way to the partner. The screen scanner
// appends; the screen-part sender of the live channels sends the oldest first and removes
// that very part once it arrived. Every part gets a number of its own when it is queued,
// and the sender removes by that number: while a part is on its way the scanner may have
// cleared the queue and filled it again (flow control), and the oldest part is then a
// new one that has not been sent. Guarded by its own lock, which is never held while
// sending.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "support/memory_stream.h"

namespace qep {

class TPartQueue {
 public:
  // A copy of a queued part and the number it was queued under.
  struct Entry {
    std::uint64_t id = 0;
    std::unique_ptr<MemoryStream> part;
  };

  // An empty or missing part is not queued.
  void Append(std::unique_ptr<MemoryStream> part);
  // A copy of the oldest part (nullptr when empty), taken under the lock.
  std::unique_ptr<MemoryStream> CopyOldest() const;
  // The same with its number (no part when empty).
  Entry PeekOldest() const;
  // Removes the part queued under `id`; nothing when it is no longer queued (the queue
  // was cleared meanwhile).
  void Remove(std::uint64_t id);
  void RemoveOldest();
  void Clear();
  // May be read without the lock.
  std::size_t Count() const { return count_.load(); }

 private:
  mutable std::mutex mutex_;
  std::deque<Entry> parts_;
  std::uint64_t nextId_ = 1;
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
