#include "channels/direct_bridge.h"

#include "support/log.h"

namespace qep {

void TDirectBridge::Attach(TSchirmTeilGet* parts, TMausInfoGet* cursor) {
  parts_.store(parts);
  cursor_.store(cursor);
}

std::size_t TDirectBridge::Held() const {
  std::lock_guard<std::mutex> lock(heldMutex_);
  return held_.size();
}

void TDirectBridge::HandOnHeld() {
  std::lock_guard<std::mutex> order(orderMutex_);
  DeliverHeld();
}

void TDirectBridge::DeliverHeld() {
  TSchirmTeilGet* parts = parts_.load();
  if (parts == nullptr) return;
  std::deque<std::pair<Kind, std::string>> held;
  int stripHeight = 0;
  {
    std::lock_guard<std::mutex> lock(heldMutex_);
    held.swap(held_);
    heldBytes_ = 0;
    stripHeight = heldStripHeight_;
    heldStripHeight_ = 0;
  }
  if (stripHeight > 0) parts->SetStripHeight(stripHeight);
  for (auto& [kind, payload] : held) {
    try {
      if (kind == Kind::Part) {
        parts->ReceivePart(MemoryStream(payload));
      } else if (TMausInfoGet* cursor = cursor_.load()) {
        cursor->ApplyCursorRecord(MemoryStream(payload));
      }
    } catch (const std::exception& failure) {
      // A record a receiver cannot take is dropped, as when it arrives.
      static RepeatedLog dropped(LogLevel::Warning, logcat::kLive);
      dropped.Report(std::string("direct mode: held record dropped: ") + failure.what());
    }
  }
}

void TDirectBridge::Deliver(Kind kind, const std::string& payload) {
  std::lock_guard<std::mutex> order(orderMutex_);
  if (parts_.load() == nullptr) {
    std::lock_guard<std::mutex> lock(heldMutex_);
    // Bounded: beyond the bounds the oldest records give way (newer parts repaint).
    while (!held_.empty() && (held_.size() >= kMaxHeldRecords || heldBytes_ + payload.size() > kMaxHeldBytes)) {
      heldBytes_ -= held_.front().second.size();
      held_.pop_front();
    }
    if (payload.size() <= kMaxHeldBytes) {
      held_.emplace_back(kind, payload);
      heldBytes_ += payload.size();
    }
    return;
  }
  DeliverHeld();
  if (kind == Kind::Part) {
    parts_.load()->ReceivePart(MemoryStream(payload));
  } else if (TMausInfoGet* cursor = cursor_.load()) {
    cursor->ApplyCursorRecord(MemoryStream(payload));
  }
}

void TDirectBridge::ReceivePart(const std::string& payload) { Deliver(Kind::Part, payload); }

void TDirectBridge::ApplyCursorRecord(const std::string& payload) { Deliver(Kind::Cursor, payload); }

void TDirectBridge::SetPartnerStripHeight(int stripHeight) {
  std::lock_guard<std::mutex> order(orderMutex_);
  if (TSchirmTeilGet* parts = parts_.load()) {
    parts->SetStripHeight(stripHeight);
    return;
  }
  std::lock_guard<std::mutex> lock(heldMutex_);
  heldStripHeight_ = stripHeight;
}

}  // namespace qep
