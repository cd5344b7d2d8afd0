// The live-channel mailboxes of one direction of a room: what one side has posted and the
// other side has not fetched yet. One `Mailbox` per posting side; the room registry holds
// two and routes a side's post into its own and a side's fetch to the other's.
//
// Each channel keeps its own discipline:
//   pointer      the newest record wins; a fetch takes it (nothing until the next post)
//   clicks       codes are queued; one fetch takes every waiting code as one click batch
//   keys         enciphered batches are queued and handed out one per fetch, oldest first
//   screen parts queued and handed out one per fetch, oldest first
//   cursor       records queued; a position record replaces a position record that is
//                still waiting at the tail, so positions never push out a shape record
// Payloads are opaque except for the pointer record (exactly 8 bytes), the cursor record
// (at least 8 bytes) and the click batch (its byte count must agree with its text), which
// are checked before anything is stored. Every queue is bounded; a post that would exceed
// a bound is refused and the queue keeps what it had.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/commands.h"
#include "protocol/fast_framing.h"
#include "relay/relay_limits.h"

namespace qep::relay {

using protocol::Channel;
using protocol::ChannelName;

enum class PostOutcome {
  Stored,
  Malformed,  // the payload does not have the channel's form
  Full,       // a bound of the mailbox or of the server would be exceeded
  UnknownSession,
  WrongSide,  // the side does not post on this channel in the current direction
};

// An item a fetch takes: the payload, and how many of the channel wait after it.
using Fetched = protocol::FetchedItem;

// An account of stored bytes, guarded by the registry's lock: the server-wide one, and
// one per room whose bytes also count in the server's (its parent), so that no room can
// take more than its share and all rooms together no more than the server's limit.
class ByteBudget {
 public:
  explicit ByteBudget(std::size_t limit, ByteBudget* parent = nullptr)
      : limit_(limit), parent_(parent) {}
  bool TryTake(std::size_t n) {
    if (n > limit_ - std::min(used_, limit_)) return false;
    if (parent_ && !parent_->TryTake(n)) return false;
    used_ += n;
    return true;
  }
  void Give(std::size_t n) {
    const std::size_t given = std::min(n, used_);
    used_ -= given;
    if (parent_) parent_->Give(given);
  }
  // Takes back bytes that were stored before and left for a moment (a direct push that
  // failed): they may lift the account above its limit by that one record.
  void Force(std::size_t n) {
    used_ += n;
    if (parent_) parent_->Force(n);
  }
  std::size_t Used() const { return used_; }
  // Whether `n` more bytes fit under this account's own limit.
  bool FitsOwn(std::size_t n) const { return n <= limit_ - std::min(used_, limit_); }
  // Whether `n` more bytes fit here and in every parent.
  bool Fits(std::size_t n) const {
    return n <= limit_ - std::min(used_, limit_) && (!parent_ || parent_->Fits(n));
  }

 private:
  std::size_t limit_;
  ByteBudget* parent_;
  std::size_t used_ = 0;
};

class Mailbox {
 public:
  Mailbox(const RelayLimits& limits, ByteBudget& budget) : limits_(&limits), budget_(&budget) {}
  ~Mailbox() { Clear(); }
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  PostOutcome Post(Channel channel, std::string payload);
  // Nothing when no item of the channel waits.
  std::optional<Fetched> Fetch(Channel channel);
  // Puts an item taken by `Fetch` back at the front of its queue (screen parts and cursor
  // records whose direct push failed), past the count bounds: it was stored once already.
  void GiveBack(Channel channel, std::string payload);
  // Items of the channel waiting (the pointer counts 1 while one waits).
  std::size_t Waiting(Channel channel) const;
  // Empties every channel (a direction switch; the room's end).
  void Clear();
  std::size_t StoredBytes() const { return bytes_; }

 private:
  bool Take(std::size_t n);
  void Give(std::size_t n);

  const RelayLimits* limits_;
  ByteBudget* budget_;
  std::size_t bytes_ = 0;
  std::optional<std::string> pointer_;
  std::string clickText_;
  std::deque<std::string> keys_;
  std::deque<std::string> parts_;
  std::size_t partBytes_ = 0;
  std::deque<std::string> cursor_;
};

}  // namespace qep::relay
