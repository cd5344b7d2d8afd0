/*
 * Tests for Mailbox, which keeps records per channel, applies the bounds in RelayLimits and
 * charges stored bytes to a ByteBudget that can sit under a parent budget. Post checks and stores
 * one record and reports Stored, Full or Malformed. Fetch takes the next record and, for Keys,
 * reports how many still wait; GiveBack returns a fetched payload, and Clear empties everything.
 * Each channel merges differently: Pointer keeps only the newest record, Clicks joins batches,
 * Cursor merges adjacent positions but keeps shapes, and Keys and ScreenParts queue oldest first.
 * Bytes go back to the budget when records are fetched, replaced, dropped or cleared.
 */
#include "relay/mailbox.h"

#include "protocol/records.h"

#include <gtest/gtest.h>

#include <string>

#include "test_http_client.h"

namespace qep::relay {
namespace {

using test::Le32;

// Eight bytes in all, the exact size the Pointer channel accepts, so each Le32 value is four
// bytes.
std::string Position(int x, int y) { return Le32(x) + Le32(y); }

class MailboxTest : public ::testing::Test {
 protected:
  RelayLimits limits_;
  ByteBudget budget_{1u << 20};
  // Declared after limits_ and budget_ so both exist before box_ is built from them; several tests
  // change limits_ afterwards and expect box_ to apply the new bound.
  Mailbox box_{limits_, budget_};
};

TEST_F(MailboxTest, PointerKeepsOnlyTheNewestRecordAndIsTakenOnce) {
  EXPECT_EQ(box_.Post(Channel::Pointer, Position(1, 2)), PostOutcome::Stored);
  EXPECT_EQ(box_.Post(Channel::Pointer, Position(3, 4)), PostOutcome::Stored);
  const auto got = box_.Fetch(Channel::Pointer);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload, Position(3, 4));
  EXPECT_FALSE(box_.Fetch(Channel::Pointer));
  // The replaced record's bytes were released as well as the fetched one's, so nothing stays
  // charged.
  EXPECT_EQ(budget_.Used(), 0u);
}

TEST_F(MailboxTest, PointerRecordMustBeEightBytes) {
  EXPECT_EQ(box_.Post(Channel::Pointer, "1234567"), PostOutcome::Malformed);
  EXPECT_EQ(box_.Post(Channel::Pointer, "123456789"), PostOutcome::Malformed);
  EXPECT_FALSE(box_.Fetch(Channel::Pointer));
}

TEST_F(MailboxTest, ClickBatchesAreJoinedIntoOneBatch) {
  EXPECT_EQ(box_.Post(Channel::Clicks, protocol::BuildLineBatchFromText("3\r\n4\r\n")), PostOutcome::Stored);
  EXPECT_EQ(box_.Post(Channel::Clicks, protocol::BuildLineBatchFromText("7\r\n")), PostOutcome::Stored);
  const auto got = box_.Fetch(Channel::Clicks);
  ASSERT_TRUE(got);
  // The joined count is the byte length of the joined text: "3\r\n4\r\n" is 6 bytes and "7\r\n" is
  // 3, giving 9.
  EXPECT_EQ(got->payload, Le32(9) + "3\r\n4\r\n7\r\n");
  EXPECT_FALSE(box_.Fetch(Channel::Clicks));
}

struct BadClickBatch {
  const char* what;
  std::string payload;
};

TEST_F(MailboxTest, ClickBatchWhoseCountDisagreesIsRefusedAndLosesNothing) {
  // Storing a good batch first shows that refused posts neither change it nor drop it.
  ASSERT_EQ(box_.Post(Channel::Clicks, protocol::BuildLineBatchFromText("1\r\n")), PostOutcome::Stored);
  // The count is the byte length of the text after it: 10 and 1 both disagree with the 3 bytes of
  // "3\r\n", and "ab" is too short to hold a four-byte count.
  const BadClickBatch cases[] = {
      {"shorter than its count", Le32(10) + "3\r\n"},
      {"longer than its count", Le32(1) + "3\r\n"},
      {"negative count", Le32(-5) + "3\r\n"},
      {"no count", "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(box_.Post(Channel::Clicks, c.payload), PostOutcome::Malformed) << c.what;
  }
  const auto got = box_.Fetch(Channel::Clicks);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload, protocol::BuildLineBatchFromText("1\r\n"));
}

TEST_F(MailboxTest, KeyBatchesComeOneByOneWithTheCountStillWaiting) {
  for (const char* batch : {"k1", "k2", "k3"}) {
    ASSERT_EQ(box_.Post(Channel::Keys, batch), PostOutcome::Stored);
  }
  auto first = box_.Fetch(Channel::Keys);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->payload, "k1");
  // waitingAfter counts the key batches left once this one is taken.
  EXPECT_EQ(first->waitingAfter, 2);
  EXPECT_EQ(box_.Fetch(Channel::Keys)->waitingAfter, 1);
  auto last = box_.Fetch(Channel::Keys);
  EXPECT_EQ(last->payload, "k3");
  EXPECT_EQ(last->waitingAfter, 0);
  EXPECT_FALSE(box_.Fetch(Channel::Keys));
}

TEST_F(MailboxTest, ScreenPartsComeOldestFirstAndTheQueueIsBounded) {
  // Set after box_ is built, and Post is expected to honour it.
  limits_.maxScreenParts = 3;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(box_.Post(Channel::ScreenParts, "part" + std::to_string(i)), PostOutcome::Stored);
  }
  // A full queue refuses the newcomer instead of evicting the oldest part; one Fetch then makes
  // room again.
  EXPECT_EQ(box_.Post(Channel::ScreenParts, "part3"), PostOutcome::Full);
  EXPECT_EQ(box_.Waiting(Channel::ScreenParts), 3u);
  EXPECT_EQ(box_.Fetch(Channel::ScreenParts)->payload, "part0");
  EXPECT_EQ(box_.Post(Channel::ScreenParts, "part3"), PostOutcome::Stored);
  EXPECT_EQ(box_.Fetch(Channel::ScreenParts)->payload, "part1");
  EXPECT_EQ(box_.Fetch(Channel::ScreenParts)->payload, "part2");
  EXPECT_EQ(box_.Fetch(Channel::ScreenParts)->payload, "part3");
}

TEST_F(MailboxTest, ScreenPartBytesAreBounded) {
  limits_.maxScreenPartBytes = 10;
  // With a bound of 10: 8 fits, 8+3=11 does not, and 8+2=10 does, so reaching the bound exactly is
  // allowed.
  EXPECT_EQ(box_.Post(Channel::ScreenParts, std::string(8, 'a')), PostOutcome::Stored);
  EXPECT_EQ(box_.Post(Channel::ScreenParts, std::string(3, 'b')), PostOutcome::Full);
  EXPECT_EQ(box_.Post(Channel::ScreenParts, std::string(2, 'c')), PostOutcome::Stored);
}

TEST_F(MailboxTest, APartGivenBackPastTheByteBoundDoesNotSwitchTheBoundOff) {
  limits_.maxScreenPartBytes = 10;
  ASSERT_EQ(box_.Post(Channel::ScreenParts, std::string(8, 'a')), PostOutcome::Stored);
  // A push took the part and failed; meanwhile another part came; the first goes back.
  auto pushed = box_.Fetch(Channel::ScreenParts);
  ASSERT_TRUE(pushed);
  ASSERT_EQ(box_.Post(Channel::ScreenParts, std::string(9, 'b')), PostOutcome::Stored);
  // GiveBack is accepted even though it takes the total past the bound, and the part goes back
  // ahead of the newer one.
  box_.GiveBack(Channel::ScreenParts, std::move(pushed->payload));
  // 17 bytes wait where 10 are the bound: nothing more is taken until they drain.
  for (std::size_t size : {1u, 2u, 1000u}) {
    EXPECT_EQ(box_.Post(Channel::ScreenParts, std::string(size, 'c')), PostOutcome::Full) << size;
  }
  EXPECT_EQ(box_.Fetch(Channel::ScreenParts)->payload, std::string(8, 'a'));
  EXPECT_EQ(box_.Fetch(Channel::ScreenParts)->payload, std::string(9, 'b'));
  // Once both parts are drained, 0+10 reaches the bound exactly and is accepted.
  EXPECT_EQ(box_.Post(Channel::ScreenParts, std::string(10, 'd')), PostOutcome::Stored);
}

// A post must fit both the room's budget and the parent's: a's 15+6=21 exceeds its room's 20; b's
// 16 fits its room but 15+16=31 exceeds the server's 30, while 15 makes exactly 30.
TEST_F(MailboxTest, ARoomsBudgetCountsInTheServersToo) {
  ByteBudget server(30);
  ByteBudget roomA(20, &server);
  ByteBudget roomB(20, &server);
  Mailbox a(limits_, roomA);
  Mailbox b(limits_, roomB);
  EXPECT_EQ(a.Post(Channel::Keys, std::string(15, 'k')), PostOutcome::Stored);
  EXPECT_EQ(a.Post(Channel::Keys, std::string(6, 'k')), PostOutcome::Full);   // the room's share
  EXPECT_EQ(b.Post(Channel::Keys, std::string(16, 'k')), PostOutcome::Full);  // the server's
  EXPECT_EQ(b.Post(Channel::Keys, std::string(15, 'k')), PostOutcome::Stored);
  EXPECT_EQ(server.Used(), 30u);
  a.Clear();
  EXPECT_EQ(roomA.Used(), 0u);
  // Clear returns a's 15 bytes to its room and to the server.
  EXPECT_EQ(server.Used(), 15u);
}

// A shape is a position followed by two Le32 values and picture bytes. Consecutive positions merge
// into the newest, but a shape between them keeps the records on either side apart.
TEST_F(MailboxTest, CursorPositionsCollapseButShapesAreKept) {
  const std::string shape = Position(5, 5) + Le32(1) + Le32(2) + "BMpicture";
  ASSERT_EQ(box_.Post(Channel::Cursor, Position(1, 1)), PostOutcome::Stored);
  ASSERT_EQ(box_.Post(Channel::Cursor, Position(2, 2)), PostOutcome::Stored);
  ASSERT_EQ(box_.Post(Channel::Cursor, shape), PostOutcome::Stored);
  ASSERT_EQ(box_.Post(Channel::Cursor, Position(6, 6)), PostOutcome::Stored);
  ASSERT_EQ(box_.Post(Channel::Cursor, Position(7, 7)), PostOutcome::Stored);
  EXPECT_EQ(box_.Fetch(Channel::Cursor)->payload, Position(2, 2));
  EXPECT_EQ(box_.Fetch(Channel::Cursor)->payload, shape);
  EXPECT_EQ(box_.Fetch(Channel::Cursor)->payload, Position(7, 7));
  EXPECT_FALSE(box_.Fetch(Channel::Cursor));
}

// With three slots holding A, a position and B, a fourth record first displaces the waiting
// position; only when shapes alone wait does a new shape displace the oldest one, and a bare
// position is refused.
TEST_F(MailboxTest, FullCursorQueueDropsPositionsBeforeShapes) {
  limits_.maxCursorRecords = 3;
  const std::string shapeA = Position(0, 0) + Le32(0) + Le32(0) + "A";
  const std::string shapeB = Position(0, 0) + Le32(0) + Le32(0) + "B";
  const std::string shapeC = Position(0, 0) + Le32(0) + Le32(0) + "C";
  ASSERT_EQ(box_.Post(Channel::Cursor, shapeA), PostOutcome::Stored);
  ASSERT_EQ(box_.Post(Channel::Cursor, Position(1, 1)), PostOutcome::Stored);
  ASSERT_EQ(box_.Post(Channel::Cursor, shapeB), PostOutcome::Stored);
  // Full: the waiting position makes room for the new shape.
  ASSERT_EQ(box_.Post(Channel::Cursor, shapeC), PostOutcome::Stored);
  // Only shapes wait now: a bare position is the one refused.
  EXPECT_EQ(box_.Post(Channel::Cursor, Position(2, 2)), PostOutcome::Full);
  // A newer shape supersedes the oldest one, which makes room for it.
  const std::string shapeD = Position(0, 0) + Le32(0) + Le32(0) + "D";
  ASSERT_EQ(box_.Post(Channel::Cursor, shapeD), PostOutcome::Stored);
  EXPECT_EQ(box_.Fetch(Channel::Cursor)->payload, shapeB);
  EXPECT_EQ(box_.Fetch(Channel::Cursor)->payload, shapeC);
  EXPECT_EQ(box_.Fetch(Channel::Cursor)->payload, shapeD);
  // Bytes of the position and of shape A, which were displaced, were released too.
  EXPECT_EQ(budget_.Used(), 0u);
}

TEST_F(MailboxTest, CursorRecordShorterThanAPositionIsRefused) {
  // Four bytes are shorter than the eight-byte position every cursor record starts with.
  EXPECT_EQ(box_.Post(Channel::Cursor, "1234"), PostOutcome::Malformed);
}

// Two mailboxes share one budget with no parent: 15+10=25 exceeds 20, 15+5=20 fits, and after
// a.Clear 5+10=15 fits again.
TEST_F(MailboxTest, ServerWideBudgetRefusesWhatWouldExceedIt) {
  ByteBudget small(20);
  Mailbox a(limits_, small);
  Mailbox b(limits_, small);
  EXPECT_EQ(a.Post(Channel::Keys, std::string(15, 'k')), PostOutcome::Stored);
  EXPECT_EQ(b.Post(Channel::Keys, std::string(10, 'k')), PostOutcome::Full);
  EXPECT_EQ(b.Post(Channel::Keys, std::string(5, 'k')), PostOutcome::Stored);
  a.Clear();
  EXPECT_EQ(small.Used(), 5u);
  EXPECT_EQ(b.Post(Channel::Keys, std::string(10, 'k')), PostOutcome::Stored);
}

TEST_F(MailboxTest, ClearEmptiesEveryChannelAndGivesTheBytesBack) {
  // Results are not checked here; what matters is that each channel charges something before
  // Clear.
  box_.Post(Channel::Pointer, Position(1, 1));
  box_.Post(Channel::Clicks, protocol::BuildLineBatchFromText("3\r\n"));
  box_.Post(Channel::Keys, "k");
  box_.Post(Channel::ScreenParts, "p");
  box_.Post(Channel::Cursor, Position(1, 1));
  EXPECT_GT(budget_.Used(), 0u);
  box_.Clear();
  EXPECT_EQ(budget_.Used(), 0u);
  for (auto channel : {Channel::Pointer, Channel::Clicks, Channel::Keys, Channel::ScreenParts, Channel::Cursor}) {
    // ChannelName labels a failure with the channel that still held a record.
    EXPECT_FALSE(box_.Fetch(channel)) << ChannelName(channel);
  }
}

}  // namespace
}  // namespace qep::relay
