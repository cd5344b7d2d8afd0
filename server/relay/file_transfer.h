// File transfer through the relay server: the handshake of one direction of a room (from
// one side, the sender, to the other, the receiver) and the pair of directions a room
// holds. The console's commands map onto it as follows:
//
//   sender    6  announce size and part count       receiver  7  read the announcement
//             8  is the receiver ready?                       12 is a part waiting?
//             9  post one part                                10 take the part
//             11 has the part been handed on?                 13 confirm the whole transfer
//             14 has the receiver confirmed?
//
// With the plain commands one part is in flight at a time: a part is taken only after the
// sender heard (11) that the previous one was handed on, so a part the sender posts again
// because its answer got lost is recognised and not stored twice. With the indexed
// commands (90 to 92, protocol/file_window.h) up to kFileWindowParts parts wait at once;
// a request carries several consecutive parts from an index on, so a repeated post or
// fetch is recognised by it, and the parts fetched last stay until later ones are asked
// for, in case their answer got lost. Every part
// must have exactly the size the announcement gives for its place (100000 bytes, the last
// one the rest), no part beyond the announced count is taken, parts are taken and handed
// on only in order, and the bytes of the waiting parts count against the server's byte
// budget. A new announcement replaces an unfinished transfer of the same direction;
// everything goes with the room.
//
// Code 52 asks the other side to send files: its status shows "2" at the file position
// once (unless a file is waiting for it, which "0" announces first).
//
// Not thread-safe: the room registry calls it under its lock.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/file_transfer.h"
#include "protocol/file_window.h"
#include "relay/mailbox.h"

namespace qep::relay {

using protocol::FileAnnouncement;
using protocol::kFilePartBytes;
using protocol::kMaxFilePackageBytes;

// Parts one direction holds at once with the indexed commands (3.2 MB).
inline constexpr std::int64_t kFileWindowParts = 32;

enum class PartOutcome {
  Stored,
  Repeated,   // the part in flight, sent again: taken as it was
  NotReady,   // nothing announced, the receiver not ready, or every part already sent
  WrongSize,  // not the size of the part at this place
  Full,       // the server's byte budget
  Later,      // the window is full: the same part may come again later (indexed only)
  OutOfOrder, // an index beyond the next part (indexed only)
};

// The answer to an indexed fetch (92): the parts one after another.
struct PartAt {
  enum class Kind { Part, NotYet, Refused } kind = Kind::Refused;
  std::string bytes;
};

class FileTransfer {
 public:
  explicit FileTransfer(ByteBudget& budget) : budget_(&budget) {}
  ~FileTransfer() { Drop(); }
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  // 6: a new transfer; an unfinished one of this direction is dropped.
  void Announce(const FileAnnouncement& announcement);
  // Announced and not read by the receiver yet (status file flag "0").
  bool FileWaiting() const { return phase_ == Phase::Announced; }
  // 7: "0\SIZE\COUNT\MARKER"; the receiver is ready from now on. Nothing when no transfer
  // is announced or it is past its first part.
  std::optional<std::string> ReadAnnouncement();
  // 8
  bool ReceiverReady() const { return phase_ == Phase::Ready || phase_ == Phase::Completed; }
  // 9
  PartOutcome PostPart(std::string part);
  // 11: true once the last part posted has been taken; the sender may post the next.
  bool PartHandedOn();
  // 12
  bool PartWaiting() const { return !waiting_.empty(); }
  // 10: the first waiting part, which leaves the server.
  std::optional<std::string> TakePart();
  // 90: the window and how many parts the receiver has fetched.
  protocol::FileWindowState Window() const { return {kFileWindowParts, taken_}; }
  // 91: consecutive parts from `index` on in one body; those taken before are skipped,
  // the others are stored all or none (Later when they do not fit now).
  PartOutcome PostPartsAt(std::int64_t index, std::string parts);
  // 92: the waiting parts from `index` on (at most kMaxPartsPerRequest) when `index` is
  // the next one (they then leave the waiting ones), or the parts fetched last when it is
  // their first index; NotYet while the next has not arrived; Refused for any other index.
  PartAt TakePartsAt(std::int64_t index);
  // 13: true when every part was taken; the transfer is then complete.
  bool Confirm();
  // 14
  bool Completed() const { return phase_ == Phase::Completed; }

  std::size_t StoredBytes() const { return waitingBytes_ + (lastTaken_ ? lastTaken_->size() : 0); }

 private:
  enum class Phase { Idle, Announced, Ready, Completed };
  void Drop();
  void DropLastTaken();
  // Checks and stores the next part; the caller has checked the order.
  PartOutcome Store(std::string part);
  void Push(std::string part);
  std::string PopWaiting();

  ByteBudget* budget_;
  Phase phase_ = Phase::Idle;
  FileAnnouncement announcement_;
  std::int64_t accepted_ = 0;  // parts taken from the sender
  std::int64_t taken_ = 0;     // parts fetched by the receiver
  bool confirmed_ = true;      // the sender has heard the last part was handed on (11)
  std::deque<std::string> waiting_;  // parts taken_ to accepted_ - 1
  std::size_t waitingBytes_ = 0;
  std::optional<std::string> lastTaken_;  // the parts fetched last with 92, from lastFirst_ on
  std::int64_t lastFirst_ = -1;
};

// The two directions of a room, indexed by the sending side (0 console, 1 partner), and
// the requests for files (code 52), indexed by the side asked.
class RoomFileTransfers {
 public:
  explicit RoomFileTransfers(ByteBudget& budget)
      : directions_{FileTransfer(budget), FileTransfer(budget)} {}
  FileTransfer& From(int sender) { return directions_[static_cast<std::size_t>(sender)]; }
  void RequestFrom(int side) { requested_[static_cast<std::size_t>(side)] = true; }
  // The status's file position for `side`: "0" a file waits for it, "2" the other side
  // asks it for files (reported once), "1" nothing.
  char StatusFlag(int side);

 private:
  std::array<FileTransfer, 2> directions_;
  std::array<bool, 2> requested_{};
};

}  // namespace qep::relay
