/*
 * Carries the parts of one file from sender to receiver for one direction of a room, and reports a
 * room's file flag. Posted parts queue in waiting_ and count against the shared byte budget until
 * the receiver takes them. accepted_ and taken_ count parts in and out, so waiting_ holds the
 * parts from taken_ to accepted_ - 1.
 */
#include "relay/file_transfer.h"

#include <charconv>
#include <vector>

namespace qep::relay {

// Gives back to the budget every byte this direction holds: the waiting parts and the batch kept
// from the last indexed fetch.
void FileTransfer::Drop() {
  budget_->Give(waitingBytes_);
  waiting_.clear();
  waitingBytes_ = 0;
  DropLastTaken();
}

void FileTransfer::DropLastTaken() {
  if (lastTaken_) budget_->Give(lastTaken_->size());
  lastTaken_.reset();
  lastFirst_ = -1;
}

void FileTransfer::Announce(const FileAnnouncement& announcement) {
  Drop();
  announcement_ = announcement;
  phase_ = Phase::Announced;
  accepted_ = 0;
  taken_ = 0;
  confirmed_ = true;
}

std::optional<std::string> FileTransfer::ReadAnnouncement() {
  // Read again while no part has moved: the receiver's first answer may have been lost.
  if (phase_ != Phase::Announced && !(phase_ == Phase::Ready && accepted_ == 0))
    return std::nullopt;
  phase_ = Phase::Ready;
  return protocol::FormatReadAnnouncement(announcement_);
}

void FileTransfer::Push(std::string part) {
  waitingBytes_ += part.size();
  waiting_.push_back(std::move(part));
  ++accepted_;
}

PartOutcome FileTransfer::Store(std::string part) {
  // With 3 parts announced, a fourth post finds accepted_ at 3 and is refused. Any other part must
  // have exactly the size of place accepted_.
  if (accepted_ >= announcement_.count) return PartOutcome::NotReady;
  if (std::int64_t(part.size()) != protocol::FilePartBytes(announcement_.size, accepted_))
    return PartOutcome::WrongSize;
  // The budget is taken before the part is queued, so a refused part costs nothing.
  if (!budget_->TryTake(part.size())) return PartOutcome::Full;
  Push(std::move(part));
  return PartOutcome::Stored;
}

PartOutcome FileTransfer::PostPart(std::string part) {
  if (phase_ != Phase::Ready) return PartOutcome::NotReady;
  // The sender posts the next part only after 11 told it the previous one was handed on;
  // until then a post is the same part again, whose first answer got lost.
  if (accepted_ > 0 && !confirmed_) return PartOutcome::Repeated;
  const PartOutcome outcome = Store(std::move(part));
  // Only a newly stored part waits to be handed on; after a refused post the sender may post
  // again.
  if (outcome == PartOutcome::Stored) confirmed_ = false;
  return outcome;
}

PartOutcome FileTransfer::PostPartsAt(std::int64_t index, std::string parts) {
  if (phase_ != Phase::Ready) return PartOutcome::NotReady;
  if (index > accepted_) return PartOutcome::OutOfOrder;
  const auto count = protocol::FilePartsIn(announcement_.size, index, parts.size());
  if (!count) return PartOutcome::WrongSize;
  // Parts taken before (a batch whose answer was lost) are skipped.
  std::int64_t next = index;
  std::size_t at = 0;
  // Example: index 3, a body of 4 parts, accepted_ 5. Parts 3 and 4 are stepped over, next ends at
  // 5 and fresh is 2, so only parts 5 and 6 are stored.
  for (; next < accepted_ && next < index + *count; ++next) {
    at += static_cast<std::size_t>(protocol::FilePartBytes(announcement_.size, next));
  }
  const std::int64_t fresh = index + *count - next;
  if (fresh == 0) return PartOutcome::Repeated;
  // The window and the budget are checked for the fresh parts before any is queued, so the batch
  // is stored whole or not at all.
  if (std::int64_t(waiting_.size()) + fresh > kFileWindowParts) return PartOutcome::Later;
  if (!budget_->TryTake(parts.size() - at)) return PartOutcome::Full;
  for (; next < index + *count; ++next) {
    const auto bytes = static_cast<std::size_t>(protocol::FilePartBytes(announcement_.size, next));
    Push(parts.substr(at, bytes));
    at += bytes;
  }
  return PartOutcome::Stored;
}

bool FileTransfer::PartHandedOn() {
  // True only once every posted part has been fetched.
  if (accepted_ == 0 || taken_ < accepted_) return false;
  confirmed_ = true;
  return true;
}

std::string FileTransfer::PopWaiting() {
  std::string part = std::move(waiting_.front());
  waiting_.pop_front();
  waitingBytes_ -= part.size();
  ++taken_;
  return part;
}

std::optional<std::string> FileTransfer::TakePart() {
  if (waiting_.empty()) return std::nullopt;
  DropLastTaken();
  std::string part = PopWaiting();
  // A plain take returns its bytes to the budget at once, since the part leaves with this answer.
  budget_->Give(part.size());
  return part;
}

PartAt FileTransfer::TakePartsAt(std::int64_t index) {
  // A repeated fetch of the last batch's first index gets the same bytes. This is checked before
  // the order because taken_ has already moved past it.
  if (lastTaken_ && index == lastFirst_) return {PartAt::Kind::Part, *lastTaken_};
  if (index != taken_ || phase_ != Phase::Ready || index >= announcement_.count) return {};
  if (waiting_.empty()) return {PartAt::Kind::NotYet, {}};
  // The parts stay (and keep their bytes in the budget) until later ones are asked for.
  DropLastTaken();
  std::string parts;
  for (std::int64_t n = 0; n < protocol::kMaxPartsPerRequest && !waiting_.empty(); ++n) parts += PopWaiting();
  lastFirst_ = index;
  lastTaken_ = std::move(parts);
  return {PartAt::Kind::Part, *lastTaken_};
}

bool FileTransfer::Confirm() {
  // A repeated confirmation whose first answer got lost still succeeds.
  if (phase_ == Phase::Completed) return true;
  if (phase_ != Phase::Ready || accepted_ != announcement_.count || !waiting_.empty()) return false;
  DropLastTaken();
  phase_ = Phase::Completed;
  return true;
}

char RoomFileTransfers::StatusFlag(int side) {
  const auto index = static_cast<std::size_t>(side);
  // The other side's direction carries files to this side. Its waiting announcement is shown
  // first, and the request stays set; once reported, the request is cleared.
  if (directions_[1 - index].FileWaiting()) return '0';
  if (requested_[index]) {
    requested_[index] = false;
    return '2';
  }
  return '1';
}

}  // namespace qep::relay
