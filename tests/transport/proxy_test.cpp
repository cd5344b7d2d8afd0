// The request layer through a real HTTP proxy (tinyproxy with Basic authentication) and
// the proxy definition built from the stored values.
#include <gtest/gtest.h>

#include "basic_auth_proxy.h"
#include "config/registry_settings.h"
#include "crypto/crypt_rijndael.h"
#include "platform/system_info.h"
#include "protocol/relay_url.h"
#include "support/utilities.h"
#include "transport/http_komm.h"
#include "transport/proxy_definition.h"
#include "transport_fixture.h"

namespace qep {
namespace {

using protocol::RelayUrl;

using test::RecordedRequest;
using test::TestEndpoint;

// Gives each test a fresh pair of local servers. One is a Basic-authenticating proxy that accepts
// only alice with s3cret. The other is an endpoint that answers every request with status 200 and
// "durch" and records what reached it, so tests can tell whether anything got past the proxy.
class ProxyTest : public test::TransportTest {
 protected:
  test::BasicAuthProxy proxy_{"alice", "s3cret"};
  TestEndpoint endpoint_{[](const RecordedRequest&) { return test::Reply(200, "durch"); }};
};

// Builds a record for the loopback proxy with Definiert set, as BuildProxyDefinition sets it for a
// usable stored setting, so the request layer takes these values as they stand. The strings are
// moved in.
TProxyDef ProxyFor(unsigned short port, std::string user, std::string password, std::string scheme) {
  TProxyDef definition;
  definition.Definiert = true;
  definition.ProxyServer = "127.0.0.1";
  definition.Port = port;
  definition.Username = std::move(user);
  definition.Password = std::move(password);
  definition.AuthArt = std::move(scheme);
  return definition;
}

TEST_F(ProxyTest, RequestsPassWithTheRightCredentials) {
  // Both the explicit "BASIC" scheme and an empty scheme must get through. Each pass uses a new
  // THTTPKomm, so nothing learned in the first pass helps the second.
  for (const char* scheme : {"BASIC", ""}) {
    THTTPKomm komm;
    test::RecordingLabel label;
    komm.SetStatusLabel(&label);
    komm.SetProxyDefinition(ProxyFor(proxy_.Port(), "alice", "s3cret", scheme));
    // Preset to "-1" so an answer the request never wrote is told apart from the endpoint's
    // "durch".
    std::string answer = "-1";
    komm.Request(false, THTTPKomm::kGetText, answer, nullptr, endpoint_.BaseUrl() + "/0/31/47000016");
    EXPECT_EQ(answer, "durch") << "scheme '" << scheme << "': " << komm.LastError();
    EXPECT_EQ(label.Last(), "online über Proxy...");
  }
  // One recorded request per scheme shows that both passes reached the endpoint through the proxy,
  // and the first carries the fixed user agent.
  ASSERT_EQ(endpoint_.Requests().size(), 2u);
  EXPECT_EQ(endpoint_.Requests()[0].Header("User-Agent"), "Mozilla/3.0 (compatible; QEPWORKS)");
}

TEST_F(ProxyTest, RequestsFailWithoutOrWithWrongCredentials) {
  // The proxy refuses both an empty user and password and a wrong password. The answer keeps its
  // preset "-1", and the error text must name both the proxy and authentication.
  for (const auto& [user, password] : {std::pair{"", ""}, std::pair{"alice", "falsch"}}) {
    THTTPKomm komm;
    komm.SetProxyDefinition(ProxyFor(proxy_.Port(), user, password, "BASIC"));
    std::string answer = "-1";
    komm.Request(false, THTTPKomm::kGetText, answer, nullptr, endpoint_.BaseUrl() + "/0/19");
    EXPECT_EQ(answer, "-1");
    EXPECT_NE(komm.LastError().find("Proxy"), std::string::npos);
    EXPECT_NE(komm.LastError().find("Auth"), std::string::npos);
  }
  // An empty recording shows the proxy stopped both requests before the endpoint.
  EXPECT_TRUE(endpoint_.Requests().empty());
}

TEST_F(ProxyTest, ProbeLearnsBasic) {
  // With only stored values and no scheme given, the probe must learn BASIC from the proxy itself.
  test::StoreProxy("127.0.0.1", proxy_.Port(), "alice", "s3cret");
  THTTPKomm komm;
  komm.ProbeProxyScheme(endpoint_.BaseUrl() + "/0/19/1");
  EXPECT_EQ(komm.AuthScheme, "BASIC");
}

TEST_F(ProxyTest, ConnectionTestLearnsTheSchemeAndStoresIt) {
  test::StoreProxy("127.0.0.1", proxy_.Port(), "alice", "s3cret");
  THTTPKomm komm;
  std::string answer;
  // With the first argument true, the request must answer "Ok" and also learn the scheme. It
  // writes the scheme to storage and leaves the full record in ProxyDefinition, with no message
  // box.
  komm.Request(true, THTTPKomm::kGetText, answer, nullptr, RelayUrl("127.0.0.1", endpoint_.PortText(), "0", 19));
  EXPECT_EQ(answer, "Ok") << komm.LastError();
  EXPECT_EQ(komm.AuthScheme, "BASIC");
  EXPECT_EQ(ReadRegText(kProxyAuthArtValue, kProxyKey), "BASIC");
  EXPECT_EQ(komm.ProxyDefinition, ProxyFor(proxy_.Port(), "alice", "s3cret", "BASIC"));
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ProxyTest, RefusedAuthenticationAsksForSettingsBeforeTheSecondAttempt) {
  // The stored password is wrong. The dialog handler records what it is shown and hands back the
  // right password, so the second attempt can pass.
  test::StoreProxy("127.0.0.1", proxy_.Port(), "alice", "falsch");
  std::vector<ProxyDialogValues> shown;
  SetProxyDialogHandler([&](ProxyDialogValues& values) {
    shown.push_back(values);
    values.Password = "s3cret";
    return true;
  });
  THTTPKomm komm;
  // The expected dialog position is the window corner moved in by a twentieth of its extent: top
  // 200 + 600/20 = 230, left 100 + 400/20 = 120.
  komm.SetScreenRect(WindowBounds{100, 200, 400, 600});
  EXPECT_TRUE(komm.ConnectTest(endpoint_.BaseUrl() + "/0/19/1"));
  EXPECT_EQ(boxes_.Count(), 0u);  // the refused first attempt shows no box
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Username, "alice");
  EXPECT_EQ(shown[0].Password, "falsch");
  EXPECT_EQ(shown[0].Explanation, BasicExplanationText());
  EXPECT_EQ(shown[0].Top, 200 + 600 / 20);
  EXPECT_EQ(shown[0].Left, 100 + 400 / 20);
  // The corrected password lands in storage enciphered as hex and decrypts to the value typed into
  // the dialog.
  EXPECT_EQ(DecryptFromHex(ReadRegText(kProxyPasswordValue, kProxyKey)), "s3cret");
}

// Refused credentials are never sent again unchanged: a closed dialog (or none) ends the
// test at once, and the user is told that the proxy refused the logon.
TEST_F(ProxyTest, ClosedDialogEndsTheTestWithoutAnotherAttempt) {
  // Runs once with a handler that closes the dialog and once with no handler. The stored values
  // and the box record are reset each pass, so the counts below belong to that pass alone.
  for (const bool withDialog : {true, false}) {
    test::StoreProxy("127.0.0.1", proxy_.Port(), "alice", "falsch");
    boxes_.Clear();
    int dialogs = 0;
    if (withDialog) {
      SetProxyDialogHandler([&](ProxyDialogValues&) {
        ++dialogs;
        return false;
      });
    } else {
      // An empty handler stands for no dialog at all.
      SetProxyDialogHandler({});
    }
    THTTPKomm komm;
    EXPECT_FALSE(komm.ConnectTest(endpoint_.BaseUrl() + "/0/19/1"));
    EXPECT_EQ(dialogs, withDialog ? 1 : 0);
    const auto calls = boxes_.Calls();
    // Exactly one box is shown, naming the proxy as host:port, so the refusal is reported once and
    // not retried.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].text.find("hat die Anmeldung abgelehnt"), std::string::npos) << calls[0].text;
    EXPECT_NE(calls[0].text.find("127.0.0.1:" + std::to_string(proxy_.Port())), std::string::npos);
    EXPECT_NE(komm.LastError().find("abgelehnt"), std::string::npos);
  }
  EXPECT_TRUE(endpoint_.Requests().empty());
}

// A proxy that keeps refusing what the user types ends after four attempts, and says so.
TEST_F(ProxyTest, RefusalLoopEndsAfterFourAttemptsWithAMessage) {
  test::StoreProxy("127.0.0.1", proxy_.Port(), "alice", "falsch");
  int dialogs = 0;
  // The handler always returns a new but still wrong password, so every attempt is refused.
  SetProxyDialogHandler([&](ProxyDialogValues& values) {
    ++dialogs;
    values.Password = "immer-noch-falsch";
    return true;
  });
  THTTPKomm komm;
  EXPECT_FALSE(komm.ConnectTest(endpoint_.BaseUrl() + "/0/19/1"));
  EXPECT_EQ(dialogs, 3);  // before attempts two, three and four
  const auto calls = boxes_.Calls();
  // Only one box appears, after the last refusal, stating the number of attempts; refused attempts
  // on the way show none.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].text.find("auch nach 4 Versuchen abgelehnt"), std::string::npos) << calls[0].text;
  EXPECT_TRUE(endpoint_.Requests().empty());
}

TEST_F(ProxyTest, DeadProxyIsTriedFourTimesWithABoxEach) {
  // FreePort gives a port with nothing listening, so the proxy cannot be reached at all, which
  // differs from a refusal.
  test::StoreProxy("127.0.0.1", test::FreePort(), "alice", "s3cret");
  THTTPKomm komm;
  EXPECT_FALSE(komm.ConnectTest(endpoint_.BaseUrl() + "/0/19/1"));
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 4u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // rfind with position 0 can only match at the start, so this checks that box i begins with its
    // attempt number, 1 to 4, and a line break.
    EXPECT_EQ(calls[i].text.rfind("Versuch Nr." + std::to_string(i + 1) + "\r\n", 0), 0u);
    // The box names the proxy as the part that does not answer, not the relay server.
    EXPECT_NE(calls[i].text.find("Der Proxyserver nimmt"), std::string::npos) << calls[i].text;
  }
}

TEST_F(ProxyTest, SkipProxyDetectionConnectsDirectly) {
  // The stored proxy would refuse these credentials, so an "Ok" shows the request went straight to
  // the endpoint.
  test::StoreProxy("127.0.0.1", proxy_.Port(), "alice", "falsch");
  THTTPKomm komm;
  komm.SetSkipProxyDetection(true);
  std::string answer;
  komm.Request(true, THTTPKomm::kGetText, answer, nullptr, RelayUrl("127.0.0.1", endpoint_.PortText(), "0", 19));
  EXPECT_EQ(answer, "Ok");
  // Skipping detection still leaves a built record, only one with no server, which means a direct
  // connection.
  EXPECT_TRUE(komm.ProxyDefinition.ProxyServer.empty());
  EXPECT_TRUE(komm.ProxyDefinition.Definiert);
}

// The record from the stored values, without any network.
class ProxyDefinitionTest : public test::TransportTest {};

TEST_F(ProxyDefinitionTest, NothingStoredLeavesTheRecordAlone) {
  TProxyDef definition;
  std::string scheme;
  // With nothing stored, the record stays default-constructed and is not marked as defined.
  BuildProxyDefinition(definition, scheme, true);
  EXPECT_EQ(definition, TProxyDef{});
}

TEST_F(ProxyDefinitionTest, StoredProxyWithTheStoredScheme) {
  // A backslash in the user and a non-ASCII password must survive the round trip through storage
  // unchanged.
  test::StoreProxy("proxy.local", 3128, "dom\\user", "pässwort");
  WriteRegText(kProxyAuthArtValue, "NTLM", kProxyKey);
  TProxyDef definition;
  std::string scheme;
  BuildProxyDefinition(definition, scheme, true);
  EXPECT_TRUE(definition.Definiert);
  EXPECT_EQ(definition.ProxyServer, "proxy.local");
  EXPECT_EQ(definition.Port, 3128);
  EXPECT_EQ(definition.Username, "dom\\user");
  EXPECT_EQ(definition.Password, "pässwort");
  EXPECT_EQ(definition.AuthArt, "NTLM");
  // The stored scheme fills both the record and the scheme passed by reference.
  EXPECT_EQ(scheme, "NTLM");
}

TEST_F(ProxyDefinitionTest, KnownSchemeIsStoredAndUnknownStoredOneNotTaken) {
  test::StoreProxy("proxy.local", 3128, "u", "p");
  TProxyDef definition;
  std::string scheme = "BASIC";
  // With the last argument true, a scheme passed in is written to storage.
  BuildProxyDefinition(definition, scheme, true);
  EXPECT_EQ(ReadRegText(kProxyAuthArtValue, kProxyKey), "BASIC");
  WriteRegText(kProxyAuthArtValue, "NTLM", kProxyKey);
  std::string none;
  // With the last argument false, a stored NTLM is taken neither into the passed scheme nor into
  // the record.
  BuildProxyDefinition(definition, none, false);
  EXPECT_EQ(none, "");
  EXPECT_EQ(definition.AuthArt, "");
}

TEST_F(ProxyDefinitionTest, SwitchedOffProxyGivesADirectRecord) {
  test::StoreProxy("proxy.local", 3128, "u", "p");
  WriteRegText(kProxyAuthArtValue, "BASIC", kProxyKey);
  // Saving with an empty server marks the proxy as switched off with "-1" and clears the stored
  // scheme.
  SaveProxySettings(ProxyDialogValues{});  // the server field emptied
  EXPECT_EQ(ReadRegText(kProxyAktivValue, kProxyKey), "-1");
  EXPECT_EQ(ReadRegText(kProxyAuthArtValue, kProxyKey), "");
  // Starts from a filled record to show that building overwrites every field instead of keeping
  // old values.
  TProxyDef definition = ProxyFor(1, "x", "y", "");
  std::string scheme;
  BuildProxyDefinition(definition, scheme, true);
  EXPECT_TRUE(definition.Definiert);
  EXPECT_TRUE(definition.ProxyServer.empty());
  EXPECT_EQ(definition.Port, 0);
  EXPECT_TRUE(definition.Username.empty());
  EXPECT_TRUE(definition.Password.empty());
}

TEST_F(ProxyDefinitionTest, OddStoredValues) {
  WriteRegText(kProxyAktivValue, "True", kProxyKey);  // neither "0" nor "-1"
  TProxyDef definition;
  std::string scheme;
  BuildProxyDefinition(definition, scheme, true);
  // An active flag other than "0" or "-1" leaves the record undefined.
  EXPECT_FALSE(definition.Definiert);

  WriteRegText(kProxyAktivValue, "0", kProxyKey);
  // A port that is no number ends as 0, and a password that is not hex ends empty, without any
  // exception.
  WriteRegText(kProxyPortValue, "abc", kProxyKey);
  WriteRegText(kProxyPasswordValue, "not hex!", kProxyKey);
  BuildProxyDefinition(definition, scheme, true);
  EXPECT_TRUE(definition.Definiert);
  EXPECT_EQ(definition.ProxyServer, "");  // "0" with an empty server: a proxy with an empty host
  EXPECT_EQ(definition.Port, 0);
  EXPECT_EQ(definition.Password, "");
}

TEST_F(ProxyDefinitionTest, SilentPreparationSavesStoredValuesAndFillsTheUser) {
  test::StoreProxy("proxy.local", 3128, "", "p");
  // The stored user is empty. Preparing with these arguments saves the stored values as active and
  // fills the user with the current account's name.
  PrepareProxySettings(false, 0, 0, true, "http://relay:80/0/19/1/2", "BASIC");
  EXPECT_EQ(ReadRegText(kProxyAktivValue, kProxyKey), "0");
  EXPECT_EQ(ReadRegText(kProxyUsernameValue, kProxyKey), CurrentUserName());
}

TEST_F(ProxyDefinitionTest, NothingFoundSavesNothing) {
  // With nothing stored and nothing detected, not even the active flag is written.
  PrepareProxySettings(false, 0, 0, false, "http://relay:80/0/19/1/2", "");
  EXPECT_EQ(ReadRegText(kProxyAktivValue, kProxyKey), "");
}

TEST_F(ProxyDefinitionTest, DetectedProxyIsSaved) {
  std::vector<std::string> asked;
  // The detector stub records each URL it is asked about and always reports proxy1 on port 8080.
  SetSystemProxyDetector([&](std::string_view url) {
    asked.emplace_back(url);
    return TProxyEinst{"proxy1", "8080", "", ""};
  });
  EXPECT_TRUE(PrepareProxySettings(false, 0, 0, false, "http://relay:80/0/19/1/2", ""));
  EXPECT_EQ(asked.size(), 1u);  // one detection: a script is not downloaded and run twice
  EXPECT_EQ(ReadRegText(kProxyAktivValue, kProxyKey), "0");
  EXPECT_EQ(ReadRegText(kProxyServerValue, kProxyKey), "proxy1");
  EXPECT_EQ(ReadRegText(kProxyPortValue, kProxyKey), "8080");
}

}  // namespace
}  // namespace qep
