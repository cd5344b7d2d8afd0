#include "relay/file_transfer.h"

#include <charconv>
#include <vector>

namespace qep::relay {

namespace {

std::optional<std::int64_t> Decimal(std::string_view text, std::int64_t high) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > high) {
    return std::nullopt;
  }
  return value;
}

std::int64_t PartsOf(std::int64_t size) {
  return (size + std::int64_t(kFilePartBytes) - 1) / std::int64_t(kFilePartBytes);
}

}  // namespace

std::optional<FileAnnouncement> ParseFileAnnouncement(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto bar = text.find('|');
    fields.push_back(text.substr(0, bar));
    if (bar == std::string_view::npos || fields.size() > 4) break;
    text.remove_prefix(bar + 1);
  }
  if (fields.size() < 3 || fields.size() > 4) return std::nullopt;
  FileAnnouncement a;
  const auto size = Decimal(fields[0], kMaxFilePackageBytes);
  const auto count = Decimal(fields[1], PartsOf(kMaxFilePackageBytes));
  if (!size || !count || *count != PartsOf(*size)) return std::nullopt;
  if (fields.size() == 4 && fields[3] != fields[0]) return std::nullopt;
  if (fields[2].empty() || fields[2].size() > 8) return std::nullopt;
  for (char c : fields[2]) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return std::nullopt;
  }
  a.size = *size;
  a.count = *count;
  a.marker.assign(fields[2]);
  return a;
}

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
  return "0\\" + std::to_string(announcement_.size) + "\\" + std::to_string(announcement_.count) +
         "\\" + announcement_.marker;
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
