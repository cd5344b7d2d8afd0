// The status string of command 32, written by the server and read by the communication
// loop of each side. Positions are counted from 1:
//
//   1-5  room tag (the first five characters of the room's identifier; "-----" for an
//        identifier the server does not know)
//   6    file flag: "0" a file waits for this side, "2" the other side asks for files
//   8    snapshot flag: "0" a snapshot of the other side waits
//   10   backlog: screen parts this side posted that the other has not fetched (0-9)
//   12   join flag: "0" the other side has joined and views
//   13   alive flag: "0" the other side has gone
//   15   own direction: "1" this side presents
//   17   full-screen flag: "0" the viewer asks for a complete screen
//   19   the presenting side's remote-control state
//   "|" at 7, 9, 11, 14, 16 and 18.
#pragma once

#include <string>
#include <string_view>

namespace qep::protocol {

namespace status {
inline constexpr std::size_t kRoomTag = 1, kRoomTagLength = 5;
inline constexpr std::size_t kFile = 6, kSnapshot = 8, kBacklog = 10, kJoin = 12, kAlive = 13;
inline constexpr std::size_t kOwnDirection = 15, kFullScreen = 17, kRemoteControl = 19;
inline constexpr std::size_t kLength = 19;
}  // namespace status

// Tag of the status answered to an identifier the server does not know: never the first
// five characters of an identifier (those are hex digits).
inline constexpr std::string_view kForeignStatusTag = "-----";

// Every field is one character except the room tag; a field is empty when the answer is
// too short for it (or is "Unbekannter Befehl").
struct StatusFields {
  std::string RoomTag;
  std::string FileFlag;
  std::string SnapshotFlag;
  std::string Backlog;
  std::string JoinFlag;
  std::string AliveFlag;
  std::string OwnDirection;
  std::string FullScreenFlag;
  std::string RemoteControl;

  bool operator==(const StatusFields&) const = default;
};

StatusFields ParseStatus(std::string_view answer);

// The string of the fields: the room tag cut or padded with "-" to five characters, a
// one-character field that is empty written as "1" (the neutral value of every flag).
std::string FormatStatus(const StatusFields& fields);

// The five characters a room's status starts with.
std::string RoomTagOf(std::string_view sessionId);

}  // namespace qep::protocol
