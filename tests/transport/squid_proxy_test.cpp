// The connection test through squid: Basic (basic_ncsa_auth) and NTLM (ntlm_fake_auth)
// authentication, a corrected password after a refusal, a proxy that refuses everything,
// and a relay server whose name only the proxy knows, so that nothing passes beside it.
#include <gtest/gtest.h>

#include "config/registry_settings.h"
#include "protocol/relay_url.h"
#include "squid_proxy.h"
#include "transport/http_komm.h"
#include "transport/system_proxy.h"
#include "transport_fixture.h"

namespace qep {
namespace {

using test::RecordedRequest;
using test::SquidOptions;
using test::SquidProxy;
using test::TestEndpoint;

constexpr const char* kRelayName = "relay.qep.test";

class SquidTest : public test::TransportTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!SquidProxy::Available(&why)) GTEST_SKIP() << why;
    test::TransportTest::SetUp();
  }
  std::unique_ptr<SquidProxy> Start(SquidOptions::Auth auth) {
    SquidOptions options;
    options.auth = auth;
    options.hosts = {{kRelayName, "127.0.0.1"}};
    return std::make_unique<SquidProxy>(options);
  }
  // The relay's address as only the proxy can resolve it.
  std::string RelayUrl() const { return protocol::RelayUrl(kRelayName, endpoint_.PortText(), "0", 19); }

  TestEndpoint endpoint_{[](const RecordedRequest&) { return test::Reply(200, "durch"); }};
};

TEST_F(SquidTest, WithoutTheProxyTheRelayIsNotReachable) {
  THTTPKomm komm;
  EXPECT_FALSE(komm.ConnectTest(RelayUrl()));
  EXPECT_TRUE(endpoint_.Requests().empty());
}

TEST_F(SquidTest, ConnectionTestLearnsTheSchemeAndPasses) {
  struct Case {
    SquidOptions::Auth auth;
    const char* user;
    const char* scheme;
  };
  for (const Case& c : {Case{SquidOptions::Auth::None, "", ""}, Case{SquidOptions::Auth::Basic, "alice", "BASIC"},
                        Case{SquidOptions::Auth::Ntlm, "WORKGROUP\\alice", "NTLM"}}) {
    const auto squid = Start(c.auth);
    test::StoreProxy("127.0.0.1", squid->Port(), c.user, "s3cret");
    THTTPKomm komm;
    std::string answer;
    komm.Request(true, THTTPKomm::kGetText, answer, nullptr, RelayUrl());
    EXPECT_EQ(answer, "Ok") << c.scheme << ": " << komm.LastError() << "\n" << squid->Log();
    EXPECT_EQ(komm.AuthScheme, c.scheme);
    EXPECT_EQ(komm.ProxyDefinition.AuthArt, c.scheme);
    EXPECT_EQ(boxes_.Count(), 0u);

    // Later requests carry the definition the test produced.
    THTTPKomm request;
    request.SetProxyDefinition(komm.ProxyDefinition);
    std::string text = "-1";
    request.Request(false, THTTPKomm::kGetText, text, nullptr,
                    protocol::RelayUrl(kRelayName, endpoint_.PortText(), "0", 31));
    EXPECT_EQ(text, "durch") << c.scheme << ": " << request.LastError();
  }
}

TEST_F(SquidTest, CorrectedPasswordConnectsAtTheNextAttempt) {
  const auto squid = Start(SquidOptions::Auth::Basic);
  test::StoreProxy("127.0.0.1", squid->Port(), "alice", "falsch");
  std::vector<std::string> explanations;
  SetProxyDialogHandler([&](ProxyDialogValues& values) {
    explanations.push_back(values.Explanation);
    values.Password = "s3cret";
    return true;
  });
  THTTPKomm komm;
  EXPECT_TRUE(komm.ConnectTest(RelayUrl())) << komm.LastError();
  ASSERT_EQ(explanations.size(), 1u);
  EXPECT_EQ(explanations[0], BasicExplanationText());
  EXPECT_EQ(boxes_.Count(), 0u);
  EXPECT_EQ(StoredProxyDialogValues().Password, "s3cret");
}

TEST_F(SquidTest, RefusedLogonIsNotRepeated) {
  const auto squid = Start(SquidOptions::Auth::Basic);
  test::StoreProxy("127.0.0.1", squid->Port(), "alice", "falsch");
  THTTPKomm komm;  // no dialog: as in --diagnose
  EXPECT_FALSE(komm.ConnectTest(RelayUrl()));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_NE(boxes_.Calls()[0].text.find("abgelehnt"), std::string::npos);
  // The probe without credentials and the one attempt with the refused ones.
  EXPECT_LE(squid->Requests(), 2) << "the refused credentials went out again";
  EXPECT_TRUE(endpoint_.Requests().empty());
}

TEST_F(SquidTest, ProxyThatRefusesEverything) {
  const auto squid = Start(SquidOptions::Auth::RefuseAll);
  test::StoreProxy("127.0.0.1", squid->Port(), "", "");
  THTTPKomm komm;
  EXPECT_FALSE(komm.ConnectTest(RelayUrl()));
  const auto calls = boxes_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(calls[0].text.find("403"), std::string::npos) << calls[0].text;
  EXPECT_TRUE(endpoint_.Requests().empty());
}

// The environment names the proxy; the connection test stores it and passes through it.
TEST_F(SquidTest, EnvironmentProxyIsDetectedAndUsed) {
  const auto squid = Start(SquidOptions::Auth::Basic);
  ::setenv("http_proxy", ("http://alice:s3cret@127.0.0.1:" + squid->PortText()).c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  InstallSystemProxyDetection();
  THTTPKomm komm;
  const bool passed = komm.ConnectTest(RelayUrl());
  ::unsetenv("http_proxy");
  EXPECT_TRUE(passed) << komm.LastError();
  EXPECT_EQ(komm.ProxyDefinition.ProxyServer, "127.0.0.1");
  EXPECT_EQ(komm.ProxyDefinition.Username, "alice");
  EXPECT_EQ(komm.AuthScheme, "BASIC");
  EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
}  // namespace qep
