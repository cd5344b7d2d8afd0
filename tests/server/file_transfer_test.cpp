// File transfer through the relay: the handshake of codes 6 to 14 in both directions of a
// room, the status file flag, code 52, the checks on announcements and parts, and the
// clean-up with the room, through RelayService::Handle. The transfer program runs the
// console's threads against the real qepserver over HTTP.
#include "relay/file_transfer.h"

#include <gtest/gtest.h>

#include "crypto/crypt_rijndael.h"
#include "relay/relay_service.h"
#include "support/utilities.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

// Drives RelayService::Handle directly, with no HTTP server: each fixture builds a temporary
// database, the operator Anna, a room registry and the service, then opens a room and joins its
// partner, so every test starts with the session ids console_ and partner_. The helpers build
// targets of the form "/id/code/..." ending in "123" or "1", decrypt 200 answers from hex, and
// read the file flag from the status command. Tests assert the transfer state through answer
// texts, HTTP statuses and the registry's StoredBytes, so the order of calls in each test is part
// of what it checks.
class FileTransferRelayTest : public ::testing::Test {
 protected:
  // Member order matters: dir_ is declared before db_, and limits_ and times_ before rooms_, so
  // each exists before it is used here. The room answer splits on '|' into the console id and a
  // number whose ReversedLastDigits form the join code for command 70; field 1 of that answer is
  // the partner id.
  FileTransferRelayTest()
      : db_((dir_.Path() / "relay.db").string()),
        operators_(db_),
        rooms_(limits_, times_),
        service_(rooms_, &operators_) {
    operators_.Add("Anna", std::string_view("A1"), std::nullopt);
    const auto room = SplitText(Text("/" + ToHex("A1") + "/1/1/0/0/-1/1"), '|');
    console_ = room.at(1);
    const std::string code = ReversedLastDigits(std::stoll(room.at(2)));
    partner_ = SplitText(Text("/0/70/" + code + "/00/1"), '|').at(1);
  }

  RelayResponse Call(const std::string& target, std::string body = {}, std::string method = "GET") {
    return service_.Handle({std::move(method), target, std::move(body), "127.0.0.1"});
  }
  // A status other than 200 is recorded as a failure, yet the body is still decrypted and
  // returned.
  std::string Text(const std::string& target) {
    const auto r = Call(target);
    EXPECT_EQ(r.status, 200) << target;
    return DecryptFromHex(r.body);
  }
  // For example In(console_, 6, "/0/5|1|CO|5/") targets "/<console>/6/0/5|1|CO|5/123", and the
  // default tail gives "/<id>/<code>/0/123".
  std::string In(const std::string& id, int code, const std::string& tail = "/0/") {
    return Text("/" + id + "/" + std::to_string(code) + tail + "123");
  }
  // Character 5 of the decrypted status: the tests read '1' as nothing waiting, '0' as an
  // announcement waiting for this side, and '2' as the other side's request for files.
  char FileFlag(const std::string& id) { return In(id, 32, "/CO//").at(5); }
  // Part bodies travel raw, so callers compare the body and status of these answers without
  // decrypting them.
  RelayResponse PostPart(const std::string& id, std::string body) {
    return Call("/" + id + "/9/0/1", std::move(body), "POST");
  }
  RelayResponse FetchPart(const std::string& id) { return Call("/" + id + "/10/0/1"); }
  // The indexed commands of several parts in flight.
  RelayResponse PostPartAt(const std::string& id, std::int64_t index, std::string body) {
    return Call("/" + id + "/91/0/" + std::to_string(index) + "/1", std::move(body), "POST");
  }
  RelayResponse FetchPartAt(const std::string& id, std::int64_t index) {
    return Call("/" + id + "/92/0/" + std::to_string(index) + "/1");
  }
  std::string Window(const std::string& id) { return In(id, 90); }

  test::TempFolder dir_;
  Database db_;
  OperatorStore operators_;
  RelayLimits limits_;
  RelayTimes times_;
  RoomRegistry rooms_;
  RelayService service_;
  std::string console_, partner_;
};

TEST_F(FileTransferRelayTest, APackageTravelsFromTheConsoleToThePartner) {
  EXPECT_EQ(FileFlag(partner_), '1');
  // 250000 bytes announced as 3 parts: 100000, 100000 and a last part of 50000, which the loop
  // below sends.
  EXPECT_EQ(In(console_, 6, "/0/250000|3|CO|250000/"), "0");
  EXPECT_EQ(FileFlag(partner_), '0');
  EXPECT_EQ(FileFlag(console_), '1');  // the sender sees nothing waiting for itself
  EXPECT_EQ(In(console_, 8), "1");     // not ready before the announcement was read
  EXPECT_EQ(PostPart(console_, std::string(100000, 'a')).status, 409);

  // Command 7 answers a leading 0 and then the announced fields, joined by backslashes.
  EXPECT_EQ(In(partner_, 7, "/0/"), "0\\250000\\3\\CO");
  EXPECT_EQ(FileFlag(partner_), '1');
  EXPECT_EQ(In(console_, 8), "0");

  const std::string parts[] = {std::string(100000, 'a'), std::string(100000, 'b'), std::string(50000, 'c')};
  for (const std::string& part : parts) {
    // For each part, 12 answers "1" while nothing waits for the receiver and "0" once the part is
    // stored; 11 answers "1" until the receiver fetched it, then "0" on every repeat.
    EXPECT_EQ(In(partner_, 12), "1");
    const auto posted = PostPart(console_, part);
    EXPECT_EQ(posted.status, 200);
    EXPECT_EQ(posted.body, "");
    EXPECT_EQ(In(console_, 11), "1");
    EXPECT_EQ(In(partner_, 12), "0");
    const auto fetched = FetchPart(partner_);
    ASSERT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, part);
    EXPECT_EQ(In(console_, 11), "0");
    EXPECT_EQ(In(console_, 11), "0");  // asked again after a lost answer
  }
  // 14 stays "1" until the receiver confirms with 13; after that the registry holds no bytes.
  EXPECT_EQ(In(console_, 14), "1");
  EXPECT_EQ(In(partner_, 13, "/0"), "0");
  EXPECT_EQ(In(console_, 14), "0");
  EXPECT_EQ(In(console_, 14), "0");
  EXPECT_EQ(rooms_.StoredBytes(), 0u);
}

TEST_F(FileTransferRelayTest, BothDirectionsRunAtOnceAndAnEmptyPackageCompletes) {
  EXPECT_EQ(In(console_, 6, "/0/5|1|CO|5/"), "0");
  EXPECT_EQ(In(partner_, 6, "/0/0|0|PA|0/"), "0");
  EXPECT_EQ(FileFlag(partner_), '0');
  EXPECT_EQ(FileFlag(console_), '0');
  EXPECT_EQ(In(console_, 7, "/0"), "0\\0\\0\\PA");
  EXPECT_EQ(In(partner_, 7, "/0"), "0\\5\\1\\CO");
  EXPECT_EQ(In(partner_, 8), "0");
  EXPECT_EQ(In(console_, 13, "/0"), "0");  // nothing to fetch: complete at once
  EXPECT_EQ(In(partner_, 14), "0");
  EXPECT_EQ(PostPart(console_, "12345").status, 200);
  EXPECT_EQ(FetchPart(partner_).body, "12345");
  EXPECT_EQ(In(partner_, 13, "/0"), "0");
  EXPECT_EQ(In(console_, 14), "0");
}

TEST_F(FileTransferRelayTest, APartSentAgainAfterALostAnswerIsNotStoredTwice) {
  // 150000 bytes in 2 parts: a full 100000 and a last 50000. Repeats of the first part answer 200
  // without adding bytes, so the receiver gets one copy and a later fetch finds nothing.
  In(console_, 6, "/0/150000|2|CO|150000/");
  In(partner_, 7, "/0");
  ASSERT_EQ(PostPart(console_, std::string(100000, 'a')).status, 200);
  // The answer was lost: the same part comes again, before and after the receiver took it.
  EXPECT_EQ(PostPart(console_, std::string(100000, 'a')).status, 200);
  EXPECT_EQ(FetchPart(partner_).body, std::string(100000, 'a'));
  EXPECT_EQ(PostPart(console_, std::string(100000, 'a')).status, 200);
  EXPECT_EQ(In(partner_, 12), "1");
  EXPECT_EQ(FetchPart(partner_).status, 409);  // nothing waits: never an empty part
  EXPECT_EQ(In(console_, 11), "0");
  EXPECT_EQ(PostPart(console_, std::string(50000, 'b')).status, 200);
  EXPECT_EQ(FetchPart(partner_).body, std::string(50000, 'b'));
  EXPECT_EQ(In(console_, 11), "0");
  // Every announced part was sent: a further one is refused.
  EXPECT_EQ(PostPart(console_, std::string(1, 'x')).status, 409);
}

TEST_F(FileTransferRelayTest, SeveralIndexedPartsWaitAndLeaveInOrder) {
  const std::string a(100000, 'a'), b(100000, 'b'), c(50000, 'c');
  In(console_, 6, "/0/250000|3|CO|250000/");
  EXPECT_EQ(PostPartAt(console_, 0, a).status, 409);  // the receiver is not ready yet
  In(partner_, 7, "/0");
  EXPECT_EQ(Window(console_), "32\\0");
  EXPECT_EQ(FetchPartAt(partner_, 0).body, "");  // nothing arrived yet: an empty answer
  EXPECT_EQ(DecryptFromHex(PostPartAt(console_, 0, a).body), "0");
  EXPECT_EQ(PostPartAt(console_, 2, c).status, 409);            // part 1 comes first
  // b plus 49999 bytes of c makes 149999 bytes: part 1 whole, and a last part one byte short of
  // its 50000.
  EXPECT_EQ(PostPartAt(console_, 1, b + c.substr(1)).status, 400);  // a part cut short
  // Parts 0 and 1 in one body, part 0 taken before (its answer was lost): 1 is stored once.
  EXPECT_EQ(DecryptFromHex(PostPartAt(console_, 0, a + b).body), "0");
  EXPECT_EQ(DecryptFromHex(PostPartAt(console_, 1, b).body), "0");
  // 200000 is a plus b: the repeated a was not stored a second time.
  EXPECT_EQ(rooms_.StoredBytes(), 200000u);
  EXPECT_EQ(FetchPartAt(partner_, 1).status, 409);  // part 0 leaves first
  EXPECT_EQ(FetchPartAt(partner_, 0).body, a + b);  // every waiting part in one answer
  // The answer may be lost: the parts fetched last can be fetched again, until later ones.
  EXPECT_EQ(FetchPartAt(partner_, 0).body, a + b);
  EXPECT_EQ(Window(console_), "32\\2");
  EXPECT_EQ(FetchPartAt(partner_, 2).body, "");
  EXPECT_EQ(DecryptFromHex(PostPartAt(console_, 2, c).body), "0");
  EXPECT_EQ(In(partner_, 12), "0");  // the plain commands see the same parts
  EXPECT_EQ(FetchPart(partner_).body, c);
  EXPECT_EQ(FetchPartAt(partner_, 0).status, 409);
  EXPECT_EQ(FetchPartAt(partner_, 3).status, 409);  // beyond the announced parts
  EXPECT_EQ(In(partner_, 13, "/0"), "0");
  EXPECT_EQ(rooms_.StoredBytes(), 0u);
  EXPECT_EQ(In(console_, 14), "0");
}

TEST_F(FileTransferRelayTest, TheWindowBoundsTheWaitingParts) {
  // kFileWindowParts + 2 parts of 100000 bytes each, so the announced size is count * 100000.
  const std::int64_t count = kFileWindowParts + 2;
  const std::string announce = std::to_string(count * 100000) + "|" + std::to_string(count) + "|CO|" +
                               std::to_string(count * 100000);
  In(console_, 6, "/0/" + announce + "/");
  In(partner_, 7, "/0");
  const std::string part(100000, 'p');
  for (std::int64_t i = 0; i < kFileWindowParts; ++i) {
    ASSERT_EQ(DecryptFromHex(PostPartAt(console_, i, part).body), "0") << i;
  }
  EXPECT_EQ(DecryptFromHex(PostPartAt(console_, kFileWindowParts, part).body), "1");  // full: later
  // One indexed fetch returns kMaxPartsPerRequest parts rather than every waiting one; after it,
  // the two-part post at index kFileWindowParts is accepted.
  EXPECT_EQ(FetchPartAt(partner_, 0).body.size(), std::size_t(protocol::kMaxPartsPerRequest) * part.size());
  EXPECT_EQ(DecryptFromHex(PostPartAt(console_, kFileWindowParts, part + part).body), "0");
  EXPECT_EQ(Window(console_), std::to_string(kFileWindowParts) + "\\" + std::to_string(protocol::kMaxPartsPerRequest));
}

TEST_F(FileTransferRelayTest, IndexedCommandsCheckTheirIndex) {
  In(console_, 6, "/0/5|1|CO|5/");
  In(partner_, 7, "/0");
  // A missing index, a non-number, a negative index and one far beyond the single announced part
  // each answer 400.
  for (const char* bad : {"/91/0", "/91/0/x/1", "/91/0/-1/1", "/91/0/99999/1"}) {
    EXPECT_EQ(Call("/" + console_ + bad, "12345", "POST").status, 400) << bad;
  }
  EXPECT_EQ(Call("/" + partner_ + "/92/0").status, 400);
  // An unknown session answers 404 before any check of the arguments.
  EXPECT_EQ(Call("/0123456789abcdef0123456789abcdef/90/0/1").status, 404);
  EXPECT_EQ(Call("/0123456789abcdef0123456789abcdef/92/0/0/1").status, 404);
}

TEST_F(FileTransferRelayTest, PartsOfTheWrongSizeAndBadAnnouncementsAreRefused) {
  // A single part of 100001 bytes is refused, as are an empty announcement, a missing one and one
  // with an oversized count.
  EXPECT_EQ(Call("/" + console_ + "/6/0/100001|1|CO|100001/1").status, 400);
  EXPECT_EQ(Call("/" + console_ + "/6/0/").status, 400);
  EXPECT_EQ(Call("/" + console_ + "/6").status, 400);
  EXPECT_EQ(Call("/" + console_ + "/6/0/99999999999|1000000|CO|99999999999/1").status, 400);
  // Bars may arrive percent-encoded.
  EXPECT_EQ(Call("/" + console_ + "/6/0/100001%7C2%7CCO%7C100001/1").status, 200);
  In(partner_, 7, "/0");
  // 100001 bytes in 2 parts mean a first part of exactly 100000 and a last part of 1, so bodies of
  // 99999, 100001 or no bytes are 400.
  EXPECT_EQ(PostPart(console_, std::string(99999, 'a')).status, 400);
  EXPECT_EQ(PostPart(console_, std::string(100001, 'a')).status, 400);
  EXPECT_EQ(PostPart(console_, "").status, 400);
  EXPECT_EQ(PostPart(console_, std::string(100000, 'a')).status, 200);
  In(partner_, 10, "/0");
  In(console_, 11);
  EXPECT_EQ(PostPart(console_, std::string(2, 'z')).status, 400);
  EXPECT_EQ(PostPart(console_, std::string(1, 'z')).status, 200);
  EXPECT_EQ(In(partner_, 13, "/0"), "1");  // the last part was not taken yet
  EXPECT_EQ(FetchPart(partner_).body, "z");
  EXPECT_EQ(In(partner_, 13, "/0"), "0");
}

TEST_F(FileTransferRelayTest, TheReceiverMayReadTheAnnouncementAgainUntilPartsMove) {
  EXPECT_EQ(In(partner_, 7, "/0"), "-1");  // nothing announced
  In(console_, 6, "/0/7|1|CO|7/");
  EXPECT_EQ(In(partner_, 7, "/0"), "0\\7\\1\\CO");
  EXPECT_EQ(In(partner_, 7, "/0"), "0\\7\\1\\CO");
  // Once a part has been posted, the announcement can no longer be read again, and command 7
  // answers -1.
  PostPart(console_, "1234567");
  EXPECT_EQ(In(partner_, 7, "/0"), "-1");
}

TEST_F(FileTransferRelayTest, ANewAnnouncementReplacesAnUnfinishedTransfer) {
  In(console_, 6, "/0/100|1|CO|100/");
  In(partner_, 7, "/0");
  PostPart(console_, std::string(100, 'a'));
  EXPECT_EQ(rooms_.StoredBytes(), 100u);
  // The new announcement drops the 100 stored bytes and shows as waiting again, with no part
  // pending for the receiver.
  In(console_, 6, "/0/3|1|CO|3/");
  EXPECT_EQ(rooms_.StoredBytes(), 0u);
  EXPECT_EQ(FileFlag(partner_), '0');
  EXPECT_EQ(In(partner_, 12), "1");
}

TEST_F(FileTransferRelayTest, ARequestForFilesShowsOnceOnTheOtherSide) {
  // Code 52 from the console shows as '2' on the partner's flag once, then '1'; the console's own
  // flag is untouched.
  EXPECT_EQ(In(console_, 52, "/0"), "0");
  EXPECT_EQ(FileFlag(console_), '1');
  EXPECT_EQ(FileFlag(partner_), '2');
  EXPECT_EQ(FileFlag(partner_), '1');
  // A waiting file is announced first; the request follows on a later status.
  In(console_, 52, "/0");
  In(console_, 6, "/0/1|1|CO|1/");
  EXPECT_EQ(FileFlag(partner_), '0');
  In(partner_, 7, "/0");
  EXPECT_EQ(FileFlag(partner_), '2');
}

TEST_F(FileTransferRelayTest, UnknownSessionsAndTheRoomsEndLeaveNothingBehind) {
  const std::string nobody = "0123456789abcdef0123456789abcdef";
  // Each file command sent with an unknown session id answers 404.
  for (int code : {6, 7, 8, 9, 10, 11, 12, 13, 14, 52}) {
    EXPECT_EQ(Call("/" + nobody + "/" + std::to_string(code) + "/0/1|1|CO|1/1").status, 404) << code;
  }
  In(console_, 6, "/0/100|1|CO|100/");
  In(partner_, 7, "/0");
  PostPart(console_, std::string(100, 'a'));
  EXPECT_EQ(rooms_.StoredBytes(), 100u);
  // Code 41 ends the room: its stored bytes are freed, and the partner's session no longer exists.
  In(console_, 41, "/");
  EXPECT_EQ(rooms_.StoredBytes(), 0u);
  EXPECT_EQ(Call("/" + partner_ + "/12/0/1").status, 404);
}

TEST_F(FileTransferRelayTest, APartBeyondTheServersBudgetIsRefusedAndCanBeSentAgain) {
  // A separate registry and service with a budget of 1000 bytes; the announced single part of 2000
  // bytes cannot fit, so its post answers 503 and nothing stays stored.
  RelayLimits small;
  small.maxStoredBytes = 1000;
  RoomRegistry rooms(small, times_);
  RelayService service(rooms, &operators_);
  // This helper ignores the status and only decrypts the body.
  auto text = [&](const std::string& target) {
    return DecryptFromHex(service.Handle({"GET", target, {}, "127.0.0.1"}).body);
  };
  const auto room = SplitText(text("/" + ToHex("A1") + "/1/1/0/0/-1/1"), '|');
  const auto partner = SplitText(text("/0/70/" + ReversedLastDigits(std::stoll(room.at(2))) + "/00/1"), '|');
  text("/" + room[1] + "/6/0/2000|1|CO|2000/1");
  text("/" + partner[1] + "/7/0/1");
  EXPECT_EQ(service.Handle({"POST", "/" + room[1] + "/9/0/1", std::string(2000, 'x'), "127.0.0.1"}).status, 503);
  EXPECT_EQ(rooms.StoredBytes(), 0u);
}

}  // namespace
}  // namespace qep::relay
