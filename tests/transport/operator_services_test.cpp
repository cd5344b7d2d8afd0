// The operator services against the real relay server: the operator's PIN read, set and
// removed by name or code, the server's budget for PIN requests and its administrator-only
// mode, and the session protocol saved and loaded for a room.
#include <gtest/gtest.h>

#include "protocol/operator_services.h"
#include "relay_server.h"
#include "support/errors.h"
#include "transport/relay_commands.h"
#include "transport_fixture.h"

namespace qep {
namespace {

class OperatorServicesTest : public test::TransportTest {
 protected:
  void Start(std::vector<std::string> arguments = {}) {
    test::RelayOptions options;
    options.arguments = std::move(arguments);
    options.logLevel = "info";  // the PIN changes are logged
    server_ =
        std::make_unique<test::RelayServer>(std::vector<std::string>{"Anna Berger@AB", "Bob Baker"}, options);
  }
  RelayEndpoint Relay() const { return RelayAt("127.0.0.1", server_->HttpPortText()); }

  std::unique_ptr<test::RelayServer> server_;
};

TEST_F(OperatorServicesTest, PinIsSetReadByNameOrCodeAndRemoved) {
  Start();
  EXPECT_EQ(ReadOperatorPin(Relay(), "Anna Berger"), "-1");
  EXPECT_EQ(SetOperatorPin(Relay(), "Anna Berger", "Zürich7"), "0");
  EXPECT_EQ(ReadOperatorPin(Relay(), "Anna Berger"), "Zürich7");
  EXPECT_EQ(ReadOperatorPin(Relay(), "AB"), "Zürich7");
  EXPECT_EQ(SetOperatorPin(Relay(), "AB", ""), "0");
  EXPECT_EQ(ReadOperatorPin(Relay(), "Anna Berger"), "-1");
  EXPECT_NE(SetOperatorPin(Relay(), "Nobody", "1"), "0");
  EXPECT_NE(server_->Log().find("PIN of operator"), std::string::npos);
}

TEST_F(OperatorServicesTest, AdminOnlyServerRefusesChangesAndTooManyRequestsAreRefused) {
  Start({"--pin-changes", "admin-only", "--max-pin-requests", "3"});
  EXPECT_EQ(SetOperatorPin(Relay(), "Bob Baker", "1234"), std::string(protocol::kPinRefusedAdminOnly));
  EXPECT_EQ(ReadOperatorPin(Relay(), "Bob Baker"), "-1");
  EXPECT_EQ(ReadOperatorPin(Relay(), "Bob Baker"), "-1");
  // The fourth request of the minute from this address for this operator.
  EXPECT_EQ(ReadOperatorPin(Relay(), "Bob Baker"), std::string(protocol::kPinReadRefused));
  EXPECT_EQ(ReadOperatorPin(Relay(), "Anna Berger"), "-1");
}

TEST_F(OperatorServicesTest, SessionProtocolIsKeptPerRoomAndFailuresRaise) {
  Start();
  RoomRequest request;
  request.OperatorText = "AB";
  request.OperatorId = "1a2b";
  const RoomAnswer room = RequestSessionRoom(Relay(), request);
  EXPECT_EQ(LoadSessionProtocol(Relay(), room.SessionId), "");
  EXPECT_EQ(SaveSessionProtocol(Relay(), room.SessionId, "Frau Öztürk|Drucker\r\nläuft wieder"), "0");
  EXPECT_EQ(LoadSessionProtocol(Relay(), room.SessionId), "Frau Öztürk|Drucker\r\nläuft wieder");
  EXPECT_THROW(LoadSessionProtocol(Relay(), "unknownsession"), FormatError);
  EXPECT_EQ(SaveSessionProtocol(Relay(), "unknownsession", "a|b"), "");
  const RelayEndpoint nowhere = RelayAt("127.0.0.1", "1");
  EXPECT_THROW(LoadSessionProtocol(nowhere, room.SessionId), FormatError);
  EXPECT_EQ(ReadOperatorPin(nowhere, "AB"), "");
}

}  // namespace
}  // namespace qep
