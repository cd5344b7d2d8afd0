/*
 * Pointer channel in both directions: the sender reads the local pointer each turn, maps it into
 * partner coordinates and posts a position record when it moved, while the receiver parses fetched
 * records, ignores implausible positions and moves the local pointer shifted by the presenting
 * monitor's left edge.
 */
#include "channels/pointer_channel.h"

#include "protocol/records.h"

namespace qep {

MemoryStream MakePositionRecord(Point p) {
  MemoryStream record(protocol::BuildPointerRecord({p.x, p.y}));
  return record;
}

TMausPut::TMausPut(bool createSuspended, std::unique_ptr<InputInjector> pointer)
    : TThreadKommBasis(createSuspended), pointer_(std::move(pointer)) {
  SetPauseMs(1);
}
// Stopping here keeps a turn from running while the derived part of the object is being destroyed.
TMausPut::~TMausPut() { StopAndJoin(); }

std::optional<Point> TMausPut::MapToPartner(int x, int y) const {
  if (Context == nullptr) return std::nullopt;
  return qep::MapToPartner(Context->View(), x, y, PartnerWidth.load(), PartnerStripHeight.load());
}

void TMausPut::Turn() {
  if (!pointer_) return;
  Point p;
  pointer_->PointerPosition(p.x, p.y);
  // An unchanged pointer means nothing is posted this turn.
  if (p == LastCursor) return;
  // When the point maps nowhere, the previously mapped position is kept and posted again.
  if (std::optional<Point> mapped = MapToPartner(p.x, p.y)) lastRecord_ = mapped;
  pointer_->PointerPosition(LastCursor.x, LastCursor.y);
  if (!lastRecord_) return;
  SendPayload(protocol::Channel::Pointer, MakePositionRecord(*lastRecord_));
}

TMausGet::TMausGet(bool createSuspended, std::unique_ptr<InputInjector> injector)
    : TThreadKommBasis(createSuspended), injector_(std::move(injector)) {
  SetPauseMs(10);
}
TMausGet::~TMausGet() { StopAndJoin(); }

void TMausGet::Turn() {
  MemoryStream payload;
  FetchPayload(protocol::Channel::Pointer, payload);
  HandleRecord(payload);
  PaceFetch(payload.Size() > 0);
}

void TMausGet::HandleRecord(const MemoryStream& payload) {
  if (const auto position = protocol::ParsePointerRecord(payload.View())) {
    const std::int32_t x = position->x;
    const std::int32_t y = position->y;
    // A position no screen has is not taken (and cannot overflow with the offset).
    if (x >= -kMaxPointerCoordinate && x <= kMaxPointerCoordinate && y >= -kMaxPointerCoordinate &&
        y <= kMaxPointerCoordinate) {
      ReceivedPos = {x, y};
      receivedAny_ = true;
    }
  }
  // Nothing is applied before a first valid record, when the position equals the one last applied,
  // or while remote control is blocked.
  if (!receivedAny_ || (AppliedPos && *AppliedPos == ReceivedPos) || Blocked) return;
  if (Context != nullptr) MonitorLeft = Context->MonitorLeft.load();
  // For example, MonitorLeft -1920 and a received x of 100 put the pointer at x -1820.
  if (injector_) injector_->SetPointerPosition(MonitorLeft + ReceivedPos.x, ReceivedPos.y);
  AppliedPos = ReceivedPos;
}

}  // namespace qep
