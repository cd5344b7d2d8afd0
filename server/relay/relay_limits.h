// Bounds and times of the relay server's live state. Every queue, mailbox and stored
// blob is bounded by these numbers, and the whole of what the server holds for all rooms
// together is bounded by `maxStoredBytes`, so a side that posts and never fetches (or a
// crowd of them) cannot grow the server's memory. The defaults fit a support team's
// traffic on one machine; tests shrink the times to milliseconds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qep::relay {

// The participant count a conference set-up may name (the set-up dialog allows two digits).
inline constexpr std::int32_t kMaxConferenceParticipants = 99;

struct RelayLimits {
  std::size_t maxRooms = 10000;
  // Rooms one operator and one address (an IPv6 /64 counts as one) may hold at once, so
  // that no single client takes every room.
  std::size_t maxRoomsPerOperator = 100;
  std::size_t maxRoomsPerAddress = 100;
  // What one room may store of `maxStoredBytes` (mailboxes, snapshots, file parts). When
  // the server as a whole is full, the waiting data of the room whose receiver has not
  // fetched for the longest time is dropped to make room for a post.
  std::size_t maxRoomStoredBytes = 64u << 20;
  // Largest request body of any command (screen parts and snapshots are the big ones).
  std::size_t maxBodyBytes = 16u << 20;
  // Everything stored in mailboxes and snapshots of all rooms together.
  std::size_t maxStoredBytes = 1024u << 20;
  // Screen parts waiting for the viewing side: count and bytes per direction.
  std::size_t maxScreenParts = 64;
  std::size_t maxScreenPartBytes = 32u << 20;
  // Key batches waiting for the presenting side.
  std::size_t maxKeyBatches = 256;
  std::size_t maxKeyBatchBytes = 64u << 10;
  // Click codes waiting (the text of all batches joined).
  std::size_t maxClickTextBytes = 64u << 10;
  // Cursor records waiting; one record may carry a cursor picture.
  std::size_t maxCursorRecords = 64;
  std::size_t maxCursorRecordBytes = 256u << 10;
  // One screen snapshot per side.
  std::size_t maxSnapshotBytes = 16u << 20;
  // Wrong join codes one address may try per minute before its joins are refused for the
  // rest of that minute: six digits are quickly guessed otherwise.
  std::size_t maxFailedJoinsPerMinute = 30;
  // Addresses whose failures are counted at once (the table is bounded too).
  std::size_t maxJoinGuardAddresses = 10000;
  // PIN reads and changes (codes 15 and 16) that one address may make for one operator in a
  // minute; beyond them the server refuses until the minute is over. The table of counted
  // address-operator pairs is bounded like the join guard's.
  std::size_t maxPinRequestsPerMinute = 10;
  std::size_t maxPinGuardEntries = 10000;
  // True: code 16 is refused over the network, only "qepserver operator pin" sets PINs.
  bool pinChangesAdminOnly = false;
};

struct RelayTimes {
  // A side that has not called for this long counts as gone for the other side.
  std::chrono::milliseconds goneAfter{20000};
  // A room none of whose sides has called for this long is removed.
  std::chrono::milliseconds roomIdle{120000};
};

}  // namespace qep::relay
