/*
 * Exercises RoomRegistry through its public calls with a clock that moves only when a test
 * advances now_, so timeout and expiry results are exact to the second. The fixture builds the
 * registry lazily, which lets a test adjust limits_ and times_ first; Console opens a room and
 * Partner joins it by the console's join code. The tests cover identifiers and join codes, the
 * status each side sees, liveness and leaving, closing and sweeping, room and byte quotas, posting
 * rights by role, direction switches, snapshots, and waiting fetches with their wake callbacks.
 */
#include "relay/room_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/utilities.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

using namespace std::chrono_literals;
using test::Le32;

class RoomRegistryTest : public ::testing::Test {
 protected:
  // These two timings set the boundaries the tests below trace: 11s of silence makes a side gone,
  // 59s leaves a room alive and 61s lets Sweep expire it.
  RoomRegistryTest() {
    times_.goneAfter = 10s;
    times_.roomIdle = 60s;
  }

  // Built on the first call, so whatever a test writes to limits_ and times_ before then is in
  // place at construction; the clock lambda reads now_ on every call, so advancing now_ moves the
  // registry's time.
  RoomRegistry& Registry() {
    if (!registry_) {
      registry_ = std::make_unique<RoomRegistry>(limits_, times_, [this] { return now_; });
    }
    return *registry_;
  }

  // Defaults give every room the same operator and address, so a test that opens many rooms must
  // raise maxRoomsPerOperator and maxRoomsPerAddress first.
  SideTicket Console(bool presents = false, const std::string& operatorName = "Anna",
                     const std::string& remote = "192.0.2.1") {
    RoomRequest request;
    request.operatorName = operatorName;
    request.consolePresents = presents;
    request.remote = remote;
    auto ticket = Registry().CreateRoom(request);
    EXPECT_TRUE(ticket);
    return *ticket;
  }

  // The join outcome is checked here and the ticket comes back through the out pointer.
  SideTicket Partner(const SideTicket& console) {
    SideTicket partner;
    EXPECT_EQ(Registry().Join(console.joinCode, "Partner", &partner), JoinOutcome::Joined);
    return partner;
  }

  RelayLimits limits_;
  RelayTimes times_;
  RoomRegistry::Clock::time_point now_{};
  std::unique_ptr<RoomRegistry> registry_;
};

// Session ids are 32 lowercase hex characters; the join code is derived from the session number,
// and the partner presents opposite to the console.
TEST_F(RoomRegistryTest, SidesGetTheirOwnUnguessableIdentifiersAndNumbers) {
  const auto console = Console();
  const auto partner = Partner(console);
  EXPECT_EQ(console.sessionId.size(), 32u);
  EXPECT_EQ(console.sessionId.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(console.sessionId, partner.sessionId);
  EXPECT_NE(console.sessionNumber, partner.sessionNumber);
  EXPECT_EQ(console.joinCode, ReversedLastDigits(console.sessionNumber));
  EXPECT_EQ(console.joinCode.size(), 6u);
  EXPECT_FALSE(console.presents);
  EXPECT_TRUE(partner.presents);
  // The number-to-id lookup lets a side be found by its session number.
  EXPECT_EQ(Registry().SessionIdOfNumber(partner.sessionNumber), partner.sessionId);
}

// Only distinctness is checked: the sets keep one copy of each value, so any repeat would leave
// fewer than 500 entries.
TEST_F(RoomRegistryTest, IdentifiersAndJoinCodesDifferAcrossManyRooms) {
  // One operator from one address opens them all here.
  limits_.maxRoomsPerOperator = 1000;
  limits_.maxRoomsPerAddress = 1000;
  std::set<std::string> ids;
  std::set<std::string> codes;
  for (int i = 0; i < 500; ++i) {
    const auto t = Console();
    ids.insert(t.sessionId);
    codes.insert(t.joinCode);
  }
  EXPECT_EQ(ids.size(), 500u);
  EXPECT_EQ(codes.size(), 500u);
}

// The code is single-use: after a partner joins, the same code fails like any unknown one.
TEST_F(RoomRegistryTest, JoinCodeIsSpentByTheFirstPartnerAndUnknownCodesFail) {
  const auto console = Console();
  Partner(console);
  SideTicket again;
  EXPECT_EQ(Registry().Join(console.joinCode, "Second", &again), JoinOutcome::UnknownCode);
  EXPECT_EQ(Registry().Join("000000x", "x", &again), JoinOutcome::UnknownCode);
}

// The presents flag in a status is that of the asking side: the console presents, so the partner's
// view reports false and the console sees the other side viewing.
TEST_F(RoomRegistryTest, StatusTellsJoinAndAliveFromEachSide) {
  const auto console = Console(/*presents=*/true);
  auto view = Registry().Status(console.sessionId);
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->otherJoined);
  EXPECT_FALSE(view->otherGone);
  const auto partner = Partner(console);
  view = Registry().Status(console.sessionId);
  EXPECT_TRUE(view->otherJoined);
  EXPECT_TRUE(view->otherViewing);
  EXPECT_TRUE(view->presents);
  const auto partnerView = Registry().Status(partner.sessionId);
  ASSERT_TRUE(partnerView);
  EXPECT_EQ(partnerView->sessionId, partner.sessionId);
  EXPECT_FALSE(partnerView->presents);
  EXPECT_FALSE(Registry().Status("not-an-id"));
}

// 11s exceeds goneAfter (10s); the console's own Status call counts as its activity, so only the
// silent partner counts as gone.
TEST_F(RoomRegistryTest, SideThatStopsCallingCountsAsGoneAndComesBack) {
  const auto console = Console();
  const auto partner = Partner(console);
  now_ += 11s;
  EXPECT_TRUE(Registry().Status(console.sessionId)->otherGone);
  // The partner calls again: it is there once more.
  Registry().Status(partner.sessionId);
  EXPECT_FALSE(Registry().Status(console.sessionId)->otherGone);
}

// Unlike plain silence, Leave is final: the partner's later Status call does not revive it, and a
// room with a departed side no longer counts as live for a switch.
TEST_F(RoomRegistryTest, LeaveMarksTheSideGoneForGood) {
  const auto console = Console();
  const auto partner = Partner(console);
  EXPECT_TRUE(Registry().Leave(partner.sessionId));
  Registry().Status(partner.sessionId);
  EXPECT_TRUE(Registry().Status(console.sessionId)->otherGone);
  EXPECT_EQ(Registry().SwitchDirection(console.sessionId), SwitchOutcome::NotLive);
}

// Either side may close; the room vanishes for both, and a second Close finds nothing.
TEST_F(RoomRegistryTest, CloseRemovesTheRoomForBothSides) {
  const auto console = Console();
  const auto partner = Partner(console);
  EXPECT_TRUE(Registry().Close(partner.sessionId));
  EXPECT_FALSE(Registry().Status(console.sessionId));
  EXPECT_FALSE(Registry().Status(partner.sessionId));
  EXPECT_EQ(Registry().RoomCount(), 0u);
  EXPECT_FALSE(Registry().Close(console.sessionId));
}

// Two four-byte payloads give 8 stored bytes; at 59s the room is still under roomIdle (60s), and
// at 61s it is swept and its bytes are freed.
TEST_F(RoomRegistryTest, SilentRoomsExpireAndGiveTheirBytesBack) {
  const auto console = Console(true);
  const auto partner = Partner(console);
  ASSERT_EQ(Registry().Post(console.sessionId, Channel::ScreenParts, "part"), PostOutcome::Stored);
  ASSERT_EQ(Registry().PostSnapshot(partner.sessionId, "snap"), PostOutcome::Stored);
  EXPECT_EQ(Registry().StoredBytes(), 8u);
  now_ += 59s;
  EXPECT_EQ(Registry().Sweep(), 0u);
  now_ += 2s;
  EXPECT_EQ(Registry().Sweep(), 1u);
  EXPECT_EQ(Registry().RoomCount(), 0u);
  EXPECT_EQ(Registry().StoredBytes(), 0u);
  EXPECT_FALSE(Registry().Status(console.sessionId));
}

// A room is swept once all of its sides have left, not when only one has.
TEST_F(RoomRegistryTest, RoomThatEverySideLeftIsSwept) {
  const auto console = Console();
  const auto partner = Partner(console);
  Registry().Leave(console.sessionId);
  EXPECT_EQ(Registry().Sweep(), 0u);
  Registry().Leave(partner.sessionId);
  EXPECT_EQ(Registry().Sweep(), 1u);
}

// With maxRooms at 2, the third request fails whatever it contains.
TEST_F(RoomRegistryTest, RoomCountIsBounded) {
  limits_.maxRooms = 2;
  Console();
  Console();
  EXPECT_FALSE(Registry().CreateRoom(RoomRequest{}));
}

// The console does not present, so it is the viewer: the viewer may post the pointer and the
// presenter the screen parts. A pointer payload is two Le32 values, 8 bytes.
TEST_F(RoomRegistryTest, OnlyTheSideOfTheRightRoleMayPost) {
  const auto console = Console(/*presents=*/false);
  const auto partner = Partner(console);
  const std::string position = Le32(1) + Le32(2);
  EXPECT_EQ(Registry().Post(console.sessionId, Channel::Pointer, position), PostOutcome::Stored);
  EXPECT_EQ(Registry().Post(partner.sessionId, Channel::Pointer, position), PostOutcome::WrongSide);
  EXPECT_EQ(Registry().Post(console.sessionId, Channel::ScreenParts, "p"), PostOutcome::WrongSide);
  EXPECT_EQ(Registry().Post(partner.sessionId, Channel::ScreenParts, "p"), PostOutcome::Stored);
  EXPECT_EQ(Registry().Post("nobody", Channel::ScreenParts, "p"), PostOutcome::UnknownSession);
  // Each side fetches what the other posted.
  EXPECT_EQ((*Registry().Fetch(partner.sessionId, Channel::Pointer))->payload, position);
  EXPECT_EQ((*Registry().Fetch(console.sessionId, Channel::ScreenParts))->payload, "p");
  // Fetch yields an outer optional for a known session and an inner one for a message; the console
  // finds no pointer because only the console posted one.
  EXPECT_FALSE(*Registry().Fetch(console.sessionId, Channel::Pointer));
}

// Before the switch the partner presents; afterwards the console does, both mailboxes are emptied,
// and remote control goes from '0' to '1'.
TEST_F(RoomRegistryTest, DirectionSwitchFlipsBothSidesAndEmptiesTheMailboxes) {
  const auto console = Console(/*presents=*/false);
  const auto partner = Partner(console);
  ASSERT_TRUE(Registry().AnnounceScreen(partner.sessionId, {1280, 1024}));
  ASSERT_TRUE(Registry().AnnounceScreen(console.sessionId, {800, 600}));
  ASSERT_EQ(Registry().Post(partner.sessionId, Channel::ScreenParts, "old strip"), PostOutcome::Stored);
  ASSERT_EQ(Registry().Post(console.sessionId, Channel::Keys, "old keys"), PostOutcome::Stored);
  ASSERT_TRUE(Registry().SetRemoteControl(partner.sessionId, '0'));
  EXPECT_EQ(Registry().Status(console.sessionId)->remoteControl, '0');

  EXPECT_EQ(Registry().SwitchDirection(partner.sessionId), SwitchOutcome::Granted);
  EXPECT_TRUE(Registry().Status(console.sessionId)->presents);
  EXPECT_FALSE(Registry().Status(partner.sessionId)->presents);
  EXPECT_EQ(Registry().Status(console.sessionId)->remoteControl, '1');
  EXPECT_FALSE(*Registry().Fetch(console.sessionId, Channel::ScreenParts));
  EXPECT_FALSE(*Registry().Fetch(partner.sessionId, Channel::Keys));
  EXPECT_EQ(Registry().StoredBytes(), 0u);
  // The new presenter's size is asked afresh; the new viewer's stays.
  EXPECT_FALSE(*Registry().OtherScreen(partner.sessionId));
  EXPECT_EQ((*Registry().OtherScreen(console.sessionId))->width, 1280);
  // Roles follow the direction.
  EXPECT_EQ(Registry().Post(console.sessionId, Channel::ScreenParts, "new"), PostOutcome::Stored);
  EXPECT_EQ(Registry().Post(partner.sessionId, Channel::ScreenParts, "stale"), PostOutcome::WrongSide);
}

// A switch needs both sides; an unknown id is told apart from a room that is not yet live.
TEST_F(RoomRegistryTest, SwitchBeforeThePartnerJoinedIsRefused) {
  const auto console = Console();
  EXPECT_EQ(Registry().SwitchDirection(console.sessionId), SwitchOutcome::NotLive);
  EXPECT_EQ(Registry().SwitchDirection("nobody"), SwitchOutcome::UnknownSession);
}

// The waiting flag is visible to both sides but only the other side's fetch takes the snapshot and
// clears it.
TEST_F(RoomRegistryTest, SnapshotIsSeenByBothAndClearedWhenTheOtherSideTakesIt) {
  const auto console = Console();
  const auto partner = Partner(console);
  EXPECT_FALSE(Registry().Status(console.sessionId)->snapshotWaiting);
  ASSERT_EQ(Registry().PostSnapshot(console.sessionId, "picture"), PostOutcome::Stored);
  EXPECT_TRUE(Registry().Status(console.sessionId)->snapshotWaiting);
  EXPECT_TRUE(Registry().Status(partner.sessionId)->snapshotWaiting);
  // The poster's own fetch finds nothing of the other side and leaves its own in place.
  EXPECT_FALSE(*Registry().FetchSnapshot(console.sessionId));
  EXPECT_TRUE(Registry().Status(partner.sessionId)->snapshotWaiting);
  EXPECT_EQ(**Registry().FetchSnapshot(partner.sessionId), "picture");
  EXPECT_FALSE(Registry().Status(console.sessionId)->snapshotWaiting);
  EXPECT_FALSE(Registry().Status(partner.sessionId)->snapshotWaiting);
}

// With a 10-byte limit, 11 bytes are refused as Full and an empty snapshot as Malformed; neither
// replaces the stored "first".
TEST_F(RoomRegistryTest, OversizedSnapshotIsRefusedAndTheOldOneStays) {
  limits_.maxSnapshotBytes = 10;
  const auto console = Console();
  const auto partner = Partner(console);
  ASSERT_EQ(Registry().PostSnapshot(console.sessionId, "first"), PostOutcome::Stored);
  EXPECT_EQ(Registry().PostSnapshot(console.sessionId, std::string(11, 'x')), PostOutcome::Full);
  EXPECT_EQ(Registry().PostSnapshot(console.sessionId, ""), PostOutcome::Malformed);
  EXPECT_EQ(**Registry().FetchSnapshot(partner.sessionId), "first");
}

// The backlog counts unfetched parts of the asking side's own posts: 12 for the poster, 0 for its
// viewer.
TEST_F(RoomRegistryTest, BacklogCountsThePartsThePosterStillHasWaiting) {
  const auto console = Console(true);
  const auto partner = Partner(console);
  for (int i = 0; i < 12; ++i) Registry().Post(console.sessionId, Channel::ScreenParts, "p");
  EXPECT_EQ(Registry().Status(console.sessionId)->partsWaitingForOther, 12);
  EXPECT_EQ(Registry().Status(partner.sessionId)->partsWaitingForOther, 0);
}

// Anna's fourth room fails on the operator limit even from a new IPv4 address. The five IPv6
// addresses 2001:db8::1 to ::5 share a /64 and use up its five rooms, while 2001:db8:0:1::6 lies
// in another /64, so Gina's second try succeeds.
TEST_F(RoomRegistryTest, OneOperatorOrOneAddressHoldsOnlyItsShareOfTheRooms) {
  limits_.maxRoomsPerOperator = 3;
  limits_.maxRoomsPerAddress = 5;
  struct Case {
    const char* operatorName;
    const char* remote;
    bool granted;
  };
  const Case cases[] = {
      {"Anna", "192.0.2.1", true},       {"Anna", "192.0.2.2", true},
      {"Anna", "192.0.2.3", true},       {"Anna", "192.0.2.4", false},  // Anna's three
      {"Bert", "2001:db8::1", true},     {"Carl", "2001:db8::2", true},
      {"Dora", "2001:db8::3", true},     {"Emil", "2001:db8::4", true},
      {"Finn", "2001:db8::5", true},     {"Gina", "2001:db8::6", false},  // the /64's five
      {"Gina", "2001:db8:0:1::6", true},
  };
  for (const Case& c : cases) {
    RoomRequest request;
    request.operatorName = c.operatorName;
    request.remote = c.remote;
    EXPECT_EQ(Registry().CreateRoom(request).has_value(), c.granted) << c.operatorName << " " << c.remote;
  }
}

// Trace: each hoarder stores 3 × 40 = 120 bytes, reaching its room share, so the fourth post is
// Full. The 1s step makes the first hoarder's data the oldest. The real room's first 50 bytes give
// 290 of 300; after the viewer fetches, the total is back to 240. The next post gives 290, and the
// one after would give 340, so the first hoarder's 120 bytes are dropped, leaving 120 + 100 = 220.
TEST_F(RoomRegistryTest, ARoomStoresOnlyItsShareAndAFullServerDropsWhatWaitsLongestUnfetched) {
  limits_.maxStoredBytes = 300;
  limits_.maxRoomStoredBytes = 120;
  limits_.maxScreenParts = 100;
  // Two hoarding rooms post and never fetch; their share stops each at 120 bytes.
  std::vector<std::pair<SideTicket, SideTicket>> hoarders;
  for (int i = 0; i < 2; ++i) {
    const auto console = Console(true, "Mallory", "203.0.113.9");
    hoarders.emplace_back(console, Partner(console));
    for (int part = 0; part < 3; ++part) {
      EXPECT_EQ(Registry().Post(console.sessionId, Channel::ScreenParts, std::string(40, 'h')),
                PostOutcome::Stored);
    }
    EXPECT_EQ(Registry().Post(console.sessionId, Channel::ScreenParts, std::string(40, 'h')), PostOutcome::Full);
    now_ += 1s;
  }
  // 2 rooms × 120 bytes.
  EXPECT_EQ(Registry().StoredBytes(), 240u);
  // A real room whose viewer fetches: the server is full for its parts, and the hoarding
  // room whose data waited longest makes room.
  const auto real = Console(true);
  const auto viewer = Partner(real);
  EXPECT_EQ(Registry().Post(real.sessionId, Channel::ScreenParts, std::string(50, 'r')), PostOutcome::Stored);
  now_ += 1s;
  EXPECT_EQ(Registry().Fetch(viewer.sessionId, Channel::ScreenParts)->value().payload, std::string(50, 'r'));
  for (int part = 0; part < 2; ++part) {
    EXPECT_EQ(Registry().Post(real.sessionId, Channel::ScreenParts, std::string(50, 'r')), PostOutcome::Stored);
  }
  EXPECT_EQ(Registry().StoredBytes(), 220u);
  // The first hoarder lost what it had stored; the second keeps its own; the real viewer
  // gets both parts.
  EXPECT_FALSE(Registry().Fetch(hoarders[0].second.sessionId, Channel::ScreenParts)->has_value());
  EXPECT_EQ(Registry().Fetch(hoarders[1].second.sessionId, Channel::ScreenParts)->value().payload,
            std::string(40, 'h'));
  for (int part = 0; part < 2; ++part) {
    EXPECT_EQ(Registry().Fetch(viewer.sessionId, Channel::ScreenParts)->value().payload, std::string(50, 'r'));
  }
}

// A fetch that waits is woken by the other side's post on its own channel, once, and by
// nothing else; a wait that is given up, or whose room ends, is never called.
TEST_F(RoomRegistryTest, AWaitingFetchIsWokenOnlyByThePostItWaitsFor) {
  // Tokens start at 0 and are set to a nonzero, distinct value whenever a waiter is registered.
  const auto console = Console(/*presents=*/false);
  const auto partner = Partner(console);
  int pointerWakes = 0;
  int partWakes = 0;
  std::uint64_t pointerToken = 0;
  std::uint64_t partToken = 0;
  // The presenting partner waits for the pointer, the viewing console for screen parts.
  EXPECT_FALSE(*Registry().FetchOrWait(partner.sessionId, Channel::Pointer,
                                       [&] { ++pointerWakes; }, &pointerToken));
  EXPECT_FALSE(*Registry().FetchOrWait(console.sessionId, Channel::ScreenParts,
                                       [&] { ++partWakes; }, &partToken));
  EXPECT_NE(pointerToken, 0u);
  EXPECT_NE(partToken, pointerToken);
  EXPECT_EQ(Registry().WaiterCount(), 2u);

  // Another channel, and a refused post, wake nobody.
  ASSERT_EQ(Registry().Post(console.sessionId, Channel::Keys, "k"), PostOutcome::Stored);
  // A 5-byte pointer payload is shorter than the 8 bytes two Le32 values take, so it is refused
  // and wakes nobody.
  ASSERT_EQ(Registry().Post(console.sessionId, Channel::Pointer, "short"), PostOutcome::Malformed);
  EXPECT_EQ(pointerWakes, 0);

  const std::string position = Le32(5) + Le32(6);
  ASSERT_EQ(Registry().Post(console.sessionId, Channel::Pointer, position), PostOutcome::Stored);
  ASSERT_EQ(Registry().Post(console.sessionId, Channel::Pointer, position), PostOutcome::Stored);
  // The second post finds no waiter, because the first post removed the waiter when it called it.
  EXPECT_EQ(pointerWakes, 1);  // once: the waiter went with its call
  EXPECT_EQ(partWakes, 0);
  EXPECT_EQ(Registry().WaiterCount(), 1u);
  EXPECT_EQ((*Registry().Fetch(partner.sessionId, Channel::Pointer))->payload, position);

  // Given up: a later post calls nothing.
  Registry().CancelWait(console.sessionId, partToken);
  Registry().CancelWait(console.sessionId, partToken);  // twice does no harm
  EXPECT_EQ(Registry().WaiterCount(), 0u);
  ASSERT_EQ(Registry().Post(partner.sessionId, Channel::ScreenParts, "p"), PostOutcome::Stored);
  EXPECT_EQ(partWakes, 0);

  // Something waits: the fetch takes it and keeps no waiter.
  std::uint64_t token = 7;
  // Data is already waiting, so it is returned at once; the token is set to 0 to show that no
  // waiter was registered and nothing needs cancelling.
  const auto taken = Registry().FetchOrWait(console.sessionId, Channel::ScreenParts,
                                            [&] { ++partWakes; }, &token);
  ASSERT_TRUE(taken && *taken);
  EXPECT_EQ((*taken)->payload, "p");
  EXPECT_EQ(token, 0u);
  // An unknown session gives an empty outer optional and registers no waiter.
  EXPECT_FALSE(Registry().FetchOrWait("nobody", Channel::Pointer, [&] { ++pointerWakes; }, &token));
  EXPECT_EQ(Registry().WaiterCount(), 0u);

  // The room ends: its waiters are dropped without a call.
  EXPECT_FALSE(*Registry().FetchOrWait(partner.sessionId, Channel::Clicks, [&] { ++pointerWakes; },
                                       &token));
  EXPECT_EQ(Registry().WaiterCount(), 1u);
  // Closing the room drops its waiters without calling them, and cancelling a dropped token
  // afterwards changes nothing.
  ASSERT_TRUE(Registry().Close(console.sessionId));
  EXPECT_EQ(Registry().WaiterCount(), 0u);
  Registry().CancelWait(partner.sessionId, token);
  EXPECT_EQ(pointerWakes, 1);
}

// Three waits by the partner and one by the console give 4 calls; the registry then holds no
// waiters, so a second wake-all calls nothing.
TEST_F(RoomRegistryTest, WakingAllCallsEveryWaiterOnce) {
  const auto console = Console(/*presents=*/false);
  const auto partner = Partner(console);
  int wakes = 0;
  std::uint64_t token = 0;
  for (const Channel channel : {Channel::Pointer, Channel::Clicks, Channel::Keys}) {
    EXPECT_FALSE(*Registry().FetchOrWait(partner.sessionId, channel, [&] { ++wakes; }, &token));
  }
  EXPECT_FALSE(*Registry().FetchOrWait(console.sessionId, Channel::Cursor, [&] { ++wakes; }, &token));
  Registry().WakeAllWaiters();
  EXPECT_EQ(wakes, 4);
  EXPECT_EQ(Registry().WaiterCount(), 0u);
  Registry().WakeAllWaiters();
  EXPECT_EQ(wakes, 4);
}

}  // namespace
}  // namespace qep::relay
