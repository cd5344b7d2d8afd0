// Remote-access hosts on the server: the store in a real SQLite file (slow salted hash,
// checks), the live registry with a clock the test moves, and the service's codes 51, 53,
// 71 and 72 with the room grant that a login ties to its address.
#include <gtest/gtest.h>

#include <fstream>

#include "crypto/crypt_rijndael.h"
#include "protocol/remote_access.h"
#include "relay/host_registry.h"
#include "relay/host_store.h"
#include "relay/relay_service.h"
#include "support/codepage.h"
#include "support/memory_stream.h"
#include "support/utilities.h"
#include "test_http_client.h"

namespace qep::relay {
namespace {

// Few iterations: the tests check the scheme, not its cost.
constexpr int kTestIterations = 1000;

class HostStoreTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: dir_ first, so the file path exists, then db_, then
  // store_, which takes db_.
  HostStoreTest() : db_((dir_.Path() / "hosts.db").string()), store_(db_, kTestIterations) {}
  test::TempFolder dir_;
  Database db_;
  HostStore store_;
};

TEST_F(HostStoreTest, PasswordIsKeptAsASaltedPbkdf2HashAndChecked) {
  store_.Add("Büro", "pc1", "geheim");
  store_.Add("Büro", "pc2", "geheim");
  // Reads the hashes straight from the table, ordered by name so that pc1 comes before pc2.
  Statement rows(db_, "SELECT password_hash FROM remote_hosts ORDER BY name");
  ASSERT_TRUE(rows.Step());
  const std::string first = rows.ColumnText(0);
  ASSERT_TRUE(rows.Step());
  const std::string second = rows.ColumnText(0);
  // rfind at position 0 tests a prefix: the scheme name, then the iteration count matching
  // kTestIterations, each followed by '$'.
  EXPECT_EQ(first.rfind("pbkdf2-sha256$1000$", 0), 0u) << first;
  EXPECT_EQ(first.find("geheim"), std::string::npos);
  // Two hosts with the same password get different hashes, so each stored hash has its own salt.
  EXPECT_NE(first, second);  // salted
  EXPECT_TRUE(store_.CheckPassword("Büro", "pc1", "geheim"));
  EXPECT_FALSE(store_.CheckPassword("Büro", "pc1", "Geheim"));
  // An unknown host checks false rather than throwing.
  EXPECT_FALSE(store_.CheckPassword("Büro", "pc3", "geheim"));
  EXPECT_TRUE(store_.SetPassword("Büro", "pc1", "neu"));
  EXPECT_FALSE(store_.CheckPassword("Büro", "pc1", "geheim"));
  EXPECT_TRUE(store_.CheckPassword("Büro", "pc1", "neu"));
  // SetPassword returns false for an unknown host and does not add it.
  EXPECT_FALSE(store_.SetPassword("Büro", "pc9", "neu"));
}

TEST_F(HostStoreTest, UnstorableOrClashingHostsAreRefused) {
  // The first host is stored so that the first case below is a clash.
  store_.Add("SEG", "pc", "pw");
  struct Case {
    const char* segment;
    const char* name;
    const char* password;
  };
  // Each string is one character over its protocol maximum.
  const std::string longName(protocol::kMaxHostPartLength + 1, 'x');
  const std::string longPassword(protocol::kMaxHostPasswordLength + 1, 'p');
  // Cases: a duplicate key, an empty segment or name, '@' in the segment, a backslash or newline
  // in the name, a name or password one over its limit, an empty password, and a name with
  // non-ASCII symbols.
  const Case cases[] = {{"SEG", "pc", "pw"},          {"", "pc2", "pw"},     {"SEG", "", "pw"},
                        {"SE@G", "pc2", "pw"},        {"SEG", "p\\c", "pw"}, {"SEG", "p\nc", "pw"},
                        {"SEG", longName.c_str(), "pw"}, {"SEG", "pc2", ""},  {"SEG", "pc2", longPassword.c_str()},
                        {"SEG", "€uro☃", "pw"}};
  for (const Case& c : cases) {
    EXPECT_THROW(store_.Add(c.segment, c.name, c.password), HostError) << c.segment << "\\" << c.name;
  }
  // After every refusal only the first host remains, so a refused Add stores nothing.
  EXPECT_EQ(store_.List(), (std::vector<HostRecord>{{"SEG", "pc"}}));
  EXPECT_TRUE(store_.Remove("SEG", "pc"));
  // Remove returns whether a row was there; a second removal gives false.
  EXPECT_FALSE(store_.Remove("SEG", "pc"));
  EXPECT_TRUE(store_.List().empty());
}

TEST_F(HostStoreTest, PasswordFileGivesItsFirstLine) {
  const auto file = dir_.Path() / "pw";
  std::ofstream(file) << "geheim\n";
  // Only the first line is returned, without its newline.
  EXPECT_EQ(ReadPasswordFile(file.string()), "geheim");
  std::ofstream(file, std::ios::trunc) << "\n";
  // A file whose first line is empty, or a missing file, throws HostError instead of yielding an
  // empty password.
  EXPECT_THROW(ReadPasswordFile(file.string()), HostError);
  EXPECT_THROW(ReadPasswordFile((dir_.Path() / "missing").string()), HostError);
}

class HostRegistryTest : public ::testing::Test {
 protected:
  // The registry's clock lambda reads this member on every call, so tests advance time by adding
  // to now_.
  HostRegistry::Clock::time_point now_ = HostRegistry::Clock::now();
  // The 31- and 61-second steps in the tests below cross these limits.
  HostTimes times_{std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::seconds(30)};
  // Declared after now_ and times_, so both are initialized before the registry is built.
  HostRegistry registry_{times_, [this] { return now_; }};
};

TEST_F(HostRegistryTest, StateFollowsTheAgentsCallsAndReservations) {
  const std::vector<HostRecord> hosts{{"S", "a"}};
  // A host that never registered reads as state "1" with no time text.
  EXPECT_EQ(registry_.Lines(hosts)[0].State, "1");  // never called
  EXPECT_EQ(registry_.Lines(hosts)[0].TimeText, "");
  // Register returns the agent's token and makes the host ready, state "0".
  const std::string token = registry_.Register("S\\a");
  EXPECT_EQ(registry_.StateOf("S\\a"), "0");
  EXPECT_TRUE(registry_.Reserve("S\\a"));
  EXPECT_FALSE(registry_.Reserve("S\\a"));  // one room at a time
  EXPECT_EQ(registry_.StateOf("S\\a"), "2");
  // The attached console room is handed to the agent on its next Call.
  registry_.AttachRoom("S\\a", "console-id");
  const auto call = registry_.Call(token, false);
  EXPECT_EQ(call.roomToTake, "console-id");
  // RoomTaken stamps the current time, which the list line then shows.
  registry_.RoomTaken("S\\a", true);
  EXPECT_EQ(registry_.Lines(hosts)[0].State, "2");
  EXPECT_EQ(registry_.Lines(hosts)[0].TimeText, HostTimeText(now_));
  // A call with true keeps the host busy; the next call with false ends the session.
  registry_.Call(token, true);
  EXPECT_EQ(registry_.StateOf("S\\a"), "2");
  registry_.Call(token, false);  // the session is over
  EXPECT_EQ(registry_.StateOf("S\\a"), "0");
  const auto lastCall = now_;
  // 31 seconds without a call: the host shows as offline with its last call time and cannot be
  // reserved.
  now_ += std::chrono::seconds(31);
  const auto offline = registry_.Lines(hosts)[0];
  EXPECT_EQ(offline.State, "1");
  EXPECT_EQ(offline.TimeText, HostTimeText(lastCall));
  EXPECT_FALSE(registry_.Reserve("S\\a"));
}

TEST_F(HostRegistryTest, ANewRegistrationReplacesTheOldTokenAndUntakenRoomsAreGivenUp) {
  // Each registration issues a new token, and the old one becomes unknown.
  const std::string old = registry_.Register("S\\a");
  const std::string fresh = registry_.Register("S\\a");
  EXPECT_NE(old, fresh);
  EXPECT_FALSE(registry_.Call(old, false).knownToken);
  EXPECT_TRUE(registry_.Call(fresh, false).knownToken);
  ASSERT_TRUE(registry_.Reserve("S\\a"));  // never attached: the room was not created
  now_ += std::chrono::seconds(31);
  // A reservation never attached to a room is given up once the time passes, so the agent gets no
  // room and the host is ready again.
  EXPECT_FALSE(registry_.Call(fresh, false).roomToTake);
  EXPECT_EQ(registry_.StateOf("S\\a"), "0");
  ASSERT_TRUE(registry_.Reserve("S\\a"));
  // Release frees a reservation at once, without waiting.
  registry_.Release("S\\a");
  EXPECT_EQ(registry_.StateOf("S\\a"), "0");
}

TEST_F(HostRegistryTest, ALoginCountsOnceForItsAddressAndHostWithinTheMinute) {
  // A login is bound to one address and one host key. TakeLogin succeeds once for that exact pair,
  // and a recorded login lapses after 61 seconds.
  registry_.RecordLogin("10.0.0.1", "S\\a");
  EXPECT_FALSE(registry_.TakeLogin("10.0.0.2", "S\\a"));
  EXPECT_FALSE(registry_.TakeLogin("10.0.0.1", "S\\b"));
  EXPECT_TRUE(registry_.TakeLogin("10.0.0.1", "S\\a"));
  EXPECT_FALSE(registry_.TakeLogin("10.0.0.1", "S\\a"));  // spent
  registry_.RecordLogin("10.0.0.1", "S\\a");
  now_ += std::chrono::seconds(61);
  EXPECT_FALSE(registry_.TakeLogin("10.0.0.1", "S\\a"));
}

class RemoteAccessServiceTest : public ::testing::Test {
 protected:
  RemoteAccessServiceTest()
      : db_((dir_.Path() / "relay.db").string()),
        operators_(db_),
        hostStore_(db_, kTestIterations),
        rooms_(limits_, times_),
        service_(rooms_, &operators_) {
    // Hosts are enabled only through SetRemoteHosts; both hosts are stored before any request.
    service_.SetRemoteHosts(&hostStore_, &hosts_);
    hostStore_.Add("Büro", "pc1", "geheim");
    hostStore_.Add("Lager", "srv", "lager");
  }

  RelayResponse Call(const std::string& target, const std::string& from = "10.0.0.1") {
    return service_.Handle({"GET", target, {}, from});
  }
  std::string Text(const std::string& target, const std::string& from = "10.0.0.1") {
    const auto r = Call(target, from);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    return Cp1252ToUtf8(DecryptFromHex(r.body));
  }
  // Keys travel as hex of their code page 1252 bytes, so "Büro" becomes one byte per letter.
  static std::string HexKey(const std::string& key) { return ToHex(Utf8ToCp1252(key)); }
  std::string Login(const std::string& key, const std::string& password, const std::string& from = "10.0.0.1") {
    // Code 53 takes the hex key and the password enciphered as hex.
    return Text("/0/53/0/" + HexKey(key) + "/" + EncryptToHex(Utf8ToCp1252(password)) + "/1", from);
  }
  std::string Register(const std::string& key, const std::string& password) {
    const auto token = protocol::ParseAgentRegistered(
        Text("/0/71/" + HexKey(key) + "/" + EncryptToHex(Utf8ToCp1252(password)) + "/1", "10.9.9.9"));
    return token.value_or("");
  }
  protocol::AgentCallAnswer AgentCall(const std::string& token, const char* state = "0") {
    return protocol::ParseAgentCall(Text("/" + token + "/72/" + state + "/1", "10.9.9.9"));
  }
  std::string RoomFor(const std::string& key, const std::string& from = "10.0.0.1") {
    // The host key stands in the operator's place in a room request.
    return Text("/" + HexKey(key) + "/1/op1/-1/0/-1/1", from);
  }
  std::vector<protocol::RemoteHostLine> List() {
    const auto r = Call("/0/51/1");
    EXPECT_EQ(r.status, 200);
    MemoryStream stream(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(r.body.data()),
                                                      r.body.size()));
    stream.Rewind();
    std::vector<protocol::RemoteHostLine> lines;
    for (const auto& line : protocol::SplitHostListLines(Cp1252ToUtf8(ReadLenString(stream)))) {
      // value() throws on an unparsable line, which fails the test instead of dropping the line.
      lines.push_back(protocol::ParseHostLine(line).value());
    }
    return lines;
  }

  test::TempFolder dir_;
  Database db_;
  OperatorStore operators_;
  HostStore hostStore_;
  HostRegistry hosts_;
  RelayLimits limits_;
  RelayTimes times_;
  RoomRegistry rooms_;
  RelayService service_;
};

TEST_F(RemoteAccessServiceTest, HostListCarriesEveryStoredHostWithItsState) {
  auto lines = List();
  ASSERT_EQ(lines.size(), 2u);
  // Fields are segment, host, time text and state; before any agent registers, the state is "1"
  // and the time is empty.
  EXPECT_EQ(lines[0], (protocol::RemoteHostLine{"Büro", "pc1", "", "1"}));
  EXPECT_EQ(lines[1].Host, "srv");
  ASSERT_FALSE(Register("Büro\\pc1", "geheim").empty());
  EXPECT_EQ(List()[0].State, "0");
}

TEST_F(RemoteAccessServiceTest, LoginAnswersTheProofOnlyForTheRightPassword) {
  EXPECT_EQ(Login("Büro\\pc1", "geheim"), protocol::LoginProof(Utf8ToCp1252("Büro\\pc1")));
  struct Case {
    const char* key;
    const char* password;
  };
  const Case wrong[] = {{"Büro\\pc1", "Geheim"}, {"Büro\\pc1", ""}, {"Büro\\pc9", "geheim"}, {"Lager\\srv", "geheim"}};
  // Wrong password, empty password, unknown host and another host's password all answer "-1".
  for (const Case& c : wrong) EXPECT_EQ(Login(c.key, c.password, "10.0.0.7"), "-1") << c.key << " " << c.password;
  // A key without a backslash, a missing password segment, non-hex text and a 300-character key
  // each give HTTP 400.
  EXPECT_EQ(Call("/0/53/0/" + HexKey("nokey") + "/" + EncryptToHex("x") + "/1").status, 400);
  EXPECT_EQ(Call("/0/53/0/" + HexKey("a\\b")).status, 400);
  EXPECT_EQ(Call("/0/53/0/zz/" + EncryptToHex("x") + "/1").status, 400);
  EXPECT_EQ(Call("/0/53/0/" + std::string(300, 'A') + "/" + EncryptToHex("x") + "/1").status, 400);
}

TEST_F(RemoteAccessServiceTest, WrongPasswordsAreLimitedPerAddressAndHost) {
  // After the limit for one address and host, even the right password answers "-2"; another
  // address or another host still logs in.
  for (std::size_t i = 0; i < RelayService::kMaxFailedLoginsPerMinute; ++i) EXPECT_EQ(Login("Büro\\pc1", "x"), "-1");
  EXPECT_EQ(Login("Büro\\pc1", "geheim"), "-2");  // even the right one, for the rest of the minute
  EXPECT_EQ(Login("Büro\\pc1", "geheim", "10.0.0.2"), protocol::LoginProof(Utf8ToCp1252("Büro\\pc1")));
  EXPECT_EQ(Login("Lager\\srv", "lager"), protocol::LoginProof("Lager\\srv"));
}

TEST_F(RemoteAccessServiceTest, WrongPasswordsForManyHostsAreLimitedPerAddress) {
  // Unknown hosts cost a slow hash as well: an address cannot dodge the limit by naming
  // another host each time.
  for (std::size_t i = 0; i < RelayService::kMaxFailedLoginsPerAddressPerMinute; ++i)
    EXPECT_EQ(Login("Büro\\nr" + std::to_string(i), "x"), "-1") << i;
  EXPECT_EQ(Login("Büro\\pc1", "geheim"), "-2");
  EXPECT_EQ(Login("Büro\\pc1", "geheim", "10.0.0.2"), protocol::LoginProof(Utf8ToCp1252("Büro\\pc1")));
}

TEST_F(RemoteAccessServiceTest, RoomIsGrantedOnlyAfterALoginFromTheSameAddressWhileTheHostIsReady) {
  const std::string token = Register("Büro\\pc1", "geheim");
  ASSERT_FALSE(token.empty());
  // Without a login from this address for this host, the room request gets the no-login text.
  EXPECT_EQ(RoomFor("Büro\\pc1"), protocol::kHostNoLoginText);  // no login
  ASSERT_NE(Login("Büro\\pc1", "geheim", "10.0.0.5"), "-1");
  EXPECT_EQ(RoomFor("Büro\\pc1"), protocol::kHostNoLoginText);  // another address logged in
  ASSERT_NE(Login("Büro\\pc1", "geheim"), "-1");
  EXPECT_EQ(RoomFor("Lager\\srv"), protocol::kHostNoLoginText);  // logged in for another host

  const auto room = protocol::ParseRoomAnswer(RoomFor("Büro\\pc1"));
  ASSERT_TRUE(room);
  // A granted room reserves the host, so the list shows "2".
  EXPECT_EQ(List()[0].State, "2");
  // The room takes no partner by code: only the agent is joined to it.
  const std::string code = std::to_string(room->SessionNumber % 1000000);
  const std::string reversed(code.rbegin(), code.rend());
  EXPECT_NE(Text("/0/70/" + reversed + "/41/1", "10.0.0.66").rfind("0|", 0), 0u);

  // The agent's next call takes the reserved room as the presenting side.
  const auto taken = AgentCall(token);
  ASSERT_EQ(taken.Kind, protocol::AgentCallKind::Room);
  EXPECT_TRUE(taken.Room.Presenting);
  EXPECT_EQ(AgentCall(token, "2").Kind, protocol::AgentCallKind::Nothing);
  // A second console may not take the host while it serves a session.
  ASSERT_NE(Login("Büro\\pc1", "geheim", "10.0.0.5"), "-1");
  // While the host is busy, even a fresh login gets the not-ready text.
  EXPECT_EQ(RoomFor("Büro\\pc1", "10.0.0.5"), protocol::kHostNotReadyText);
  EXPECT_EQ(List()[0].State, "2");
  // The agent reporting state "0" ends the session, and the list shows the host ready again.
  EXPECT_EQ(AgentCall(token, "0").Kind, protocol::AgentCallKind::Nothing);
  EXPECT_EQ(List()[0].State, "0");
  // The login is spent by the grant.
  EXPECT_EQ(RoomFor("Büro\\pc1"), protocol::kHostNoLoginText);
}

TEST_F(RemoteAccessServiceTest, AgentNeedsThePasswordAndAKnownToken) {
  // A wrong password or an unknown host yields no token.
  EXPECT_EQ(Register("Büro\\pc1", "falsch"), "");
  EXPECT_EQ(Register("Büro\\pc9", "geheim"), "");
  EXPECT_EQ(AgentCall("0123456789abcdef").Kind, protocol::AgentCallKind::UnknownToken);
  const std::string token = Register("Büro\\pc1", "geheim");
  // A state digit outside the accepted ones, or missing segments, gives HTTP 400.
  EXPECT_EQ(Call("/" + token + "/72/5/1").status, 400);
  EXPECT_EQ(Call("/" + token + "/72").status, 400);
  EXPECT_EQ(AgentCall(token).Kind, protocol::AgentCallKind::Nothing);
}

}  // namespace
}  // namespace qep::relay
