/*
 * Holds each channel's pending items for one side and charges every stored byte to a ByteBudget.
 * The budget's parents refuse a charge once the room's or the server's total is spent. Take and
 * Give move bytes between the budget and bytes_, which Clear returns in one call. Fetch gives
 * bytes back as items leave. GiveBack re-adds a fetched item with Force, which cannot be refused.
 */
#include "relay/mailbox.h"

#include <cstring>
#include <utility>

#include "protocol/records.h"

namespace qep::relay {

using protocol::kCursorPositionBytes;
using protocol::kPointerRecordBytes;

// bytes_ grows only when the budget accepts, so it always matches what this mailbox has charged.
bool Mailbox::Take(std::size_t n) {
  if (!budget_->TryTake(n)) return false;
  bytes_ += n;
  return true;
}

void Mailbox::Give(std::size_t n) {
  budget_->Give(n);
  bytes_ = n > bytes_ ? 0 : bytes_ - n;
}

PostOutcome Mailbox::Post(Channel channel, std::string payload) {
  switch (channel) {
    case Channel::Pointer: {
      if (payload.size() != kPointerRecordBytes) return PostOutcome::Malformed;
      // Both records are 8 bytes: the newer one takes the older one's place and share.
      if (pointer_) {
        *pointer_ = std::move(payload);
        return PostOutcome::Stored;
      }
      if (!Take(payload.size())) return PostOutcome::Full;
      pointer_ = std::move(payload);
      return PostOutcome::Stored;
    }
    case Channel::Clicks: {
      // A batch that fails its form check yields nothing. A well-formed one with no codes is
      // accepted without storing anything.
      const auto text = protocol::LineBatchText(payload);
      if (!text) return PostOutcome::Malformed;
      if (text->empty()) return PostOutcome::Stored;
      // The bound covers the text already waiting plus the new text. With a limit of 100 and 90
      // bytes waiting, 11 more bytes are refused and the 90 remain.
      if (clickText_.size() + text->size() > limits_->maxClickTextBytes) return PostOutcome::Full;
      if (!Take(text->size())) return PostOutcome::Full;
      clickText_.append(*text);
      return PostOutcome::Stored;
    }
    case Channel::Keys: {
      if (payload.empty()) return PostOutcome::Malformed;
      if (payload.size() > limits_->maxKeyBatchBytes) return PostOutcome::Full;
      // The budget is charged last, after every count and size bound has passed, so a refusal by
      // those bounds leaves the budget untouched.
      if (keys_.size() >= limits_->maxKeyBatches) return PostOutcome::Full;
      if (!Take(payload.size())) return PostOutcome::Full;
      keys_.push_back(std::move(payload));
      return PostOutcome::Stored;
    }
    case Channel::ScreenParts: {
      if (payload.empty()) return PostOutcome::Malformed;
      if (parts_.size() >= limits_->maxScreenParts) return PostOutcome::Full;
      // A part given back after a failed push may have lifted the count past the bound.
      if (partBytes_ >= limits_->maxScreenPartBytes ||
          payload.size() > limits_->maxScreenPartBytes - partBytes_) {
        return PostOutcome::Full;
      }
      if (!Take(payload.size())) return PostOutcome::Full;
      partBytes_ += payload.size();
      parts_.push_back(std::move(payload));
      return PostOutcome::Stored;
    }
    case Channel::Cursor: {
      if (payload.size() < kCursorPositionBytes) return PostOutcome::Malformed;
      if (payload.size() > limits_->maxCursorRecordBytes) return PostOutcome::Full;
      const bool isPosition = payload.size() == kCursorPositionBytes;
      // A newer position makes a waiting position at the tail worthless.
      if (isPosition && !cursor_.empty() && cursor_.back().size() == kCursorPositionBytes) {
        // The record is overwritten in place by one of the same size, so the budget needs no
        // change.
        std::memcpy(cursor_.back().data(), payload.data(), kCursorPositionBytes);
        return PostOutcome::Stored;
      }
      if (cursor_.size() >= limits_->maxCursorRecords) {
        // Make room: the oldest position goes first; only when none waits does the
        // oldest shape go, which the newer records supersede anyway.
        auto victim = cursor_.begin();
        // Example with a bound of four: [shape, position, shape, shape] plus a new position drops
        // the waiting position, and [shape, shape, shape, shape] plus a position is refused. A new
        // shape drops the oldest position, or the oldest shape when no position waits.
        for (auto it = cursor_.begin(); it != cursor_.end(); ++it) {
          if (it->size() == kCursorPositionBytes) {
            victim = it;
            break;
          }
        }
        if (!isPosition || victim->size() == kCursorPositionBytes) {
          Give(victim->size());
          cursor_.erase(victim);
        } else {
          // Only shapes wait and a bare position arrives: the position is the one to drop.
          return PostOutcome::Full;
        }
      }
      if (!Take(payload.size())) return PostOutcome::Full;
      cursor_.push_back(std::move(payload));
      return PostOutcome::Stored;
    }
  }
  return PostOutcome::Malformed;
}

std::optional<Fetched> Mailbox::Fetch(Channel channel) {
  Fetched out;
  switch (channel) {
    case Channel::Pointer:
      if (!pointer_) return std::nullopt;
      Give(pointer_->size());
      out.payload = std::move(*pointer_);
      pointer_.reset();
      return out;
    case Channel::Clicks:
      if (clickText_.empty()) return std::nullopt;
      Give(clickText_.size());
      out.payload = protocol::BuildLineBatchFromText(clickText_);
      clickText_.clear();
      return out;
    case Channel::Keys:
      if (keys_.empty()) return std::nullopt;
      out.payload = std::move(keys_.front());
      keys_.pop_front();
      Give(out.payload.size());
      out.waitingAfter = static_cast<std::int32_t>(keys_.size());
      return out;
    case Channel::ScreenParts:
      if (parts_.empty()) return std::nullopt;
      out.payload = std::move(parts_.front());
      parts_.pop_front();
      partBytes_ -= out.payload.size();
      Give(out.payload.size());
      out.waitingAfter = static_cast<std::int32_t>(parts_.size());
      return out;
    case Channel::Cursor:
      if (cursor_.empty()) return std::nullopt;
      out.payload = std::move(cursor_.front());
      cursor_.pop_front();
      Give(out.payload.size());
      out.waitingAfter = static_cast<std::int32_t>(cursor_.size());
      return out;
  }
  return std::nullopt;
}

void Mailbox::GiveBack(Channel channel, std::string payload) {
  if (payload.empty()) return;
  // Force rather than TryTake, because putting back must not fail even when the budgets are spent.
  // The account may exceed its limit by this one record.
  budget_->Force(payload.size());
  bytes_ += payload.size();
  switch (channel) {
    case Channel::ScreenParts:
      partBytes_ += payload.size();
      parts_.push_front(std::move(payload));
      return;
    case Channel::Cursor:
      cursor_.push_front(std::move(payload));
      return;
    case Channel::Keys:
      keys_.push_front(std::move(payload));
      return;
    case Channel::Pointer:
      if (!pointer_) {
        pointer_ = std::move(payload);
        return;
      }
      break;  // a newer position arrived meanwhile and wins
    case Channel::Clicks:
      break;  // not pushed
  }
  // A payload the channel does not keep (a pointer while a newer one waits, or any click payload)
  // returns the bytes forced above.
  Give(payload.size());
}

std::size_t Mailbox::Waiting(Channel channel) const {
  switch (channel) {
    case Channel::Pointer:
      return pointer_ ? 1 : 0;
    case Channel::Clicks:
      return clickText_.empty() ? 0 : 1;
    case Channel::Keys:
      return keys_.size();
    case Channel::ScreenParts:
      return parts_.size();
    case Channel::Cursor:
      return cursor_.size();
  }
  return 0;
}

void Mailbox::Clear() {
  // All counted bytes go back in one call before the contents are dropped. The destructor relies
  // on this to release the mailbox's share.
  Give(bytes_);
  pointer_.reset();
  clickText_.clear();
  keys_.clear();
  parts_.clear();
  partBytes_ = 0;
  cursor_.clear();
}

}  // namespace qep::relay
