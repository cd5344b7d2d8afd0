// The operator services on the relay: reading and setting an operator's PIN (15, 16) with
// their request budget and the administrator-only mode, and the session protocol (17, 18)
// stored per session with every length checked.
#include <gtest/gtest.h>

#include "crypto/crypt_rijndael.h"
#include "protocol/answers.h"
#include "protocol/operator_services.h"
#include "relay/relay_service.h"
#include "support/codepage.h"
#include "support/utilities.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

// Runs the relay service in process over a SQLite file in a fresh temp folder. Every request
// passes through Call into RelayService::Handle.
class OperatorServicesTest : public ::testing::Test {
 protected:
  explicit OperatorServicesTest(RelayLimits limits = {})
      : limits_(limits),
        db_((dir_.Path() / "relay.db").string()),
        operators_(db_),
        protocols_(db_),
        rooms_(limits_, times_),
        service_(rooms_, &operators_, limits_) {
    // Without this store, session-protocol saves answer -2; see SessionProtocolWithoutStoreTest.
    service_.SetSessionProtocols(&protocols_);
    // Anna has code A1 and PIN 4711. Jörg has neither and has a name outside ASCII, which tests
    // the code-page path.
    operators_.Add("Anna", std::string_view("A1"), std::string_view("4711"));
    operators_.Add("Jörg", std::nullopt, std::nullopt);
  }

  // The remote address is part of the request; the PIN budget is counted per address.
  RelayResponse Call(const std::string& target, std::string body = {}, std::string method = "GET",
                     std::string remote = "192.0.2.1") {
    return service_.Handle({std::move(method), target, std::move(body), std::move(remote)});
  }
  std::string Answer(const std::string& target, const std::string& remote = "192.0.2.1") {
    const RelayResponse r = Call(target, {}, "GET", remote);
    EXPECT_EQ(r.status, 200) << r.body;
    return DecryptFromHex(r.body);
  }
  // Operator names travel as code page 1252 bytes in hex.
  static std::string Hex(std::string_view utf8) { return ToHex(Utf8ToCp1252(utf8)); }
  // The trailing "/123" is a required last segment. Without it, a PIN change is refused with 400
  // (see the "no PIN segment" case).
  static std::string ReadPin(std::string_view op) { return "/" + Hex(op) + "/15/123"; }
  static std::string SetPin(std::string_view op, std::string_view pin) {
    return "/" + Hex(op) + "/16/" + EncryptToHex(Utf8ToCp1252(pin)) + "/123";
  }
  // Opens a room as operator A1 with PIN 4711 and returns its session id, or an empty string if
  // the answer does not parse.
  std::string OpenRoom() {
    const std::string answer = Answer("/" + Hex("A1") + "/1/4711/0/0/-1/1");
    const auto ticket = protocol::ParseRoomAnswer(answer);
    EXPECT_TRUE(ticket) << answer;
    return ticket ? ticket->SessionId : std::string();
  }

  // Members are built in this order regardless of the initializer list. dir_ must come before db_,
  // whose path it supplies, and limits_ must come before rooms_ and service_.
  test::TempFolder dir_;
  RelayLimits limits_;
  RelayTimes times_;
  Database db_;
  OperatorStore operators_;
  SessionProtocolStore protocols_;
  RoomRegistry rooms_;
  RelayService service_;
};

// An operator without a PIN and an unknown operator both answer "-1", so the answer does not show
// whether a name exists.
TEST_F(OperatorServicesTest, PinIsReadByNameOrCodeAndMinusOneMeansNone) {
  EXPECT_EQ(Answer(ReadPin("Anna")), "4711");
  EXPECT_EQ(Answer(ReadPin("A1")), "4711");
  EXPECT_EQ(Answer(ReadPin("Jörg")), "-1");
  EXPECT_EQ(Answer(ReadPin("Nobody")), "-1");
}

TEST_F(OperatorServicesTest, PinIsSetChangedAndRemovedOverTheNetwork) {
  // "0" is the success answer of command 16.
  EXPECT_EQ(Answer(SetPin("Jörg", "ÄÖ12")), "0");
  EXPECT_EQ(Answer(ReadPin("Jörg")), Utf8ToCp1252("ÄÖ12"));  // the answer is code page 1252
  EXPECT_TRUE(operators_.CheckPin("Jörg", "ÄÖ12"));
  EXPECT_EQ(Answer(SetPin("A1", "")), "0");  // an empty PIN removes it
  EXPECT_EQ(Answer(ReadPin("Anna")), "-1");
  // List()[0] is Anna here, whose PIN the empty change removed.
  EXPECT_FALSE(operators_.List()[0].hasPin);
}

TEST_F(OperatorServicesTest, UnusablePinRequestsAreRefused) {
  struct Case {
    const char* what;
    std::string target;
    int status;
    std::string answer;  // deciphered, for status 200
  };
  // Answer codes seen here: -5 for an unknown operator and -4 for a PIN the server will not store.
  // Targets that do not parse get status 400 with no ciphered answer.
  const Case cases[] = {
      {"unknown operator", SetPin("Nobody", "1"), 200, "-5"},
      {"PIN with a control character", SetPin("Anna", "12\r\n"), 200, "-4"},
      {"PIN too long", SetPin("Anna", std::string(65, '7')), 200, "-4"},
      {"no PIN segment before the suffix", "/" + Hex("Anna") + "/16/" + EncryptToHex("99"), 400, ""},
      {"operator not hex", "/zz/15/1", 400, ""},
      {"operator too long", "/" + std::string(400, 'A') + "/15/1", 400, ""},
      {"PIN not hex", "/" + Hex("Anna") + "/16/xyz1/1", 400, ""},
  };
  for (const Case& c : cases) {
    const RelayResponse r = Call(c.target, {}, "GET", std::string("198.51.100.") + std::to_string(&c - cases));
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(DecryptFromHex(r.body), c.answer) << c.what;
    }
  }
  EXPECT_TRUE(operators_.CheckPin("Anna", "4711"));  // nothing of it changed the PIN
}

TEST_F(OperatorServicesTest, EachAddressHasABudgetPerOperatorAndMinute) {
  // Uses up exactly the configured number of reads for Anna from the default address.
  for (std::size_t i = 0; i < limits_.maxPinRequestsPerMinute; ++i)
    EXPECT_EQ(Answer(ReadPin("Anna")), "4711") << i;
  // The budget is used up: neither the PIN nor a change comes through from there ...
  EXPECT_EQ(Answer(ReadPin("Anna")), std::string(protocol::kPinReadRefused));
  // A change from an exhausted address answers -2 and leaves the PIN as it was.
  EXPECT_EQ(Answer(SetPin("Anna", "1")), "-2");
  EXPECT_TRUE(operators_.CheckPin("Anna", "4711"));
  // ... while another operator and another address are served.
  EXPECT_EQ(Answer(ReadPin("Jörg")), "-1");
  EXPECT_EQ(Answer(ReadPin("Anna"), "203.0.113.9"), "4711");
}

// Same fixture, but with network PIN changes limited to the administrator.
class AdminOnlyTest : public OperatorServicesTest {
 protected:
  static RelayLimits AdminOnly() {
    RelayLimits limits;
    limits.pinChangesAdminOnly = true;
    return limits;
  }
  AdminOnlyTest() : OperatorServicesTest(AdminOnly()) {}
};

TEST_F(AdminOnlyTest, ChangesOverTheNetworkAreRefusedAndReadsStillWork) {
  // Both setting and removing answer -3, while a read still answers.
  EXPECT_EQ(Answer(SetPin("Anna", "1")), "-3");
  EXPECT_EQ(Answer(SetPin("Anna", "")), "-3");
  EXPECT_EQ(Answer(ReadPin("Anna")), "4711");
  EXPECT_TRUE(operators_.SetPin("Anna", std::string_view("5555")));  // the administrator's way
  EXPECT_EQ(Answer(ReadPin("Anna")), "5555");
}

// Clearing pin_cipher leaves only the stored digest, as after a migration. The read must not
// answer "-1", which would mean no PIN. PINs with line breaks are refused over the network (-4
// above), so an answer containing '\n' cannot equal a PIN a client can send.
TEST_F(OperatorServicesTest, PinStoredBeforeItsReadableFormMatchesNoTypedText) {
  db_.Execute("UPDATE operators SET pin_cipher = NULL WHERE name = 'Anna'");
  const std::string answer = Answer(ReadPin("Anna"));
  EXPECT_NE(answer, "-1");  // the PIN still protects the operator
  EXPECT_NE(answer.find('\n'), std::string::npos);
}

TEST_F(OperatorServicesTest, SessionProtocolIsSavedAndLoadedPerSession) {
  const std::string id = OpenRoom();
  const std::string other = OpenRoom();
  // Saves with command 17. The body wraps the hex cipher of the code page 1252 text.
  const auto save = [&](const std::string& session, std::string_view text) {
    return Call("/" + session + "/17/1", protocol::BuildSessionProtocolBody(EncryptToHex(Utf8ToCp1252(text))),
                "POST");
  };
  // Loads with command 18. A body that does not parse gives "?", which differs from the empty text
  // of a session with no protocol.
  const auto load = [&](const std::string& session) {
    const RelayResponse r = Call("/" + session + "/18/1");
    EXPECT_EQ(r.status, 200);
    const auto cipher = protocol::ParseSessionProtocolBody(r.body);
    EXPECT_TRUE(cipher);
    return cipher ? Cp1252ToUtf8(DecryptFromHex(*cipher)) : std::string("?");
  };
  EXPECT_EQ(load(id), "");
  RelayResponse saved = save(id, "Herr Müller|Drucker\r\nläuft wieder");
  ASSERT_EQ(saved.status, 200);
  EXPECT_EQ(DecryptFromHex(saved.body), "0");
  EXPECT_EQ(load(id), "Herr Müller|Drucker\r\nläuft wieder");
  // Protocols are kept per session id; the second room is untouched.
  EXPECT_EQ(load(other), "");
  // A shorter save replaces the whole stored text.
  save(id, "Herr Müller|");
  EXPECT_EQ(load(id), "Herr Müller|");
}

TEST_F(OperatorServicesTest, SessionProtocolRequestsThatDoNotHoldAreRefused) {
  const std::string id = OpenRoom();
  // One character over the limit.
  const std::string text(protocol::kMaxSessionProtocolText + 1, 'x');
  struct Case {
    const char* what;
    std::string target;
    std::string body;
    std::string method;
    int status;
  };
  // As the cases show, the body is a 4-byte little-endian length and then the text. 09 00 00 00
  // asks for 9 characters but only 4 follow. F0 FF FF FF is -16 as a signed 32-bit value.
  const Case cases[] = {
      {"unknown session saves", "/nosuchsession/17/1", protocol::BuildSessionProtocolBody("00"), "POST", 404},
      {"unknown session loads", "/nosuchsession/18/1", "", "GET", 404},
      {"no length", "/" + id + "/17/1", "AB", "POST", 400},
      {"length beyond the text", "/" + id + "/17/1", std::string("\x09\0\0\0", 4) + "ABCD", "POST", 400},
      {"negative length", "/" + id + "/17/1", std::string("\xF0\xFF\xFF\xFF", 4) + "ABCD", "POST", 400},
      {"not hex", "/" + id + "/17/1", protocol::BuildSessionProtocolBody("zz"), "POST", 400},
      {"too long", "/" + id + "/17/1", protocol::BuildSessionProtocolBody(EncryptToHex(text)), "POST", 400},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.target, c.body, c.method).status, c.status) << c.what;
}

// Without SetSessionProtocols, a save to an existing session answers -2 rather than failing the
// request.
TEST(SessionProtocolWithoutStoreTest, SavingSaysTheServerIsNotSetUp) {
  test::TempFolder dir;
  RelayLimits limits;
  RelayTimes times;
  Database db((dir.Path() / "relay.db").string());
  OperatorStore operators(db);
  operators.Add("Anna", std::nullopt, std::nullopt);
  RoomRegistry rooms(limits, times);
  RelayService service(rooms, &operators, limits);
  const auto room = protocol::ParseRoomAnswer(DecryptFromHex(
      service.Handle(RelayRequest{"GET", "/" + ToHex("Anna") + "/1/4711/0/0/-1/1", "", "192.0.2.1"}).body));
  ASSERT_TRUE(room);
  const RelayResponse r =
      service.Handle(RelayRequest{"POST", "/" + room->SessionId + "/17/1",
                                  protocol::BuildSessionProtocolBody(EncryptToHex("a|b")), "192.0.2.1"});
  EXPECT_EQ(DecryptFromHex(r.body), "-2");
}

}  // namespace
}  // namespace qep::relay

namespace qep::relay {
namespace {

// A file is built as a schema 1 server left it: pin_cipher and session_notes are dropped and
// user_version is 1. Reopening must upgrade it to 2. The old PIN still checks but is unreadable, a
// new PIN is readable again, and session protocols can be stored.
TEST(SchemaMigrationTest, FileOfSchemaOneGainsThePinFormAndTheProtocolTable) {
  test::TempFolder dir;
  const std::string path = (dir.Path() / "old.db").string();
  {
    Database db(path);
    OperatorStore(db).Add("Anna", std::nullopt, std::string_view("4711"));
    // What a server of schema 1 left behind.
    db.Execute("ALTER TABLE operators DROP COLUMN pin_cipher; DROP TABLE session_notes; PRAGMA user_version = 1");
  }
  // This second open of the same file is the step that runs the upgrade.
  Database db(path);
  EXPECT_EQ(db.SchemaVersion(), 2);
  OperatorStore operators(db);
  const PinState old = operators.ReadPin("Anna");
  EXPECT_TRUE(old.hasPin);
  EXPECT_TRUE(old.unreadable);
  EXPECT_TRUE(operators.CheckPin("Anna", "4711"));
  ASSERT_TRUE(operators.SetPin("Anna", std::string_view("4712")));
  EXPECT_EQ(operators.ReadPin("Anna").pin, "4712");
  SessionProtocolStore protocols(db);
  protocols.Save("abc", "x|y");
  EXPECT_EQ(protocols.Load("abc"), "x|y");
}

}  // namespace
}  // namespace qep::relay
