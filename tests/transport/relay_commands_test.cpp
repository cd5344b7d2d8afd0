// The command set against the real relay server on loopback (a room from request to end,
// with a partner that joins by code), and against a small local endpoint for answers the
// server does not give (commands it does not serve yet, refusals, malformed answers).
#include "transport/relay_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "config/language.h"
#include "crypto/crypt_rijndael.h"
#include "protocol/answers.h"
#include "protocol/relay_url.h"
#include "relay_server.h"
#include "support/codepage.h"
#include "support/errors.h"
#include "support/utilities.h"
#include "support/zlib_codec.h"
#include "transport/transport_texts.h"
#include "transport_fixture.h"

namespace qep {
namespace {

using protocol::RelayUrl;
using test::RecordedRequest;
using test::TestEndpoint;

// The raw answer of one request, for the partner side's own commands.
std::string Raw(const std::string& url, std::uint8_t mode = THTTPKomm::kGetText, MemoryStream* stream = nullptr) {
  // Sends one request as the partner side would, without the wrappers under test. It returns
  // whatever text the request wrote; if nothing was written, the answer stays empty.
  THTTPKomm komm;
  std::string answer;
  komm.Request(false, mode, answer, stream, url);
  return answer;
}

class RelayServerTest : public test::TransportTest {
 protected:
  // One relay server serves the whole suite. "Anna Berger" has the code AB and "Bob Baker" has
  // none. Because the server is shared, rooms and other server state can outlive a single test.
  static void SetUpTestSuite() {
    server_ = std::make_unique<test::RelayServer>(std::vector<std::string>{"Anna Berger@AB", "Bob Baker"});
  }
  static void TearDownTestSuite() { server_.reset(); }

  RelayEndpoint Relay() const { return RelayAt("127.0.0.1", server_->HttpPortText()); }

  // Opens a room under a fixed operator id. operatorText may be either the operator's code or the
  // display name.
  RoomAnswer OpenRoom(bool presenting, const std::string& operatorText = "AB") {
    RoomRequest request;
    request.OperatorText = operatorText;
    request.OperatorId = "1a2b";
    request.Presenting = presenting;
    return RequestSessionRoom(Relay(), request);
  }

  // The partner joins with the console's join code; its own session identifier.
  std::string JoinAsPartner(const RoomAnswer& room) {
    const std::string answer = DecryptFromHex(Raw(RelayUrl(
        "127.0.0.1", server_->HttpPortText(), "0", 70, {ReversedLastDigits(room.SessionNumber), ToHex("Paul")})));
    // The deciphered answer must have four '|'-separated fields, the first being "0". The size
    // check before indexing keeps a short answer from reading past the vector and yields an empty
    // id instead.
    const auto fields = SplitText(answer, '|');
    EXPECT_EQ(fields.size(), 4u) << answer;
    EXPECT_EQ(fields[0], "0");
    return fields.size() > 1 ? fields[1] : std::string();
  }

  static std::unique_ptr<test::RelayServer> server_;
};

// Out-of-class definition of the static member; the pointer stays empty until SetUpTestSuite runs.
std::unique_ptr<test::RelayServer> RelayServerTest::server_;

TEST_F(RelayServerTest, ConnectionTestPassesDirectly) {
  TProxyDef definition;
  definition.ProxyServer = "stale";
  // The record starts with a stale server name. With the flag false, the check must leave a
  // default record. With the flag true, it must build a defined one, and neither call may show a
  // box.
  EXPECT_TRUE(
      CheckConnection("127.0.0.1", server_->HttpPortText(), WindowBounds{0, 0, 800, 600}, false, definition));
  EXPECT_EQ(definition, TProxyDef{});  // nothing stored: no proxy definition built
  EXPECT_TRUE(
      CheckConnection("127.0.0.1", server_->HttpPortText(), WindowBounds{0, 0, 800, 600}, true, definition));
  EXPECT_TRUE(definition.Definiert);
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(RelayServerTest, ProtocolVersionMatches) {
  std::string answer = "x";
  EXPECT_TRUE(CheckProtocolVersion(Relay(), answer));
  // The relay reports its protocol build, and the check passes because it matches the expected
  // build.
  EXPECT_EQ(answer, "47000016");
}

TEST_F(RelayServerTest, OperatorListWithAndWithoutCodes) {
  // Display names only: the code of an operator stays on the server.
  EXPECT_EQ(LoadOperatorList(Relay()), "Anna Berger\r\nBob Baker\r\n");
  // The name the console shows opens a room for an operator with a code, too.
  EXPECT_GT(OpenRoom(false, "Anna Berger").SessionNumber, 0);
}

TEST_F(RelayServerTest, RoomByCodeOrNameAndItsRefusal) {
  const RoomAnswer byCode = OpenRoom(true, "AB");
  // Session ids are 32 characters and session numbers positive. Two rooms opened by code and by
  // name must get different ids.
  EXPECT_EQ(byCode.SessionId.size(), 32u);
  EXPECT_GT(byCode.SessionNumber, 0);
  const RoomAnswer byName = OpenRoom(false, "Bob Baker");
  EXPECT_NE(byName.SessionId, byCode.SessionId);
  try {
    OpenRoom(true, "Zed");
    FAIL() << "an unknown operator opened a room";
  } catch (const RoomRequestError& error) {
    // The refusal carries the server's own text as the exception message.
    EXPECT_STREQ(error.what(), "Unbekannter Operator");
  }
  CloseSessionRoom(Relay(), byCode.SessionId);
  CloseSessionRoom(Relay(), byName.SessionId);
}

TEST_F(RelayServerTest, WholeRoomFromRequestToEnd) {
  const RelayEndpoint relay = Relay();
  const RoomAnswer room = OpenRoom(true);
  // The status answer is 19 characters long. Its first five repeat the start of the session id,
  // and single characters at fixed places report the room's state, as the comments beside them
  // say.
  std::string status = PollStatus(relay, room.SessionId);
  ASSERT_EQ(status.size(), 19u) << status;
  EXPECT_EQ(status.substr(0, 5), room.SessionId.substr(0, 5));
  EXPECT_EQ(status[11], '1');                                   // nobody wants the screen yet
  EXPECT_EQ(status[12], '1');                                   // alive while waiting
  EXPECT_FALSE(RequestDirectionSwitch(relay, room.SessionId));  // no partner yet
  EXPECT_FALSE(QueryPartnerScreen(relay, room.SessionId).Valid);

  const std::string partner = JoinAsPartner(room);
  ASSERT_EQ(partner.size(), 32u);
  status = PollStatus(relay, room.SessionId);
  EXPECT_EQ(status[11], '0');  // the partner views and wants this console's screen

  // The console announces its screen, and the partner side polls until it sees it. The expected
  // strip heights equal height divided by six with the remainder dropped: 1080/6 = 180, 1024/6 =
  // 170.
  AnnouncePresenterScreen(relay, room.SessionId, 1920, 1080);
  const TPartnerScreen mine =
      WaitForPartnerScreen(relay, partner, {std::chrono::milliseconds(100), std::chrono::seconds(5)});
  EXPECT_TRUE(mine.Valid);
  EXPECT_EQ(mine.Width, 1920);
  EXPECT_EQ(mine.StripHeight, 180);

  AnnounceOwnScreen(relay, partner, 1280, 1024);
  const TPartnerScreen theirs = QueryPartnerScreen(relay, room.SessionId);
  EXPECT_TRUE(theirs.Valid);
  EXPECT_EQ(theirs.Width, 1280);
  EXPECT_EQ(theirs.StripHeight, 170);

  // Position 18 of the status follows the last presenter state reported, 0 and then 1.
  ReportPresenterState(relay, room.SessionId, 0);
  EXPECT_EQ(PollStatus(relay, room.SessionId)[18], '0');
  ReportPresenterState(relay, room.SessionId, 1);
  EXPECT_EQ(PollStatus(relay, room.SessionId)[18], '1');

  EXPECT_TRUE(RequestDirectionSwitch(relay, room.SessionId));
  EXPECT_EQ(PollStatus(relay, room.SessionId)[14], '0');  // this console views now

  LeaveSession(relay, partner);
  EXPECT_EQ(PollStatus(relay, room.SessionId)[12], '0');  // the partner has gone
  CloseSessionRoom(relay, room.SessionId);
  // After closing, the status no longer starts with the room's id prefix, and the partner flag
  // stays 0.
  status = PollStatus(relay, room.SessionId);
  EXPECT_NE(status.substr(0, 5), room.SessionId.substr(0, 5));
  EXPECT_EQ(status[12], '0');
}

TEST_F(RelayServerTest, WaitForPartnerScreenPicksUpALateAnnouncementAndGivesUp) {
  const RelayEndpoint relay = Relay();
  const RoomAnswer room = OpenRoom(false);
  const std::string partner = JoinAsPartner(room);
  // With a 600 ms limit and nobody announcing, the first wait must end with PartnerScreenTimeout.
  EXPECT_THROW(WaitForPartnerScreen(relay, room.SessionId,
                                    {std::chrono::milliseconds(100), std::chrono::milliseconds(600)}),
               PartnerScreenTimeout);
  std::thread late([&] {
    // Pacing, not synchronisation: the partner announces its screen only after the
    // console has asked a few times, which is the case under test.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    AnnouncePresenterScreen(relay, partner, 1024, 768);
  });
  // Polls every 100 ms for up to 5 s, so the announcement after 300 ms arrives well within the
  // limit. The strip height follows 768/6 = 128.
  const TPartnerScreen screen =
      WaitForPartnerScreen(relay, room.SessionId, {std::chrono::milliseconds(100), std::chrono::seconds(5)});
  // Joined before the checks, so the thread cannot outlive the relay and partner it captures by
  // reference.
  late.join();
  EXPECT_EQ(screen.Width, 1024);
  EXPECT_EQ(screen.StripHeight, 128);
  CloseSessionRoom(relay, room.SessionId);
}

TEST_F(RelayServerTest, PartnerSnapshotDownload) {
  const RelayEndpoint relay = Relay();
  const RoomAnswer room = OpenRoom(false);
  const std::string partner = JoinAsPartner(room);
  // Before the partner posts anything, the download is empty.
  EXPECT_TRUE(DownloadPartnerSnapshot(relay, room.SessionId).empty());  // none waits

  std::string bitmap = "BM";
  bitmap.append(5000, '\x7f');
  // The partner's upload is built in the reverse order of the download. It is compressed with zlib
  // at its default level (-1), then enciphered, then posted with command 3 under the partner's
  // session id.
  const auto compressed =
      ZlibCompress(std::span(reinterpret_cast<const std::uint8_t*>(bitmap.data()), bitmap.size()), -1);
  const auto body = EncryptStreamCopy(MemoryStream(std::span<const std::uint8_t>(compressed)));
  Raw(RelayUrl("127.0.0.1", server_->HttpPortText(), partner, 3), THTTPKomm::kPostStream, body.get());
  EXPECT_EQ(PollStatus(relay, room.SessionId)[7], '0');  // a snapshot waits

  test::RecordingLabel label;
  const auto downloaded = DownloadPartnerSnapshot(relay, room.SessionId, &label);
  // The download must decipher and inflate back to exactly the same bytes and report "online..."
  // on the label.
  EXPECT_EQ(std::string(downloaded.begin(), downloaded.end()), bitmap);
  EXPECT_EQ(label.Last(), "online...");
  CloseSessionRoom(relay, room.SessionId);
}

TEST_F(RelayServerTest, CommandsTheServerDoesNotServeGiveTheirEmptyResults) {
  const RelayEndpoint relay = Relay();
  const RoomAnswer room = OpenRoom(true);
  // Each command this server does not serve gives its empty or false result, and the two without a
  // result must return without throwing.
  EXPECT_EQ(LoadRemoteHostList(relay), "");
  EXPECT_FALSE(CheckRemoteLogin(relay, "ab", "geheim"));
  EXPECT_EQ(QueryParticipantName(relay, room.SessionId), "");  // nobody has joined the room
  EXPECT_FALSE(AnnounceDirectPort(relay, room.SessionId, 5500, room.SessionNumber));
  SendConferenceSetup(relay, room.SessionId, "Runde", 3, "code");
  RequestHostFileTransfer(relay, room.SessionId);
  CloseSessionRoom(relay, room.SessionId);
}

TEST_F(RelayServerTest, DeadServerGivesEmptyResults) {
  // FreePort gives a port with nothing listening, so every command below meets a refused
  // connection.
  const RelayEndpoint relay = RelayAt("127.0.0.1", std::to_string(test::FreePort()));
  std::string answer = "x";
  EXPECT_FALSE(CheckProtocolVersion(relay, answer));
  EXPECT_EQ(answer, "");
  EXPECT_EQ(LoadOperatorList(relay), "");
  EXPECT_EQ(PollStatus(relay, "abc"), "");
  EXPECT_FALSE(QueryPartnerScreen(relay, "abc").Valid);
  EXPECT_FALSE(RequestDirectionSwitch(relay, "abc"));
  EXPECT_FALSE(AnnounceDirectPort(relay, "abc", 1, -1));
  EXPECT_EQ(QueryParticipantName(relay, "abc"), "");
  EXPECT_TRUE(DownloadPartnerSnapshot(relay, "abc").empty());
  // Of all the commands, only the room request reports the failure by throwing.
  EXPECT_THROW(RequestSessionRoom(relay, RoomRequest{"AB", "1", false, true, ""}), RoomRequestError);
}

// --- answers from a local endpoint -----------------------------------------------------

// Answers each command code with what the test put into the table; 404 otherwise.
class ScriptedRelay {
 public:
  // The handler serves each request from the table filled by Answer and stays valid for the
  // endpoint's life, since it captures this.
  ScriptedRelay()
      : endpoint_([this](const RecordedRequest& request) {
          // The target "/sid/66/5500/..." splits into "", "sid", "66", ..., because the leading
          // slash gives an empty first piece. The command code is therefore piece 2, here "66".
          const auto parts = SplitText(request.target, '/');
          const std::string code = parts.size() > 2 ? parts[2] : "";
          // The reply table is shared between this handler and Answer, so both take the same lock.
          std::lock_guard lock(mutex_);
          auto it = replies_.find(code);
          if (it == replies_.end() || it->second.empty()) return test::Reply(404, "");
          test::EndpointReply reply = it->second.front();
          // The front reply is removed only while others follow it, so the last reply answers
          // every later request for that code.
          if (it->second.size() > 1) it->second.erase(it->second.begin());
          return reply;
        }) {}

  // The replies for the code in order; the last one repeats.
  void Answer(int code, std::vector<test::EndpointReply> replies) {
    std::lock_guard lock(mutex_);
    replies_[std::to_string(code)] = std::move(replies);
  }
  // Enciphers plain with EncryptToHex and serves it with status 200 for every request carrying
  // that code.
  void AnswerText(int code, const std::string& plain) { Answer(code, {test::Reply(200, EncryptToHex(plain))}); }

  RelayEndpoint Relay() const { return RelayAt("127.0.0.1", endpoint_.PortText()); }
  std::vector<RecordedRequest> Requests() const { return endpoint_.Requests(); }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<test::EndpointReply>> replies_;
  // Declared last, so it is constructed after the mutex and map its handler uses and destroyed
  // before them.
  TestEndpoint endpoint_;
};

class RelayAnswerTest : public test::TransportTest {
 protected:
  ScriptedRelay relay_;
};

TEST_F(RelayAnswerTest, ProtocolVersionOfAnotherServer) {
  // An answer with another build fails the check, but the build text is still handed back.
  relay_.AnswerText(31, "47000015");
  std::string answer;
  EXPECT_FALSE(CheckProtocolVersion(relay_.Relay(), answer));
  EXPECT_EQ(answer, "47000015");
}

TEST_F(RelayAnswerTest, RoomAnswerAndItsUrl) {
  // "0|abc|42" splits into status 0, session id "abc" and session number 42.
  relay_.AnswerText(1, "0|abc|42");
  RoomRequest request{"Anna Berger", "4e20", true, false, "confsid"};
  const RoomAnswer room = RequestSessionRoom(relay_.Relay(), request);
  EXPECT_EQ(room.SessionId, "abc");
  EXPECT_EQ(room.SessionNumber, 42);
  const std::string target = relay_.Requests().at(0).target;
  // The target begins with the operator text as hex, then the operator id, and one segment each
  // for the two flags and the conference id. The second request shows an empty conference id sent
  // as -1.
  EXPECT_EQ(target.rfind("/" + ToHex("Anna Berger") + "/1/4e20/0/0/confsid/", 0), 0u) << target;

  request = RoomRequest{"Bob", "1", false, true, ""};
  RequestSessionRoom(relay_.Relay(), request);
  const std::string second = relay_.Requests().at(1).target;
  EXPECT_EQ(second.rfind("/426f62/1/1/-1/-1/-1/", 0), 0u) << second;
}

TEST_F(RelayAnswerTest, RoomRefusalsCarryTheAnswer) {
  for (const std::string answer :
       {"1|abc|42", "0abc", "Unbekannter Befehl", "0|", "0|abc", "0|abc|x", "0|a b|42", "0||42", "0|abc|-3"}) {
    relay_.AnswerText(1, answer);
    try {
      RequestSessionRoom(relay_.Relay(), RoomRequest{"AB", "1", false, true, ""});
      ADD_FAILURE() << "accepted " << answer;
    } catch (const RoomRequestError& error) {
      EXPECT_EQ(error.what(), answer);
    }
  }
  // An answer that is not hex already fails while deciphering, so it raises ConversionError and
  // not a refusal.
  relay_.Answer(1, {test::Reply(200, "zz-not-hex")});
  EXPECT_THROW(RequestSessionRoom(relay_.Relay(), RoomRequest{"AB", "1", false, true, ""}), ConversionError);
  // A 5000-character refusal is cut to 500 characters in the error text.
  relay_.AnswerText(1, std::string(5000, 'x'));
  try {
    RequestSessionRoom(relay_.Relay(), RoomRequest{"AB", "1", false, true, ""});
  } catch (const RoomRequestError& error) {
    EXPECT_EQ(std::string(error.what()).size(), 500u);
  }
}

// One row of the partner-screen table: a case name for output, the plain answer to serve, and the
// expected result.
struct ScreenCase {
  const char* name;
  const char* answer;
  bool valid;
  int width;
  int stripHeight;
};

// Lets googletest print a case by its name instead of dumping the struct bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class PartnerScreenAnswerTest : public RelayAnswerTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(PartnerScreenAnswerTest, QueryPartnerScreen) {
  relay_.AnswerText(34, GetParam().answer);
  const TPartnerScreen screen = QueryPartnerScreen(relay_.Relay(), "sid");
  EXPECT_EQ(screen.Valid, GetParam().valid);
  if (screen.Valid) {
    EXPECT_EQ(screen.Width, GetParam().width);
    EXPECT_EQ(screen.StripHeight, GetParam().stripHeight);
  }
}

// A screen counts only with status 0 and two numeric fields in range. A height of 5 is still
// valid, but 5/6 leaves a strip height of 0. The last argument names each generated test after its
// case.
INSTANTIATE_TEST_SUITE_P(Answers, PartnerScreenAnswerTest,
                         ::testing::Values(ScreenCase{"normal", "0|1280|1024", true, 1280, 170},
                                           ScreenCase{"flatScreen", "0|1280|5", true, 1280, 0},
                                           ScreenCase{"notAnnounced", "-1", false, 0, 0},
                                           ScreenCase{"missingField", "0|1280", false, 0, 0},
                                           ScreenCase{"negative", "0|-5|100", false, 0, 0},
                                           ScreenCase{"huge", "0|99999999|100", false, 0, 0},
                                           ScreenCase{"notANumber", "0|abc|600", false, 0, 0},
                                           ScreenCase{"empty", "", false, 0, 0}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(RelayAnswerTest, PartnerScreenNonHexRaises) {
  // Answers to commands 34 and 32 that are not hex raise ConversionError instead of giving an
  // empty result.
  relay_.Answer(34, {test::Reply(200, "<html>")});
  EXPECT_THROW(QueryPartnerScreen(relay_.Relay(), "sid"), ConversionError);
  relay_.Answer(32, {test::Reply(200, "status?")});
  EXPECT_THROW(PollStatus(relay_.Relay(), "sid"), ConversionError);
}

TEST_F(RelayAnswerTest, WaitForPartnerScreenKeepsAskingWhileNothingIsKnown) {
  // The replies are served in order: "0|0", a 500 failure, the unreadable "x", a zero height in
  // "1280|0", and finally "1280|1024". The first four count as nothing known and polling goes on,
  // which makes five requests.
  relay_.Answer(39,
                {test::Reply(200, EncryptToHex("0|0")), test::Reply(500, ""), test::Reply(200, EncryptToHex("x")),
                 test::Reply(200, EncryptToHex("1280|0")), test::Reply(200, EncryptToHex("1280|1024"))});
  const TPartnerScreen screen =
      WaitForPartnerScreen(relay_.Relay(), "sid", {std::chrono::milliseconds(20), std::chrono::seconds(10)});
  EXPECT_TRUE(screen.Valid);
  EXPECT_EQ(screen.Width, 1280);
  EXPECT_EQ(screen.StripHeight, 170);
  EXPECT_EQ(relay_.Requests().size(), 5u);
}

TEST_F(RelayAnswerTest, WaitForPartnerScreenIsBounded) {
  // The answer is always "0|0", so the wait runs to its 400 ms limit in 50 ms steps and throws.
  // The 2 s bound catches a wait that ignores its limit.
  relay_.AnswerText(39, "0|0");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(
      WaitForPartnerScreen(relay_.Relay(), "sid", {std::chrono::milliseconds(50), std::chrono::milliseconds(400)}),
      PartnerScreenTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Without arguments, the wait polls once a second for up to two minutes.
  EXPECT_EQ(PartnerScreenWait{}.limit, std::chrono::minutes(2));
  EXPECT_EQ(PartnerScreenWait{}.interval, std::chrono::seconds(1));
}

TEST_F(RelayAnswerTest, DirectPortComparesNumbers) {
  // The answer is compared as a number, so "0042" matches the session number 42.
  relay_.AnswerText(66, "0042");
  EXPECT_TRUE(AnnounceDirectPort(relay_.Relay(), "sid", 5500, 42));
  EXPECT_NE(relay_.Requests().at(0).target.find("/sid/66/5500/"), std::string::npos);
  relay_.AnswerText(66, "-1");
  EXPECT_FALSE(AnnounceDirectPort(relay_.Relay(), "sid", 5500, 42));
  // Even an answer of -1 with a session number of -1 does not count as a match.
  EXPECT_FALSE(AnnounceDirectPort(relay_.Relay(), "sid", 5500, -1));
  relay_.AnswerText(66, "zweiundvierzig");
  EXPECT_FALSE(AnnounceDirectPort(relay_.Relay(), "sid", 5500, 42));
}

TEST_F(RelayAnswerTest, RemoteLogin) {
  // The password travels in the path enciphered with EncryptToHex. Of the two answers, only the
  // first is accepted, and an empty answer is not.
  relay_.AnswerText(53, "6261");
  EXPECT_TRUE(CheckRemoteLogin(relay_.Relay(), "ab", "pw"));
  const std::string target = relay_.Requests().at(0).target;
  EXPECT_EQ(target.rfind("/0/53/0/6162/" + EncryptToHex("pw") + "/", 0), 0u) << target;
  relay_.AnswerText(53, "6162");
  EXPECT_FALSE(CheckRemoteLogin(relay_.Relay(), "ab", "pw"));
  relay_.AnswerText(53, "");
  EXPECT_FALSE(CheckRemoteLogin(relay_.Relay(), "", "pw"));
}

TEST_F(RelayAnswerTest, LengthPrefixedLists) {
  MemoryStream list;
  // WriteLenString builds the same length-prefixed form the list command answers with.
  WriteLenString("host1\r\nhost2", list);
  relay_.Answer(51, {test::Reply(200, list.ToString())});
  EXPECT_EQ(LoadRemoteHostList(relay_.Relay()), "host1\r\nhost2");
  // Answers too short for the length they announce give an empty list instead of a partial read.
  relay_.Answer(51, {test::Reply(200, "\x05\x00")});
  EXPECT_EQ(LoadRemoteHostList(relay_.Relay()), "");
  relay_.Answer(51, {test::Reply(200, std::string("\xff\xff\xff\x7f"
                                                  "abc",
                                                  7))});
  EXPECT_EQ(LoadRemoteHostList(relay_.Relay()), "");

  MemoryStream operators;
  // The operator list arrives as code page 1252 text, enciphered as hex, inside a length-prefixed
  // string, and comes back as UTF-8.
  WriteLenString(EncryptToHex(Utf8ToCp1252("Jürgen@J1\r\nAnna\r\n")), operators);
  relay_.Answer(63, {test::Reply(200, operators.ToString())});
  EXPECT_EQ(LoadOperatorList(relay_.Relay()), "Jürgen@J1\r\nAnna\r\n");
  MemoryStream notHex;
  WriteLenString("no hex here", notHex);
  relay_.Answer(63, {test::Reply(200, notHex.ToString())});
  EXPECT_THROW(LoadOperatorList(relay_.Relay()), ConversionError);
}

TEST_F(RelayAnswerTest, ConferenceSetupRecordIsPostedEnciphered) {
  relay_.AnswerText(56, "0");
  // A 60-character name is cut to 50 in the record, and the access code's Ä is written in code
  // page 1252.
  const std::string longName(60, 'K');
  SendConferenceSetup(relay_.Relay(), "sid", longName, 7, "Zugang-Ä");
  const RecordedRequest request = relay_.Requests().at(0);
  EXPECT_EQ(request.method, "POST");
  const auto plain = DecryptStreamCopy(MemoryStream(request.body));
  // What the server reads of it: the name cut to 50 characters, texts in code page 1252.
  const auto setup = protocol::ParseConferenceSetupRecord(plain->View());
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->Name, std::string(50, 'K'));
  EXPECT_EQ(setup->Participants, 7);
  EXPECT_EQ(setup->AccessCode, "Zugang-\xc4");
}

TEST_F(RelayAnswerTest, ParticipantName) {
  // The name is converted from code page 1252 to UTF-8 on the way back.
  relay_.AnswerText(60, Utf8ToCp1252("Gästin"));
  EXPECT_EQ(QueryParticipantName(relay_.Relay(), "sid"), "Gästin");
}

TEST_F(RelayAnswerTest, SnapshotThatIsDamagedRaises) {
  // A body that does not decipher and inflate into a snapshot raises FormatError.
  relay_.Answer(4, {test::Reply(200, "not a snapshot")});
  EXPECT_THROW(DownloadPartnerSnapshot(relay_.Relay(), "sid"), FormatError);
}

TEST_F(RelayAnswerTest, InSessionUrls) {
  const RelayEndpoint relay = relay_.Relay();
  // Only the poll needs a real answer. The other commands meet 404 and must still return, so every
  // request is recorded.
  relay_.AnswerText(32, "abcde|1|1|01|1|1|1|1");
  PollStatus(relay, "sid");
  AnnounceOwnScreen(relay, "sid", 1280, 1024);
  ReportPresenterState(relay, "sid", 0);
  AnnouncePresenterScreen(relay, "sid", 800, 600);
  RequestHostFileTransfer(relay, "sid");
  LeaveSession(relay, "sid");
  CloseSessionRoom(relay, "sid");
  // The prefixes follow the call order above, and each must be followed by a nonempty piece of
  // digits only.
  const std::vector<std::string> prefixes = {"/sid/32/CO//",     "/sid/33/1280/1024/0/", "/sid/36/0/",
                                             "/sid/38/800/600/", "/sid/52/0/",           "/sid/5/",
                                             "/sid/41/"};
  const auto requests = relay_.Requests();
  ASSERT_EQ(requests.size(), prefixes.size());
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    const std::string& target = requests[i].target;
    EXPECT_EQ(target.rfind(prefixes[i], 0), 0u) << target;
    const std::string rest = target.substr(prefixes[i].size());
    EXPECT_FALSE(rest.empty());
    EXPECT_EQ(rest.find_first_not_of("0123456789"), std::string::npos) << target;
  }
}

TEST_F(RelayAnswerTest, DisplayFunctions) {
  test::RecordingLabel label;
  // ShowVersion puts the same version text into the caption and the hint and turns the hint on.
  ShowVersion(label);
  EXPECT_EQ(label.Last(), "V4.70 Build:47000016");
  EXPECT_EQ(label.hint, "V4.70 Build:47000016");
  EXPECT_TRUE(label.showHint);

  // Without a translation store, the box uses the German text with a warning icon.
  ShowOutdatedModule();
  auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].caption, "Veraltetes Modul");
  EXPECT_EQ(calls[0].text.rfind("Hinweis!\r\n\r\nDieses QEP Modul verwendet eine veraltete Protokollversion.", 0),
            0u);
  EXPECT_EQ(calls[0].icon, MessageBoxIcon::Warning);

  // With the translation store in English.
  TLanguage& store = CreateLanguageStore();
  // The store is freed right after use, so later tests again get the German texts.
  FillLanguageStore(store);
  store.SetLanguage("EN");
  ShowOutdatedModule();
  FreeLanguageStore();
  calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].caption, "Deprecated Module");
  EXPECT_EQ(calls[1].text.rfind("Information!\r\n\r\nThis QEP module is using a deprecated protocol version.", 0),
            0u);
}

TEST(FormatText, ArgumentsAreNeverTemplates) {
  // A %s inside an argument is copied as it stands, and a placeholder without an argument becomes
  // empty.
  EXPECT_EQ(FormatText("Versuch Nr.%s [%s]", {"1", "100%s sicher"}), "Versuch Nr.1 [100%s sicher]");
  EXPECT_EQ(FormatText("%s und %s", {"a"}), "a und ");
}

}  // namespace
}  // namespace qep
