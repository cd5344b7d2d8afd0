// The three queues that the live channels share with the screen scanner and the view:
// the screen-part queue (encoded screen parts, appended by the scanner, sent oldest first
// by the screen-part sender) and the click and key lists (text lines appended on the UI
// thread, taken whole by their senders). Each is guarded by its own lock; a lock is
// never held while sending.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

class TLineQueue {
 public:
  void Append(std::string line);
  // Moves every line out, in order.
  std::vector<std::string> TakeAll();
  bool Empty() const;
  std::size_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace qep
