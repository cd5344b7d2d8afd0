// The relay protocol as a pure function: one HTTP request (method, path, body) in, one
// response out, with the live state in the room registry and the operators in the
// database. No sockets here; the Beast front end hands every request to `Handle`, and
// the tests call it directly.
//
// Paths are /first/code/segments.../suffix: the first segment is "0" outside a session,
// the hex operator text for a room request and the caller's session identifier inside a
// session; segments a command does not use (and the cache-defeating suffix) are ignored.
// Malformed input gets a clear HTTP error (400 bad path or segment, 404 unknown session,
// 409 channel of the other direction, 413 body too large, 503 mailbox or server full);
// a command code the server does not know gets the enciphered "Unbekannter Befehl".
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relay/operator_store.h"
#include "relay/room_registry.h"

namespace qep::relay {

inline constexpr std::string_view kProtocolVersion = "47000016";
inline constexpr std::string_view kUnknownCommandText = "Unbekannter Befehl";
inline constexpr std::string_view kUnknownOperatorText = "Unbekannter Operator";
inline constexpr std::string_view kServerFullText = "QEPServer ausgelastet";
inline constexpr std::string_view kUnknownJoinCodeText = "Unbekannter Sitzungscode";
inline constexpr std::string_view kRoomTakenText = "Sitzung bereits belegt";
inline constexpr std::string_view kTooManyJoinsText = "Zu viele Fehlversuche";
// Tag of the status answered to an identifier the server does not know: never the first
// five characters of an identifier (those are hex digits).
inline constexpr std::string_view kForeignStatusTag = "-----";

// Command codes this server answers; 70 is our own partner join.
namespace code {
inline constexpr int kRoomRequest = 1;
inline constexpr int kPostSnapshot = 3;
inline constexpr int kFetchSnapshot = 4;
inline constexpr int kLeave = 5;
// File transfer, one direction per sending side (relay/file_transfer.h).
inline constexpr int kAnnounceFile = 6;
inline constexpr int kReadAnnouncement = 7;
inline constexpr int kReceiverReady = 8;
inline constexpr int kPostFilePart = 9;
inline constexpr int kFetchFilePart = 10;
inline constexpr int kPartHandedOn = 11;
inline constexpr int kFilePartWaiting = 12;
inline constexpr int kConfirmFiles = 13;
inline constexpr int kFilesConfirmed = 14;
inline constexpr int kRequestFiles = 52;
inline constexpr int kConnectionTest = 19;
inline constexpr int kVersion = 31;
inline constexpr int kStatus = 32;
inline constexpr int kAnnounceOwnScreen = 33;
inline constexpr int kQueryPartnerScreen = 34;
inline constexpr int kSwitchDirection = 35;
inline constexpr int kPresenterState = 36;
inline constexpr int kAnnouncePresenterScreen = 38;
inline constexpr int kWaitPartnerScreen = 39;
inline constexpr int kCloseRoom = 41;
inline constexpr int kPostPointer = 42;   // '*'
inline constexpr int kPostClicks = 43;    // '+'
inline constexpr int kFetchParts = 44;    // ','
inline constexpr int kPostKeys = 45;      // '-'
inline constexpr int kFetchPointer = 46;  // '.'
inline constexpr int kFetchClicks = 47;   // '/'
inline constexpr int kPostParts = 48;     // '0'
inline constexpr int kFetchKeys = 49;     // '1'
inline constexpr int kPostCursor = 61;    // '='
inline constexpr int kFetchCursor = 62;   // '>'
inline constexpr int kOperatorList = 63;
inline constexpr int kAnnounceDirectPort = 66;
inline constexpr int kPartnerJoin = 70;
}  // namespace code

struct RelayRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // the request target as it arrived
  std::string body;
  std::string remote;  // the peer's address; joins are counted per address
};

struct RelayResponse {
  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
};

struct RelayPath {
  std::string first;
  int code = 0;
  std::vector<std::string> segments;  // after the code, suffix included
};

// Nothing when the target is not /first/code[/...] with a decimal code.
std::optional<RelayPath> ParseRelayPath(std::string_view target);

// Counts wrong join codes per address in one-minute windows and refuses an address's
// joins for the rest of a window once it has used up its tries.
class JoinGuard {
 public:
  using Clock = std::chrono::steady_clock;
  JoinGuard(std::size_t maxFailures, std::size_t maxAddresses)
      : maxFailures_(maxFailures), maxAddresses_(maxAddresses) {}
  bool Allowed(const std::string& remote, Clock::time_point now);
  void Failed(const std::string& remote, Clock::time_point now);

 private:
  void Roll(Clock::time_point now);
  std::size_t maxFailures_;
  std::size_t maxAddresses_;
  std::mutex mutex_;
  Clock::time_point windowStart_{};
  std::unordered_map<std::string, std::size_t> failures_;
};

// Command 66: a console names the port of its direct listener. The front end that pushes
// records tries to reach the listener at the caller's address and answers whether it will
// push from now on. May block the calling thread for its bounded check.
class DirectPortHandler {
 public:
  virtual ~DirectPortHandler() = default;
  virtual bool Announce(const std::string& sessionId, const std::string& remoteAddress,
                        int port) = 0;
};

class RelayService {
 public:
  // `operators` may be null: then no room can be requested and the operator list is empty.
  RelayService(RoomRegistry& rooms, OperatorStore* operators, const RelayLimits& limits = {})
      : rooms_(&rooms),
        operators_(operators),
        joinGuard_(limits.maxFailedJoinsPerMinute, limits.maxJoinGuardAddresses) {}

  RelayResponse Handle(RelayRequest request);

  RoomRegistry& Rooms() { return *rooms_; }
  // Without a handler command 66 is answered with "-1": no direct pushes.
  void SetDirectPortHandler(DirectPortHandler* handler) { directPorts_ = handler; }

 private:
  RelayResponse Dispatch(const RelayPath& path, RelayRequest& request);
  RelayResponse RequestRoom(const RelayPath& path);
  RelayResponse JoinRoom(const RelayPath& path, const std::string& remote);
  RelayResponse AnswerStatus(const RelayPath& path);
  RelayResponse OperatorList();
  RelayResponse AnnounceDirectPort(const RelayPath& path, const std::string& remote);

  RoomRegistry* rooms_;
  DirectPortHandler* directPorts_ = nullptr;
  OperatorStore* operators_;
  JoinGuard joinGuard_;
};

// The status string one side reads (positions counted from 1):
//   1-5 room tag, 6 file flag, 8 snapshot flag, 10 backlog digit, 12 join flag,
//   13 alive flag, 15 own direction ("1" presents), 17 full-screen flag,
//   19 presenting side's remote-control state; "|" at 7, 9, 11, 14, 16, 18.
std::string FormatStatus(const StatusView& view);
std::string ForeignStatus();

}  // namespace qep::relay
