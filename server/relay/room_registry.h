// The live state of the relay server: session rooms with their two sides, the join codes,
// the screen sizes, the direction, the remote-control state, the screen snapshots and the
// live-channel mailboxes. Everything lives in memory under one lock; nothing here touches
// the network, so the HTTP front end and the fast-channel front end share one registry.
//
// A room has two sides: the console that requested it and the partner that joined it by
// the join code. Each side has its own unguessable session identifier (128 random bits,
// lower-case hex) and its own session number (random, unique among the live sides), so
// every call tells the registry which side is calling. The join code is the last six
// digits of the console side's session number, reversed; it is unique among live rooms.
//
// A conference (mode 4) is a set of rooms whose consoles all present the same desktop:
// the operator's own room, whose console set the conference up (command 56), and one
// room per further participant process, whose room request names the conference by a
// session identifier of one of its rooms. A participant joins with the conference's
// access code and is given one of its rooms that waits for a partner (command 73).
//
// A side that has not called for `goneAfter` counts as gone for the other side (it comes
// back when it calls again, unless it left); a room none of whose sides has called for
// `roomIdle` is removed by `Sweep`, and so is a room that both sides have left.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relay/file_transfer.h"
#include "relay/mailbox.h"
#include "relay/relay_limits.h"

namespace qep::relay {

enum class Side { Console = 0, Partner = 1 };

inline Side OtherSide(Side side) { return side == Side::Console ? Side::Partner : Side::Console; }

// What the console asked for in its room request, kept with the room.
struct RoomRequest {
  std::string operatorName;
  std::string operatorId;
  std::string colourFlag;
  bool consolePresents = false;
  std::string conferenceId;
  std::string remote;  // the requesting address, for the per-address room limit
  // A remote-access host's room: it gets no join code; only the server joins its partner
  // (the host's agent) with `JoinByServer`.
  bool partnerByServer = false;
};

// What an operator's console set up for its conference (command 56), kept with its room.
struct ConferenceSetUp {
  std::string name;  // code page 1252, as the record carried it
  std::int32_t participants = 0;
  std::string accessCode;  // code page 1252; empty: nobody can join
};

enum class ConferenceOutcome { Stored, UnknownSession, NotPresenting, CodeTaken };

// What a side is told when its room is created or joined.
struct SideTicket {
  std::string sessionId;
  std::int64_t sessionNumber = 0;
  bool presents = false;
  std::string joinCode;
};

// The room as one side sees it, for the status answer.
struct StatusView {
  std::string sessionId;  // the caller's own identifier
  bool snapshotWaiting = false;
  int partsWaitingForOther = 0;  // screen parts this side posted that the other has not taken
  bool otherJoined = false;
  bool otherGone = false;
  bool otherViewing = false;
  bool presents = false;
  char remoteControl = '1';
  bool completeScreenWanted = false;  // the viewing side has started and needs the whole screen
  char fileFlag = '1';  // "0" a file waits for the caller, "2" the other side asks for files
};

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// Told when something arrives for a side, so that a front end can push it instead of
// waiting for the side's fetch. Called without the registry's lock held, from whichever
// thread posted; an observer must not block.
class RoomObserver {
 public:
  virtual ~RoomObserver() = default;
  // A screen part or cursor record was stored for `receiverId`.
  virtual void Posted(const std::string& receiverId, Channel channel) = 0;
  // The side that will view `receiverId`'s partner announced its screen.
  virtual void ScreenAnnounced(const std::string& receiverId, ScreenSize size) = 0;
};

enum class JoinOutcome { Joined, UnknownCode, Taken };
enum class SwitchOutcome { Granted, NotLive, UnknownSession };

class RoomRegistry {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunction = std::function<Clock::time_point()>;

  RoomRegistry(const RelayLimits& limits, const RelayTimes& times, NowFunction now = {});
  ~RoomRegistry();
  RoomRegistry(const RoomRegistry&) = delete;
  RoomRegistry& operator=(const RoomRegistry&) = delete;

  // Nothing when the server already holds `maxRooms` rooms, or the operator or the
  // requesting address holds its share of them.
  std::optional<SideTicket> CreateRoom(const RoomRequest& request);
  JoinOutcome Join(std::string_view joinCode, std::string_view partnerName, SideTicket* ticket);
  // Joins the partner of a room made with `partnerByServer`, named by its console side's
  // identifier. UnknownCode when there is no such room (or its console has gone).
  JoinOutcome JoinByServer(std::string_view consoleSessionId, std::string_view partnerName,
                           SideTicket* ticket);

  // Command 56 from the presenting console of a room: the room becomes its conference's
  // operator room. An access code that another live conference holds is refused.
  ConferenceOutcome SetUpConference(std::string_view sessionId, const ConferenceSetUp& setUp);
  // Command 73: the participant takes the conference's operator room if it still waits,
  // else the oldest of its waiting participant rooms. UnknownCode: no live conference has
  // this access code; Taken: none of its rooms waits.
  JoinOutcome JoinConference(std::string_view accessCode, std::string_view participantName,
                             SideTicket* ticket);
  // Command 60: the name the other side joined with; empty while nobody joined. Nothing
  // when the session is unknown.
  std::optional<std::string> PartnerName(std::string_view sessionId);
  // The set-up of the conference a room belongs to (tests and the log).
  std::optional<ConferenceSetUp> ConferenceOf(std::string_view sessionId) const;

  std::optional<StatusView> Status(std::string_view sessionId);
  // False when the session is unknown.
  bool AnnounceScreen(std::string_view sessionId, ScreenSize size);
  // Outer nothing: unknown session; inner nothing: the other side has not announced.
  std::optional<std::optional<ScreenSize>> OtherScreen(std::string_view sessionId);
  SwitchOutcome SwitchDirection(std::string_view sessionId);
  bool SetRemoteControl(std::string_view sessionId, char state);
  bool Leave(std::string_view sessionId);
  bool Close(std::string_view sessionId);

  // Live channels: `Post` stores into the caller's own mailbox, `Fetch` takes from the
  // other side's. Only the side whose role sends on a channel may post on it (the viewing
  // side: pointer, clicks, keys; the presenting side: screen parts, cursor); a fetch by
  // the other role finds nothing.
  PostOutcome Post(std::string_view sessionId, Channel channel, std::string payload);
  // Outer nothing: unknown session; inner nothing: nothing waits.
  std::optional<std::optional<Fetched>> Fetch(std::string_view sessionId, Channel channel);
  // The same, but when nothing waits `wake` is kept (under the same lock, so no post can
  // slip between the look and the wait) and called once, without the lock and on the
  // posting thread, when an item of the channel is posted for the caller or when
  // `WakeAllWaiters` runs; `*token` receives the number `CancelWait` takes, 0 when
  // nothing was kept. A waiter of a room that ends is dropped without a call.
  std::optional<std::optional<Fetched>> FetchOrWait(std::string_view sessionId, Channel channel,
                                                    std::function<void()> wake,
                                                    std::uint64_t* token);
  // Drops a kept waiter that has not been called (its fetch gave up waiting).
  void CancelWait(std::string_view sessionId, std::uint64_t token);
  // Calls every kept waiter once (a stop: held fetches are answered now).
  void WakeAllWaiters();
  // Waiters kept now, all rooms together.
  std::size_t WaiterCount() const;

  // File transfer (codes 6 to 14): runs `action` under the registry's lock with the
  // room's transfer of one direction, from the caller (`outgoing`) or to it. False when
  // the session is unknown.
  bool WithFileTransfer(std::string_view sessionId, bool outgoing,
                        const std::function<void(FileTransfer&)>& action);
  // Code 52: the caller asks the other side to send files. False when the session is unknown.
  bool RequestFiles(std::string_view sessionId);

  PostOutcome PostSnapshot(std::string_view sessionId, std::string payload);
  std::optional<std::optional<std::string>> FetchSnapshot(std::string_view sessionId);

  // The identifier of the side with this session number (for front ends that carry the
  // number instead of the identifier).
  std::optional<std::string> SessionIdOfNumber(std::int64_t sessionNumber) const;

  // The number of the side with this identifier.
  std::optional<std::int64_t> SessionNumberOf(std::string_view sessionId) const;

  // Direct pushes. `TakeForPush` takes the next item waiting for `receiverId` like its
  // fetch would, but does not count as a call of that side; `epoch` receives the room's
  // direction epoch. `GiveBack` returns an item that could not be delivered to the front
  // of its queue, unless the direction changed since it was taken (then it is stale).
  std::optional<std::optional<Fetched>> TakeForPush(std::string_view receiverId, Channel channel,
                                                    std::uint64_t* epoch);
  void GiveBack(std::string_view receiverId, Channel channel, std::string payload,
                std::uint64_t epoch);
  // The screen size announced by `receiverId`'s partner, if any (no call is counted).
  std::optional<ScreenSize> PartnerScreen(std::string_view receiverId) const;

  // One observer at most; null removes it. The observer must outlive calls already under
  // way when it is removed (front ends are stopped before the one that observes).
  void SetObserver(RoomObserver* observer) { observer_.store(observer); }

  // Removes expired and abandoned rooms; returns how many went.
  std::size_t Sweep();
  std::size_t RoomCount() const;
  std::size_t StoredBytes() const;
  // Rooms whose partner has joined and neither side has left: the sessions running now.
  std::size_t LiveRoomCount() const;

 private:
  struct SideState;
  struct Room;
  struct SideRef {
    Room* room = nullptr;
    Side side = Side::Console;
  };

  SideRef Find(std::string_view sessionId);  // touches the side's last call
  JoinOutcome JoinPartner(Room* room, std::string_view partnerName, SideTicket* ticket);
  SideState& State(SideRef ref);
  bool Presents(const Room& room, Side side) const;
  bool Gone(const Room& room, Side side, Clock::time_point now) const;
  std::string NewSessionId();
  std::int64_t NewSessionNumber();
  void RemoveRoom(Room* room, const char* why);
  // Takes the partner side of `room` (which waits) for a partner of this name.
  void TakePartnerSide(Room* room, std::string_view partnerName, Clock::time_point now,
                       SideTicket* ticket);
  // Takes the waiters of `receiver` for `channel` out of its state, to be called after
  // the lock is released.
  void TakeWaiters(SideState& receiver, Channel channel, std::vector<std::function<void()>>& out);
  // Drops what waits in the mailbox whose receiver fetched longest ago, other than
  // `keep`'s; false when there is none.
  bool EvictIdlest(const Room* keep);

  RelayLimits limits_;
  RelayTimes times_;
  std::atomic<RoomObserver*> observer_{nullptr};
  NowFunction now_;
  mutable std::mutex mutex_;
  ByteBudget budget_;
  std::unordered_map<Room*, std::unique_ptr<Room>> rooms_;
  std::unordered_map<std::string, SideRef> byId_;
  std::unordered_map<std::int64_t, SideRef> byNumber_;
  std::unordered_map<std::string, Room*> byJoinCode_;
  std::unordered_map<std::string, Room*> byAccessCode_;  // conferences' operator rooms
  std::uint64_t nextWaitToken_ = 1;
  std::size_t waiters_ = 0;
};

}  // namespace qep::relay
