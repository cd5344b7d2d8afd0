#include "relay/file_transfer.h"

#include <charconv>
#include <vector>

namespace qep::relay {

void FileTransfer::Drop() {
  if (pending_) budget_->Give(pending_->size());
  pending_.reset();
}

void FileTransfer::Announce(const FileAnnouncement& announcement) {
  Drop();
  announcement_ = announcement;
  phase_ = Phase::Announced;
  accepted_ = 0;
  handedOn_ = false;
  confirmed_ = true;
}

std::optional<std::string> FileTransfer::ReadAnnouncement() {
  // Read again while no part has moved: the receiver's first answer may have been lost.
  if (phase_ != Phase::Announced && !(phase_ == Phase::Ready && accepted_ == 0))
    return std::nullopt;
  phase_ = Phase::Ready;
  return protocol::FormatReadAnnouncement(announcement_);
}

PartOutcome FileTransfer::PostPart(std::string part) {
  if (phase_ != Phase::Ready) return PartOutcome::NotReady;
  // The sender posts the next part only after 11 told it the previous one was handed on;
  // until then a post is the same part again, whose first answer got lost.
  if (accepted_ > 0 && !confirmed_) return PartOutcome::Repeated;
  if (accepted_ >= announcement_.count) return PartOutcome::NotReady;
  const std::int64_t left = announcement_.size - accepted_ * std::int64_t(kFilePartBytes);
  const auto expected = static_cast<std::size_t>(std::min<std::int64_t>(left, kFilePartBytes));
  if (part.size() != expected) return PartOutcome::WrongSize;
  if (!budget_->TryTake(part.size())) return PartOutcome::Full;
  pending_ = std::move(part);
  ++accepted_;
  handedOn_ = false;
  confirmed_ = false;
  return PartOutcome::Stored;
}

bool FileTransfer::PartHandedOn() {
  if (accepted_ == 0 || !handedOn_) return false;
  confirmed_ = true;
  return true;
}

std::optional<std::string> FileTransfer::TakePart() {
  if (!pending_) return std::nullopt;
  std::optional<std::string> part = std::move(pending_);
  pending_.reset();
  budget_->Give(part->size());
  handedOn_ = true;
  return part;
}

bool FileTransfer::Confirm() {
  if (phase_ == Phase::Completed) return true;
  if (phase_ != Phase::Ready || accepted_ != announcement_.count || pending_) return false;
  phase_ = Phase::Completed;
  return true;
}

char RoomFileTransfers::StatusFlag(int side) {
  const auto index = static_cast<std::size_t>(side);
  if (directions_[1 - index].FileWaiting()) return '0';
  if (requested_[index]) {
    requested_[index] = false;
    return '2';
  }
  return '1';
}

}  // namespace qep::relay
