// TDirectBridge: where the console's direct listener hands what the relay server pushes
// in direct mode. It passes screen parts, the strip height and cursor records to the
// viewing side's screen-part and cursor-shape receivers; until the viewing side has
// started (and its picture exists) it holds them, in order and bounded, and hands them on
// before the next pushed record, so nothing pushed early is painted into a picture that is
// then replaced.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "channels/cursor_channel.h"
#include "channels/screen_part_channel.h"
#include "transport/direct_listener.h"

namespace qep {

// Called on the listener's connection threads, one delivery at a time; Attach on any
// thread (null receivers hold again).
class TDirectBridge final : public DirectReceivers {
 public:
  static constexpr std::size_t kMaxHeldRecords = 256;
  static constexpr std::size_t kMaxHeldBytes = 64u << 20;

  void Attach(TSchirmTeilGet* parts, TMausInfoGet* cursor);
  void ReceivePart(const std::string& payload) override;
  void SetPartnerStripHeight(int stripHeight) override;
  void ApplyCursorRecord(const std::string& payload) override;
  std::size_t Held() const;
  // Hands what is held to the attached receivers (nothing while none is attached), in
  // order with what is pushed meanwhile. Called by the screen-part receiver's thread.
  void HandOnHeld();

 private:
  enum class Kind { Part, Cursor };
  void Deliver(Kind kind, const std::string& payload);
  void DeliverHeld();

  mutable std::mutex heldMutex_;
  std::mutex orderMutex_;  // one delivery at a time, held records first
  std::deque<std::pair<Kind, std::string>> held_;
  std::size_t heldBytes_ = 0;
  int heldStripHeight_ = 0;
  std::atomic<TSchirmTeilGet*> parts_{nullptr};
  std::atomic<TMausInfoGet*> cursor_{nullptr};
};

}  // namespace qep
