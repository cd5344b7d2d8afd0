// The three queues that the live channels share with the screen scanner and the view:
// the screen-part queue (screen/part_queue.h, filled by the scanner) and the click and key
// lists (text lines appended on the UI thread, taken whole by their senders). Each is
// guarded by its own lock; a lock is never held while sending.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "screen/part_queue.h"

namespace qep {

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
