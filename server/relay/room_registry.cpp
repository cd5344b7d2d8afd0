/*
 * Keeps every relay room in memory and gives each side its own mailbox, with all maps and counters
 * guarded by one mutex. A room is made by `CreateRoom` for the console and gets its partner
 * through a join code, a console identifier (`JoinByServer`) or a conference access code; from
 * then on each side is found by its session identifier through `Find`, which also stamps the
 * side's last call. Posts go into the poster's outbox and are fetched from the peer's outbox;
 * fetches that wait are stored on the fetching side and woken by the peer's next post on the same
 * channel, always after the mutex is released. Stored bytes are charged to the room's budget,
 * which draws on the server's budget; when the server is full the idlest outbox of another room is
 * dropped. `Sweep` removes rooms whose sides fell silent or all left.
 */
#include "relay/room_registry.h"

#include <openssl/rand.h>

#include <algorithm>
#include <vector>

#include "crypto/crypt_rijndael.h"
#include "relay/address_penalty.h"
#include "relay/logger.h"
#include "support/codepage.h"
#include "support/errors.h"
#include "support/utilities.h"

namespace qep::relay {

namespace {

// Sixteen random bytes give a 32-character hex identifier.
constexpr std::size_t kSessionIdBytes = 16;             // 128 random bits
constexpr std::int64_t kLowestSessionNumber = 1000000;  // seven digits or more
// Numbers run from 1000000 to 999999999, so the span is 999999999 - 1000000 + 1 = 999000000
// values.
constexpr std::int64_t kSessionNumberSpan = 999999999 - kLowestSessionNumber + 1;

// Every identifier and session number comes from OpenSSL; a failing generator throws SystemError
// instead of handing out predictable values.
void RandomBytes(unsigned char* out, std::size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) {
    throw SystemError("the random number generator failed");
  }
}

// Short form of an identifier for the log: enough to follow a room, useless to an attacker.
std::string LogTag(const std::string& sessionId) { return sessionId.substr(0, 5); }

}  // namespace

// One side of a room: index 0 is the console, index 1 the partner. A partner side stays unjoined,
// with no identifier and no entries in the maps, until someone takes it.
struct RoomRegistry::SideState {
  bool joined = false;
  bool left = false;
  // Key of this side in byId_, and the identifier it sends in every path.
  std::string sessionId;
  std::int64_t sessionNumber = 0;
  // Refreshed by every lookup through Find; Gone and Sweep measure silence from it.
  Clock::time_point lastCall{};
  // Unset until this side announces its size, and reset for the new presenter on a direction
  // switch.
  std::optional<ScreenSize> screen;
  std::string name;
  std::unique_ptr<Mailbox> outbox;
  // At most one snapshot per side; a new post replaces it and the peer's fetch takes it away.
  std::optional<std::string> snapshot;
  // When the other side last took something from this side's outbox (or the room's start).
  Clock::time_point lastDrained{};
  // Fetches of this side that wait for the other side's next post.
  struct Waiter {
    std::uint64_t token = 0;
    Channel channel = Channel::Pointer;
    std::function<void()> wake;
  };
  // Kept on the fetching side: a post by the peer wakes the entries of the matching channel.
  std::vector<Waiter> waiters;
};

struct RoomRegistry::Room {
  // The room's budget has its own share and charges the server's budget too, so a room is limited
  // by both.
  Room(std::size_t share, ByteBudget& server) : budget(share, &server) {}
  // Declared first, so that it outlives everything that gives bytes back to it.
  ByteBudget budget;
  std::string addressPrefix;
  std::unique_ptr<RoomFileTransfers> files;  // made by the first file-transfer command
  std::array<SideState, 2> sides;
  RoomRequest request;
  std::string joinCode;
  // Remote-control state as a character; every new room and every direction switch starts with
  // '1'.
  char remoteControl = '1';
  Clock::time_point created{};
  // Reported to TakeForPush callers; GiveBack drops an item whose epoch is no longer the room's.
  std::uint64_t epoch = 0;  // counts direction switches
  // The viewing side starts (the partner joined, the direction switched): the presenting
  // side is asked once, through its status, for a complete screen.
  bool completeScreenWanted = false;
  // The console identifier of the conference's operator room (this room's own for the
  // operator room); empty outside a conference.
  std::string conferenceKey;
  std::optional<ConferenceSetUp> conference;  // the operator room's set-up
};

// A null now function falls back to the steady clock; every timestamp in the registry comes from
// now_.
RoomRegistry::RoomRegistry(const RelayLimits& limits, const RelayTimes& times, NowFunction now)
    : limits_(limits),
      times_(times),
      now_(now ? std::move(now) : NowFunction([] { return Clock::now(); })),
      budget_(limits.maxStoredBytes) {}

RoomRegistry::~RoomRegistry() = default;

// Runs under mutex_, as it reads byId_. ToHex's letters A to F are lowered by adding 32, so
// identifiers are lowercase hex; a collision with a held identifier draws again.
std::string RoomRegistry::NewSessionId() {
  for (;;) {
    unsigned char raw[kSessionIdBytes];
    RandomBytes(raw, sizeof raw);
    std::string id = qep::ToHex(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
    std::transform(id.begin(), id.end(), id.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c); });
    if (!byId_.contains(id)) return id;
  }
}

std::int64_t RoomRegistry::NewSessionNumber() {
  for (;;) {
    std::uint64_t raw = 0;
    RandomBytes(reinterpret_cast<unsigned char*>(&raw), sizeof raw);
    const std::int64_t number =
        kLowestSessionNumber + static_cast<std::int64_t>(raw % std::uint64_t(kSessionNumberSpan));
    if (!byNumber_.contains(number)) return number;
  }
}

// Exactly one side presents: the console when consolePresents is set, the partner otherwise.
bool RoomRegistry::Presents(const Room& room, Side side) const {
  return side == Side::Console ? room.request.consolePresents : !room.request.consolePresents;
}

// A side that never joined is never gone; a joined one is gone once it left or has been silent
// longer than goneAfter.
bool RoomRegistry::Gone(const Room& room, Side side, Clock::time_point now) const {
  const SideState& s = room.sides[static_cast<int>(side)];
  if (!s.joined) return false;
  return s.left || now - s.lastCall > times_.goneAfter;
}

// Every method that goes through Find counts as a sign of life of the caller; the lookups that
// read byId_ directly leave lastCall as it was.
RoomRegistry::SideRef RoomRegistry::Find(std::string_view sessionId) {
  auto it = byId_.find(std::string(sessionId));
  if (it == byId_.end()) return {};
  State(it->second).lastCall = now_();
  return it->second;
}

RoomRegistry::SideState& RoomRegistry::State(SideRef ref) {
  return ref.room->sides[static_cast<int>(ref.side)];
}

// Refused with nothing when the server, the operator or the address prefix already holds its limit
// of rooms; an empty prefix is never counted, so such requests meet only the server and operator
// limits.
std::optional<SideTicket> RoomRegistry::CreateRoom(const RoomRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (rooms_.size() >= limits_.maxRooms) {
    LogWarning("room refused: the server holds its limit of " + std::to_string(limits_.maxRooms) +
               " rooms");
    return std::nullopt;
  }
  const std::string prefix = AddressPrefix(request.remote);
  std::size_t ofOperator = 0, ofAddress = 0;
  for (const auto& [raw, held] : rooms_) {
    if (held->request.operatorName == request.operatorName) ++ofOperator;
    if (!prefix.empty() && held->addressPrefix == prefix) ++ofAddress;
  }
  // With a per-operator limit of 3 and three rooms held by the same operator name, the fourth
  // request fails here and the log names the operator; only when the operator is within its limit
  // does the log name the address.
  if (ofOperator >= limits_.maxRoomsPerOperator || ofAddress >= limits_.maxRoomsPerAddress) {
    LogWarning("room refused: " +
               std::string(ofOperator >= limits_.maxRoomsPerOperator
                               ? "operator \"" + Printable(request.operatorName) + "\""
                               : "address " + Printable(prefix)) +
               " holds its limit of rooms");
    return std::nullopt;
  }
  auto room = std::make_unique<Room>(limits_.maxRoomStoredBytes, budget_);
  room->request = request;
  room->addressPrefix = prefix;
  room->created = now_();
  SideState& console = room->sides[0];
  console.joined = true;
  console.sessionId = NewSessionId();
  // The join code is derived from the number, so both must be free.
  for (;;) {
    console.sessionNumber = NewSessionNumber();
    room->joinCode = ReversedLastDigits(console.sessionNumber);
    if (!byJoinCode_.contains(room->joinCode)) break;
  }
  // A room whose partner is brought by the server has no join code at all, so it can be joined
  // only through JoinByServer with the console's identifier.
  if (request.partnerByServer) room->joinCode.clear();
  console.lastCall = room->created;
  // Both outboxes draw on the room's budget; lastDrained starts at creation so EvictIdlest has a
  // time to compare even before any fetch.
  for (auto& side : room->sides) {
    side.outbox = std::make_unique<Mailbox>(limits_, room->budget);
    side.lastDrained = room->created;
  }

  // A participant process names its conference by the identifier of any of its rooms;
  // the room joins that room's conference (a room that is in none starts one).
  if (!request.conferenceId.empty() && request.conferenceId != "-1") {
    const auto named = byId_.find(request.conferenceId);
    if (named != byId_.end() && named->second.side == Side::Console) {
      Room* other = named->second.room;
      if (other->conferenceKey.empty()) other->conferenceKey = other->sides[0].sessionId;
      room->conferenceKey = other->conferenceKey;
    } else {
      LogWarning("room request names an unknown conference: the room belongs to none");
    }
  }

  // The maps hold raw pointers; rooms_ owns the room, keyed by the same pointer.
  Room* raw = room.get();
  byId_[console.sessionId] = {raw, Side::Console};
  byNumber_[console.sessionNumber] = {raw, Side::Console};
  if (!raw->joinCode.empty()) byJoinCode_[raw->joinCode] = raw;
  rooms_.emplace(raw, std::move(room));

  SideTicket ticket{console.sessionId, console.sessionNumber, request.consolePresents,
                    raw->joinCode};
  LogInfo("room " + LogTag(ticket.sessionId) + " created for operator \"" + request.operatorName +
"\", console " + (ticket.presents ? "presents" : "views") + ", join code " +
          (raw->joinCode.empty() ? std::string("none") : raw->joinCode) + " (" + std::to_string(rooms_.size()) + " rooms)");
  return ticket;
}

// Only rooms still holding their join code are found: the code is erased from byJoinCode_ once a
// partner takes the side.
JoinOutcome RoomRegistry::Join(std::string_view joinCode, std::string_view partnerName,
                               SideTicket* ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = byJoinCode_.find(std::string(joinCode));
  if (it == byJoinCode_.end()) return JoinOutcome::UnknownCode;
  return JoinPartner(it->second, partnerName, ticket);
}

// Any mismatch (unknown identifier, a partner's identifier, a room not asked for a server-brought
// partner) answers UnknownCode, so the caller cannot tell these cases apart.
JoinOutcome RoomRegistry::JoinByServer(std::string_view consoleSessionId, std::string_view partnerName,
                                       SideTicket* ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = byId_.find(std::string(consoleSessionId));
  if (it == byId_.end() || it->second.side != Side::Console || !it->second.room->request.partnerByServer)
    return JoinOutcome::UnknownCode;
  return JoinPartner(it->second.room, partnerName, ticket);
}

// Runs under mutex_. A taken partner side is reported before a console that left or fell silent,
// which answers as if the code were unknown.
JoinOutcome RoomRegistry::JoinPartner(Room* room, std::string_view partnerName, SideTicket* ticket) {
  const auto now = now_();
  SideState& partner = room->sides[1];
  if (partner.joined) return JoinOutcome::Taken;
  if (room->sides[0].left || Gone(*room, Side::Console, now)) return JoinOutcome::UnknownCode;
  TakePartnerSide(room, partnerName, now, ticket);
  return JoinOutcome::Joined;
}

// Runs under mutex_. The name is cut to its first 100 bytes.
void RoomRegistry::TakePartnerSide(Room* room, std::string_view partnerName, Clock::time_point now,
                                   SideTicket* ticket) {
  SideState& partner = room->sides[1];
  partner.joined = true;
  partner.sessionId = NewSessionId();
  partner.sessionNumber = NewSessionNumber();
  partner.name.assign(partnerName.substr(0, 100));
  partner.lastCall = now;
  byId_[partner.sessionId] = {room, Side::Partner};
  byNumber_[partner.sessionNumber] = {room, Side::Partner};
  // A room takes one partner: its code is spent.
  auto code = byJoinCode_.find(room->joinCode);
  // Erased only when the code still points to this room, so a room without a code, or a code now
  // held by another room, is left alone.
  if (code != byJoinCode_.end() && code->second == room) byJoinCode_.erase(code);
  // The new viewer needs a whole picture: the presenter learns it through its next status.
  room->completeScreenWanted = true;
  // The ticket carries the room's join code string even though it is no longer indexed.
  if (ticket) {
    *ticket = {partner.sessionId, partner.sessionNumber, Presents(*room, Side::Partner),
               room->joinCode};
  }
  LogInfo("room " + LogTag(room->sides[0].sessionId) + ": partner \"" + Printable(partner.name) +
          "\" joined");
}

// Only the presenting console sets up a conference. An access code held by another room is
// refused; the same room may set up again with its own code or a new one.
ConferenceOutcome RoomRegistry::SetUpConference(std::string_view sessionId,
                                                const ConferenceSetUp& setUp) {
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return ConferenceOutcome::UnknownSession;
  Room* room = ref.room;
  if (ref.side != Side::Console || !Presents(*room, Side::Console)) {
    return ConferenceOutcome::NotPresenting;
  }
  if (!setUp.accessCode.empty()) {
    const auto held = byAccessCode_.find(setUp.accessCode);
    if (held != byAccessCode_.end() && held->second != room) return ConferenceOutcome::CodeTaken;
  }
  // The previous access code is dropped before the new one is stored, so a room is indexed by at
  // most one code.
  if (room->conference) {
    auto old = byAccessCode_.find(room->conference->accessCode);
    if (old != byAccessCode_.end() && old->second == room) byAccessCode_.erase(old);
  }
  // The room that sets a conference up is its operator room, even when it was requested
  // as a participant of another one.
  room->conferenceKey = room->sides[0].sessionId;
  room->conference = setUp;
  // An empty access code is not indexed: such a conference can only be reached by rooms naming it
  // at creation.
  if (!setUp.accessCode.empty()) byAccessCode_[setUp.accessCode] = room;
  LogInfo("room " + LogTag(room->sides[0].sessionId) + ": conference \"" +
          Printable(Cp1252ToUtf8(setUp.name)) + "\" for " + std::to_string(setUp.participants) +
          " participants" + (setUp.accessCode.empty() ? " without access code" : ""));
  return ConferenceOutcome::Stored;
}

// The operator room is chosen when it still waits for a partner; otherwise the oldest waiting room
// of the same conference. For rooms created at t1 and t2 that both wait, with the operator room
// taken, the room of t1 gets the participant.
JoinOutcome RoomRegistry::JoinConference(std::string_view accessCode,
                                         std::string_view participantName, SideTicket* ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = byAccessCode_.find(std::string(accessCode));
  if (it == byAccessCode_.end()) return JoinOutcome::UnknownCode;
  Room* operatorRoom = it->second;
  const auto now = now_();
  const auto waits = [&](const Room& room) {
    return !room.sides[1].joined && !room.sides[0].left && !Gone(room, Side::Console, now);
  };
  Room* chosen = waits(*operatorRoom) ? operatorRoom : nullptr;
  for (auto& [raw, room] : rooms_) {
    // The operator room wins at once, so the scan stops as soon as it was chosen.
    if (chosen == operatorRoom) break;
    if (room->conferenceKey != operatorRoom->conferenceKey || !waits(*room)) continue;
    if (!chosen || room->created < chosen->created) chosen = raw;
  }
  // Taken here means no room of the conference waits for a partner.
  if (!chosen) return JoinOutcome::Taken;
  TakePartnerSide(chosen, participantName, now, ticket);
  return JoinOutcome::Joined;
}

// Nothing for an unknown session; an empty name while the peer has not joined.
std::optional<std::string> RoomRegistry::PartnerName(std::string_view sessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return std::nullopt;
  const SideState& peer = ref.room->sides[static_cast<int>(OtherSide(ref.side))];
  return peer.joined ? peer.name : std::string();
}

// Reads byId_ directly, so it leaves lastCall untouched. Nothing when the room is in no
// conference, when the root room is gone, or when the root has not set up a conference.
std::optional<ConferenceSetUp> RoomRegistry::ConferenceOf(std::string_view sessionId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = byId_.find(std::string(sessionId));
  if (it == byId_.end() || it->second.room->conferenceKey.empty()) return std::nullopt;
  const auto root = byId_.find(it->second.room->conferenceKey);
  if (root == byId_.end()) return std::nullopt;
  return root->second.room->conference;
}

// Reads one side's view of the room; it also consumes completeScreenWanted, so calling it changes
// state.
std::optional<StatusView> RoomRegistry::Status(std::string_view sessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return std::nullopt;
  Room& room = *ref.room;
  const Side other = OtherSide(ref.side);
  const SideState& self = State(ref);
  const SideState& peer = room.sides[static_cast<int>(other)];
  StatusView view;
  view.sessionId = self.sessionId;
  // Set when either side holds a snapshot, not only the peer's.
  view.snapshotWaiting = self.snapshot.has_value() || peer.snapshot.has_value();
  // Counts screen parts still waiting in the caller's own outbox for the peer.
  view.partsWaitingForOther = static_cast<int>(self.outbox->Waiting(Channel::ScreenParts));
  view.otherJoined = peer.joined;
  view.otherGone = Gone(room, other, now_());
  view.otherViewing = !Presents(room, other);
  view.presents = Presents(room, ref.side);
  // Only the presenter sees the request, and only once; the viewer's status never clears it.
  if (view.presents && room.completeScreenWanted) {
    view.completeScreenWanted = true;  // said once: the presenter sends the whole screen
    room.completeScreenWanted = false;
  }
  view.remoteControl = room.remoteControl;
  // Before any file-transfer command the room has no transfers and the flag is '1'.
  view.fileFlag = ref.room->files ? ref.room->files->StatusFlag(static_cast<int>(ref.side)) : '1';
  return view;
}

// The size is stored first; the observer is told after the mutex is released and only when a
// joined peer can receive it.
bool RoomRegistry::AnnounceScreen(std::string_view sessionId, ScreenSize size) {
  std::unique_lock<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return false;
  State(ref).screen = size;
  const SideState& peer = ref.room->sides[static_cast<int>(OtherSide(ref.side))];
  const std::string receiver = peer.joined ? peer.sessionId : std::string();
  lock.unlock();
  if (RoomObserver* observer = observer_.load(); observer && !receiver.empty()) {
    observer->ScreenAnnounced(receiver, size);
  }
  return true;
}

// Outer nothing: unknown session; inner nothing: the peer has not joined or not announced a size.
std::optional<std::optional<ScreenSize>> RoomRegistry::OtherScreen(std::string_view sessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return std::nullopt;
  const SideState& peer = ref.room->sides[static_cast<int>(OtherSide(ref.side))];
  if (!peer.joined || !peer.screen) return std::optional<ScreenSize>{};
  return std::optional<ScreenSize>{*peer.screen};
}

// Granted only while both sides are joined and neither is gone.
SwitchOutcome RoomRegistry::SwitchDirection(std::string_view sessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return SwitchOutcome::UnknownSession;
  Room& room = *ref.room;
  const auto now = now_();
  if (!room.sides[1].joined || Gone(room, Side::Console, now) || Gone(room, Side::Partner, now)) {
    return SwitchOutcome::NotLive;
  }
  // Flipping the flag changes what Presents answers for both sides at once.
  room.request.consolePresents = !room.request.consolePresents;
  ++room.epoch;
  // Nothing from before the switch may reach the other side after it: strips of the old
  // presenter would be painted over the new picture, keys would land on the wrong machine.
  for (auto& side : room.sides) side.outbox->Clear();
  // The side that presents now announces its screen again; until then its size is unknown,
  // so the viewing side waits for the fresh size instead of taking an old one.
  room.sides[room.request.consolePresents ? 0 : 1].screen.reset();
  // Remote control starts again at '1' for the new presenter.
  room.remoteControl = '1';
  room.completeScreenWanted = true;
  LogInfo("room " + LogTag(room.sides[0].sessionId) + ": direction switched, console now " +
          (room.request.consolePresents ? "presents" : "views"));
  return SwitchOutcome::Granted;
}

// Answers true for any known session, even when a viewing side's request is ignored.
bool RoomRegistry::SetRemoteControl(std::string_view sessionId, char state) {
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return false;
  // Only the presenting side decides whether it may be steered.
  if (Presents(*ref.room, ref.side)) ref.room->remoteControl = state;
  return true;
}

// Only marks the side; the room stays until Sweep removes it or Close is called. A second call
// logs nothing more.
bool RoomRegistry::Leave(std::string_view sessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return false;
  SideState& self = State(ref);
  if (!self.left) {
    self.left = true;
    LogInfo("room " + LogTag(ref.room->sides[0].sessionId) + ": " +
            (ref.side == Side::Console ? "console" : "partner") + " left");
  }
  return true;
}

// Either side removes the whole room at once, both sessions included.
bool RoomRegistry::Close(std::string_view sessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return false;
  RemoveRoom(ref.room,
             ref.side == Side::Console ? "closed by the console" : "closed by the partner");
  return true;
}

// Screen parts and cursor come only from the presenting side, every other channel only from the
// viewing side; the wrong direction gets WrongSide.
PostOutcome RoomRegistry::Post(std::string_view sessionId, Channel channel, std::string payload) {
  std::unique_lock<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return PostOutcome::UnknownSession;
  const bool presenterChannel = channel == Channel::ScreenParts || channel == Channel::Cursor;
  if (presenterChannel != Presents(*ref.room, ref.side)) return PostOutcome::WrongSide;
  // The server is full while this room is within its share: what has waited longest for
  // its receiver makes room, so rooms that are served are not starved by rooms that never
  // fetch.
  while (ref.room->budget.FitsOwn(payload.size()) && !budget_.Fits(payload.size()) &&
         EvictIdlest(ref.room)) {
  }
  const PostOutcome outcome = State(ref).outbox->Post(channel, std::move(payload));
  if (outcome != PostOutcome::Stored) return outcome;
  SideState& peer = ref.room->sides[static_cast<int>(OtherSide(ref.side))];
  // Without a joined peer nothing waits, so no waiter and no observer is called.
  if (!peer.joined) return outcome;
  std::vector<std::function<void()>> wakes;
  // Only waiters on the posted channel wake; the other channels keep waiting.
  TakeWaiters(peer, channel, wakes);
  RoomObserver* observer = presenterChannel ? observer_.load() : nullptr;
  const std::string receiver = observer ? peer.sessionId : std::string();
  // Wakes and the observer run without the registry's mutex held.
  lock.unlock();
  for (auto& wake : wakes) wake();
  if (observer) observer->Posted(receiver, channel);
  return outcome;
}

// Runs under mutex_; moves matching wakes out and keeps waiters_ in step with the erased entries.
void RoomRegistry::TakeWaiters(SideState& receiver, Channel channel,
                               std::vector<std::function<void()>>& out) {
  auto& waiters = receiver.waiters;
  for (auto it = waiters.begin(); it != waiters.end();) {
    if (it->channel != channel) {
      ++it;
      continue;
    }
    out.push_back(std::move(it->wake));
    it = waiters.erase(it);
    --waiters_;
  }
}

// A fetch that never waits: an empty mailbox gives an inner nothing at once.
std::optional<std::optional<Fetched>> RoomRegistry::Fetch(std::string_view sessionId,
                                                          Channel channel) {
  return FetchOrWait(sessionId, channel, {}, nullptr);
}

// Takes from the peer's outbox, so each side reads what the other posted. With a wake and nothing
// waiting the fetch is stored on the caller's side and its token reported; a token of 0 means
// nothing was stored.
std::optional<std::optional<Fetched>> RoomRegistry::FetchOrWait(std::string_view sessionId,
                                                                Channel channel,
                                                                std::function<void()> wake,
                                                                std::uint64_t* token) {
  if (token) *token = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return std::nullopt;
  SideState& peer = ref.room->sides[static_cast<int>(OtherSide(ref.side))];
  std::optional<Fetched> item;
  if (peer.outbox) {
    // Stamped on every fetch, also an empty one: a receiver that keeps fetching keeps the sender's
    // outbox from being the idlest.
    peer.lastDrained = now_();
    item = peer.outbox->Fetch(channel);
  }
  if (item || !wake) return item;
  const std::uint64_t number = nextWaitToken_++;
  State(ref).waiters.push_back({number, channel, std::move(wake)});
  ++waiters_;
  if (token) *token = number;
  return item;
}

// A token that is 0, a session that is gone or a waiter already woken by a post does nothing, so
// calling this after the wake has run is harmless.
void RoomRegistry::CancelWait(std::string_view sessionId, std::uint64_t token) {
  if (token == 0) return;
  std::function<void()> dropped;  // destroyed after the lock is released
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = byId_.find(std::string(sessionId));
  if (it == byId_.end()) return;
  auto& waiters = State(it->second).waiters;
  const auto found = std::find_if(waiters.begin(), waiters.end(),
                                  [token](const SideState::Waiter& w) { return w.token == token; });
  if (found == waiters.end()) return;
  dropped = std::move(found->wake);
  waiters.erase(found);
  --waiters_;
}

// Every stored wake runs once, outside the mutex, and every waiter list ends empty.
void RoomRegistry::WakeAllWaiters() {
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [key, room] : rooms_) {
      for (auto& side : room->sides) {
        for (auto& waiter : side.waiters) wakes.push_back(std::move(waiter.wake));
        side.waiters.clear();
      }
    }
    waiters_ = 0;
  }
  for (auto& wake : wakes) wake();
}

std::size_t RoomRegistry::WaiterCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiters_;
}

// Empty payloads are malformed and payloads over maxSnapshotBytes are refused before the budget is
// touched.
PostOutcome RoomRegistry::PostSnapshot(std::string_view sessionId, std::string payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return PostOutcome::UnknownSession;
  if (payload.empty()) return PostOutcome::Malformed;
  if (payload.size() > limits_.maxSnapshotBytes) return PostOutcome::Full;
  SideState& self = State(ref);
  const std::size_t old = self.snapshot ? self.snapshot->size() : 0;
  ByteBudget& budget = ref.room->budget;
  // The old snapshot's bytes are given back before the new one is taken. With 300 bytes held and
  // 100 free, a 500-byte post sees 400 free, fails, and forces the 300 back; with 200 free it
  // succeeds.
  budget.Give(old);
  if (!budget.TryTake(payload.size())) {
    budget.Force(old);  // the older snapshot stays where it was
    return PostOutcome::Full;
  }
  self.snapshot = std::move(payload);
  return PostOutcome::Stored;
}

// Takes the peer's snapshot and returns its bytes to the room's budget, so a snapshot is read at
// most once.
std::optional<std::optional<std::string>> RoomRegistry::FetchSnapshot(std::string_view sessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return std::nullopt;
  SideState& peer = ref.room->sides[static_cast<int>(OtherSide(ref.side))];
  if (!peer.snapshot) return std::optional<std::string>{};
  std::optional<std::string> out = std::move(peer.snapshot);
  peer.snapshot.reset();
  ref.room->budget.Give(out->size());
  return out;
}

// Reads byId_ directly, so the caller's lastCall is not refreshed.
std::optional<std::int64_t> RoomRegistry::SessionNumberOf(std::string_view sessionId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = byId_.find(std::string(sessionId));
  if (it == byId_.end()) return std::nullopt;
  return it->second.room->sides[static_cast<int>(it->second.side)].sessionNumber;
}

// For a front end that pushes to the receiver: takes from the peer's outbox like a fetch and
// reports the room's epoch for a later GiveBack. The receiver's lastCall is not refreshed here.
std::optional<std::optional<Fetched>> RoomRegistry::TakeForPush(std::string_view receiverId,
                                                                Channel channel,
                                                                std::uint64_t* epoch) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = byId_.find(std::string(receiverId));
  if (it == byId_.end()) return std::nullopt;
  const SideRef ref = it->second;
  if (epoch) *epoch = ref.room->epoch;
  SideState& peer = ref.room->sides[static_cast<int>(OtherSide(ref.side))];
  if (!peer.outbox) return std::optional<Fetched>{};
  peer.lastDrained = now_();
  return peer.outbox->Fetch(channel);
}

// An item taken before a direction switch is dropped, not put back, as is one for a session that
// is gone.
void RoomRegistry::GiveBack(std::string_view receiverId, Channel channel, std::string payload,
                            std::uint64_t epoch) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = byId_.find(std::string(receiverId));
  if (it == byId_.end()) return;
  const SideRef ref = it->second;
  if (ref.room->epoch != epoch) return;
  SideState& peer = ref.room->sides[static_cast<int>(OtherSide(ref.side))];
  if (peer.outbox) peer.outbox->GiveBack(channel, std::move(payload));
}

// Unlike OtherScreen, an unknown session and an unknown size both give nothing.
std::optional<ScreenSize> RoomRegistry::PartnerScreen(std::string_view receiverId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = byId_.find(std::string(receiverId));
  if (it == byId_.end()) return std::nullopt;
  const SideRef ref = it->second;
  const SideState& peer = ref.room->sides[static_cast<int>(OtherSide(ref.side))];
  if (!peer.joined || !peer.screen) return std::nullopt;
  return peer.screen;
}

std::optional<std::string> RoomRegistry::SessionIdOfNumber(std::int64_t sessionNumber) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = byNumber_.find(sessionNumber);
  if (it == byNumber_.end()) return std::nullopt;
  return it->second.room->sides[static_cast<int>(it->second.side)].sessionId;
}

// The transfers are made on first use. `outgoing` picks the caller as sender, otherwise the peer;
// the action runs with the registry's mutex held.
bool RoomRegistry::WithFileTransfer(std::string_view sessionId, bool outgoing,
                                    const std::function<void(FileTransfer&)>& action) {
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return false;
  if (!ref.room->files) ref.room->files = std::make_unique<RoomFileTransfers>(ref.room->budget);
  const Side sender = outgoing ? ref.side : OtherSide(ref.side);
  action(ref.room->files->From(static_cast<int>(sender)));
  return true;
}

// Asks the other side for files; the transfers are made on first use like in WithFileTransfer.
bool RoomRegistry::RequestFiles(std::string_view sessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  SideRef ref = Find(sessionId);
  if (!ref.room) return false;
  if (!ref.room->files) ref.room->files = std::make_unique<RoomFileTransfers>(ref.room->budget);
  ref.room->files->RequestFrom(static_cast<int>(OtherSide(ref.side)));
  return true;
}

// Runs under mutex_. Stored wakes are not called: they are destroyed with the room, and waiters_
// is lowered without going below zero.
void RoomRegistry::RemoveRoom(Room* room, const char* why) {
  for (auto& side : room->sides) {
    // Their fetches find the session gone when their hold ends.
    waiters_ -= std::min(waiters_, side.waiters.size());
    // An unjoined partner side has no identifier or number to erase.
    if (!side.joined) continue;
    byId_.erase(side.sessionId);
    byNumber_.erase(side.sessionNumber);
    if (side.snapshot) room->budget.Give(side.snapshot->size());
  }
  auto code = byJoinCode_.find(room->joinCode);
  if (code != byJoinCode_.end() && code->second == room) byJoinCode_.erase(code);
  if (room->conference) {
    auto access = byAccessCode_.find(room->conference->accessCode);
    if (access != byAccessCode_.end() && access->second == room) byAccessCode_.erase(access);
  }
  // The tag is taken before the room is destroyed.
  const std::string tag = LogTag(room->sides[0].sessionId);
  rooms_.erase(room);  // the mailboxes give their bytes back as they go
  LogInfo("room " + tag + " " + why + " (" + std::to_string(rooms_.size()) + " rooms)");
}

// Runs under mutex_. Picks, among all rooms but `keep`, the side whose non-empty outbox was
// drained longest ago and clears that whole outbox; false when no other room stores anything,
// which ends Post's loop.
bool RoomRegistry::EvictIdlest(const Room* keep) {
  SideState* idlest = nullptr;
  const Room* idlestRoom = nullptr;
  for (auto& [raw, room] : rooms_) {
    if (raw == keep) continue;
    for (SideState& side : room->sides) {
      if (!side.outbox || side.outbox->StoredBytes() == 0) continue;
      if (!idlest || side.lastDrained < idlest->lastDrained) {
        idlest = &side;
        idlestRoom = raw;
      }
    }
  }
  if (!idlest) return false;
  const std::size_t bytes = idlest->outbox->StoredBytes();
  idlest->outbox->Clear();
  const auto idleFor =
      std::chrono::duration_cast<std::chrono::milliseconds>(now_() - idlest->lastDrained);
  LogWarning("storage full: dropped " + std::to_string(bytes) + " bytes waiting in room " +
             LogTag(idlestRoom->sides[0].sessionId) + ", not fetched for " +
             std::to_string(idleFor.count()) + " ms");
  return true;
}

// A room expires when its most recent call (only joined sides count) is older than roomIdle;
// otherwise it is removed once every joined side left. Rooms are gathered first and removed after
// the scan, so rooms_ is not erased while it is being iterated.
std::size_t RoomRegistry::Sweep() {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = now_();
  std::vector<std::pair<Room*, const char*>> doomed;
  for (auto& [raw, room] : rooms_) {
    Clock::time_point latest = room->sides[0].lastCall;
    bool allLeft = room->sides[0].left;
    if (room->sides[1].joined) {
      latest = std::max(latest, room->sides[1].lastCall);
      allLeft = allLeft && room->sides[1].left;
    }
    if (now - latest > times_.roomIdle) {
      doomed.emplace_back(raw, "expired");
    } else if (allLeft) {
      doomed.emplace_back(raw, "left by every side");
    }
  }
  for (auto& [room, why] : doomed) RemoveRoom(room, why);
  return doomed.size();
}

std::size_t RoomRegistry::RoomCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rooms_.size();
}

std::size_t RoomRegistry::StoredBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return budget_.Used();
}

// Counts rooms with a joined partner where neither side has left; silent sides that are gone still
// count.
std::size_t RoomRegistry::LiveRoomCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t live = 0;
  for (const auto& [raw, room] : rooms_) {
    const auto& console = room->sides[0];
    const auto& partner = room->sides[1];
    if (partner.joined && !partner.left && !console.left) ++live;
  }
  return live;
}

}  // namespace qep::relay
