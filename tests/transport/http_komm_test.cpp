// The request layer against a small real HTTP endpoint: the three modes, the fixed values
// of every request, and every way a request can fail leaving the caller's answer alone.
#include "transport/http_komm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>

#include "config/registry_settings.h"
#include "protocol/relay_url.h"
#include "transport_fixture.h"

namespace qep {
namespace {

using protocol::RelayUrl;

using test::EndpointReply;
using test::RecordedRequest;
using test::TestEndpoint;

class HttpKommTest : public test::TransportTest {};

// "/" and a number of milliseconds since midnight at the end of the target.
std::regex SuffixPattern(const std::string& prefix, int suffixes) {
  // Builds the pattern by appending one digit capture group per suffix after the fixed prefix; for
  // "/0/19" and two suffixes it becomes "/0/19/([0-9]+)/([0-9]+)", and regex_match then requires
  // the whole target to fit it.
  std::string pattern = prefix;
  for (int i = 0; i < suffixes; ++i) pattern += "/([0-9]+)";
  return std::regex(pattern);
}

// A captured suffix must lie within one day: 0 up to 24 × 60 × 60 × 1000 − 1 = 86399999
// milliseconds; stoll gets digits only, since the pattern captures nothing else.
void ExpectMillisecondsOfDay(const std::string& text) {
  const long long value = std::stoll(text);
  EXPECT_GE(value, 0);
  EXPECT_LE(value, 86399999);
}

// One text GET: the answer string is replaced by the body, exactly one request reaches the
// endpoint, and the target is the relay URL's path followed by a single time suffix.
TEST_F(HttpKommTest, GetTextCarriesTheFixedValuesAndTheSuffix) {
  TestEndpoint endpoint([](const RecordedRequest&) { return test::Reply(200, "antwort"); });
  THTTPKomm komm;
  // Pre-set to "-1" so the check below proves that success replaces the caller's value.
  std::string answer = "-1";
  komm.Request(false, THTTPKomm::kGetText, answer, nullptr,
               RelayUrl("127.0.0.1", endpoint.PortText(), "0", 31, {"47000016"}));
  EXPECT_EQ(answer, "antwort");
  ASSERT_EQ(endpoint.Requests().size(), 1u);
  const RecordedRequest request = endpoint.Requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.Header("User-Agent"), "Mozilla/3.0 (compatible; QEPWORKS)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(request.target, match, SuffixPattern("/0/31/47000016", 1))) << request.target;
  ExpectMillisecondsOfDay(match[1]);
}

// The endpoint echoes the body length it received, so the answer text shows how many bytes each
// POST carried.
TEST_F(HttpKommTest, PostSendsTheWholeStreamAndAnEmptyStreamAnEmptyBody) {
  TestEndpoint endpoint(
      [](const RecordedRequest& r) { return test::Reply(200, "len" + std::to_string(r.body.size())); });
  THTTPKomm komm;
  MemoryStream stream(std::string_view("\x00\x01payload\xff", 10));
  stream.Seek(5);  // the position does not matter: the whole stream is the body
  std::string answer;
  // The answer must be len10: all ten bytes, the leading NUL and the trailing 0xff included,
  // arrive despite the seek to 5.
  komm.Request(false, THTTPKomm::kPostStream, answer, &stream, endpoint.BaseUrl() + "/abc/48");
  EXPECT_EQ(answer, "len10");
  // A fresh, empty stream must still produce a POST, with Content-Length 0.
  MemoryStream empty;
  komm.Request(false, THTTPKomm::kPostStream, answer, &empty, endpoint.BaseUrl() + "/abc/48");
  EXPECT_EQ(answer, "len0");
  const auto requests = endpoint.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, std::string("\x00\x01payload\xff", 10));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].Header("Content-Length"), "0");
  // No Expect header on the POST with a body, so the endpoint is never asked for an interim
  // 100-continue before the body is sent.
  EXPECT_TRUE(requests[0].Header("Expect").empty());
}

// In stream mode the body goes into the stream byte for byte, embedded NULs included, and the
// answer string is cleared to empty rather than left at "-1".
TEST_F(HttpKommTest, GetIntoStreamLeavesAnEmptyAnswer) {
  TestEndpoint endpoint(
      [](const RecordedRequest&) { return test::Reply(200, std::string("\x05\x00\x00\x00hallo", 9)); });
  THTTPKomm komm;
  MemoryStream stream;
  std::string answer = "-1";
  komm.Request(false, THTTPKomm::kGetStream, answer, &stream, endpoint.BaseUrl() + "/0/63");
  EXPECT_EQ(answer, "");
  EXPECT_EQ(stream.ToString(), std::string("\x05\x00\x00\x00hallo", 9));
}

// Three requests on one THTTPKomm must open three connections at the endpoint; a reused connection
// would show as fewer.
TEST_F(HttpKommTest, EveryRequestHasItsOwnConnection) {
  TestEndpoint endpoint([](const RecordedRequest&) { return test::Reply(200, "x"); });
  THTTPKomm komm;
  std::string answer;
  for (int i = 0; i < 3; ++i)
    komm.Request(false, THTTPKomm::kGetText, answer, nullptr, endpoint.BaseUrl() + "/0/19");
  EXPECT_EQ(endpoint.Connections(), 3);
  EXPECT_EQ(endpoint.Requests().size(), 3u);
}

// One parameter of the failure suite: a name used both as the test-name suffix and by PrintTo, and
// the reply the endpoint sends.
struct FailureCase {
  const char* name;
  EndpointReply reply;
};

// Lets gtest print the case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// A 200 reply whose claimed length differs from the three bytes actually sent; with
// kMaxStreamAnswerBytes + 1 it claims one byte more than even stream mode accepts.
EndpointReply ClaimedLength(std::size_t length) {
  EndpointReply reply = test::Reply(200, "abc");
  reply.claimedLength = length;
  return reply;
}

class HttpKommFailureTest : public HttpKommTest, public ::testing::WithParamInterface<FailureCase> {};

// For each failing reply the three modes run in turn on one THTTPKomm with the same label and
// images attached; every run must leave answer at "-1", leave a GET stream empty, show the offline
// text and image, and fill LastError.
TEST_P(HttpKommFailureTest, FailureLeavesAnswerAndStreamAndShowsOffline) {
  // The lambda captures nothing; GetParam is gtest's static accessor for the running test's
  // parameter, so it can be called inside the handler.
  TestEndpoint endpoint([](const RecordedRequest&) { return GetParam().reply; });
  THTTPKomm komm;
  test::RecordingLabel label;
  // The images start in the opposite state to the one a failure must leave, so a request that
  // never touched them fails the checks below.
  test::RecordingImage online(true);
  test::RecordingImage offline(false);
  komm.SetStatusLabel(&label);
  komm.SetOnlineImage(&online);
  komm.SetOfflineImage(&offline);
  for (std::uint8_t mode : {THTTPKomm::kGetText, THTTPKomm::kPostStream, THTTPKomm::kGetStream}) {
    std::string answer = "-1";
    MemoryStream stream;
    // Only the POST mode reads from the stream; the GET-stream mode gets an empty one, so any
    // bytes written from a failed reply would show in Size.
    if (mode == THTTPKomm::kPostStream) stream.Write("body");
    komm.Request(false, mode, answer, &stream, endpoint.BaseUrl() + "/0/32");
    EXPECT_EQ(answer, "-1") << "mode " << int(mode);
    if (mode == THTTPKomm::kGetStream) {
      EXPECT_EQ(stream.Size(), 0u);
    }
    EXPECT_EQ(label.Last(), "offline...   Netzwerkfehler");
    EXPECT_FALSE(online.IsVisible());
    EXPECT_TRUE(offline.IsVisible());
    EXPECT_FALSE(komm.LastError().empty());
  }
}

// Covers server errors, a redirect that must not be followed, unparsable bytes, a connection
// closed before any answer, and a reply claiming one byte over the stream limit; the last lambda
// names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Replies, HttpKommFailureTest,
                         ::testing::Values(FailureCase{"status500", test::Reply(500, "kaputt")},
                                           FailureCase{"status404", test::Reply(404, "")},
                                           FailureCase{"redirectNotFollowed", test::Redirect("/0/19")},
                                           FailureCase{"garbage", test::Garbage()},
                                           FailureCase{"closedWithoutAnswer", test::ClosedWithoutAnswer()},
                                           FailureCase{"answerClaimsTooMuch",
                                                       ClaimedLength(kMaxStreamAnswerBytes + 1)}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A body of kMaxTextAnswerBytes + 1 bytes fails in text mode, leaving "-1", yet succeeds in stream
// mode, where answer becomes empty and the stream holds every byte; so the text limit lies below
// the stream limit.
TEST_F(HttpKommTest, TextAnswersAreBoundedMoreTightlyThanStreams) {
  TestEndpoint endpoint(
      [](const RecordedRequest&) { return test::Reply(200, std::string(kMaxTextAnswerBytes + 1, 'a')); });
  THTTPKomm komm;
  std::string answer = "-1";
  komm.Request(false, THTTPKomm::kGetText, answer, nullptr, endpoint.BaseUrl() + "/0/32");
  EXPECT_EQ(answer, "-1");
  MemoryStream stream;
  komm.Request(false, THTTPKomm::kGetStream, answer, &stream, endpoint.BaseUrl() + "/0/63");
  EXPECT_EQ(answer, "");
  EXPECT_EQ(stream.Size(), kMaxTextAnswerBytes + 1);
}

// The endpoint never answers, so only the read time-out can end the call: no sooner than 3.9 s, no
// later than 6.5 s, and LastError must name the time-out.
TEST_F(HttpKommTest, SilentServerFailsAfterTheReadTimeOut) {
  TestEndpoint endpoint([](const RecordedRequest&) { return test::Hang(); });
  THTTPKomm komm;
  std::string answer = "-1";
  const auto start = std::chrono::steady_clock::now();
  komm.Request(false, THTTPKomm::kGetText, answer, nullptr, endpoint.BaseUrl() + "/0/32");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer, "-1");
  EXPECT_GE(elapsed, std::chrono::milliseconds(3900));
  EXPECT_LT(elapsed, std::chrono::milliseconds(6500));
  EXPECT_NE(komm.LastError().find("timed out"), std::string::npos) << komm.LastError();
}

// The port from FreePort has no listener, so the connect itself is refused and answer stays "-1".
TEST_F(HttpKommTest, RefusedConnectionFails) {
  THTTPKomm komm;
  std::string answer = "-1";
  komm.Request(false, THTTPKomm::kGetText, answer, nullptr,
               RelayUrl("127.0.0.1", std::to_string(test::FreePort()), "0", 19));
  EXPECT_EQ(answer, "-1");
}

// Mode 7 is none of the three modes; the call must fail before connecting, so the endpoint records
// no request at all.
TEST_F(HttpKommTest, UnknownModeFailsWithoutSending) {
  TestEndpoint endpoint([](const RecordedRequest&) { return test::Reply(200, "x"); });
  THTTPKomm komm;
  std::string answer = "-1";
  komm.Request(false, 7, answer, nullptr, endpoint.BaseUrl() + "/0/19");
  EXPECT_EQ(answer, "-1");
  EXPECT_TRUE(endpoint.Requests().empty());
}

// The images again start inverted; one success must switch the label to "online..." and show the
// online image at once.
TEST_F(HttpKommTest, SuccessShowsOnlineDirectly) {
  TestEndpoint endpoint([](const RecordedRequest&) { return test::Reply(200, "x"); });
  THTTPKomm komm;
  test::RecordingLabel label;
  test::RecordingImage online(false);
  test::RecordingImage offline(true);
  komm.SetStatusLabel(&label);
  komm.SetOnlineImage(&online);
  komm.SetOfflineImage(&offline);
  std::string answer;
  komm.Request(false, THTTPKomm::kGetText, answer, nullptr, endpoint.BaseUrl() + "/0/19");
  EXPECT_EQ(label.Last(), "online...");
  EXPECT_TRUE(online.IsVisible());
  EXPECT_FALSE(offline.IsVisible());
}

// With only the online image attached, ShowConnected(false) must leave it visible: the images are
// switched only when both are set.
TEST_F(HttpKommTest, ImagesAreOnlyTouchedWhenBothAreAttached) {
  THTTPKomm komm;
  test::RecordingImage online(true);
  komm.SetOnlineImage(&online);
  komm.ShowConnected(false);
  EXPECT_TRUE(online.IsVisible());
}

// With the first argument true the call is a connection test: the answer becomes "Ok" whatever the
// body, the target carries two time suffixes instead of one, and success raises no message box.
TEST_F(HttpKommTest, ConnectionTestUrlCarriesTwoSuffixes) {
  TestEndpoint endpoint([](const RecordedRequest&) { return test::Reply(200, "whatever"); });
  THTTPKomm komm;
  std::string answer;
  komm.Request(true, THTTPKomm::kGetText, answer, nullptr, RelayUrl("127.0.0.1", endpoint.PortText(), "0", 19));
  EXPECT_EQ(answer, "Ok");
  ASSERT_EQ(endpoint.Requests().size(), 1u);
  std::smatch match;
  const std::string target = endpoint.Requests()[0].target;
  ASSERT_TRUE(std::regex_match(target, match, SuffixPattern("/0/19", 2))) << target;
  ExpectMillisecondsOfDay(match[1]);
  ExpectMillisecondsOfDay(match[2]);
  EXPECT_EQ(boxes_.Count(), 0u);
}

// A refused connection test raises exactly one warning box, whose text starts with attempt number
// 1 and holds the technical details in brackets; the label shows its two captions in this order.
TEST_F(HttpKommTest, ConnectionTestWithoutProxyAndNetworkShowsOneBox) {
  THTTPKomm komm;
  test::RecordingLabel label;
  komm.SetStatusLabel(&label);
  std::string answer = "-1";
  komm.Request(true, THTTPKomm::kGetText, answer, nullptr,
               RelayUrl("127.0.0.1", std::to_string(test::FreePort()), "0", 19));
  EXPECT_EQ(answer, "-1");
  const auto calls = boxes_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].caption, "Verbindungsfehler");
  EXPECT_EQ(calls[0].icon, MessageBoxIcon::Warning);
  EXPECT_EQ(calls[0].text.rfind("Versuch Nr.1\r\n\r\nDie Verbindung zum zentralen Server konnte", 0), 0u)
      << calls[0].text;
  EXPECT_NE(calls[0].text.find("Technische Information:\r\n["), std::string::npos);
  EXPECT_EQ(label.captions, (std::vector<std::string>{"Initiere Verbindung...", "Verbindung fehlgeschlagen"}));
}

// A stored proxy pointing at a free port is ignored: with detection skipped, ConnectTest reaches
// the endpoint directly and leaves the definition marked defined but with no server, user or port.
TEST_F(HttpKommTest, SkipProxyDetectionGoesDirectWhateverIsStored) {
  test::StoreProxy("127.0.0.1", test::FreePort(), "user", "pw");
  TestEndpoint endpoint([](const RecordedRequest&) { return test::Reply(200, "Ok"); });
  THTTPKomm komm;
  komm.SetSkipProxyDetection(true);
  EXPECT_TRUE(komm.ConnectTest(endpoint.BaseUrl() + "/0/19"));
  EXPECT_TRUE(komm.ProxyDefinition.Definiert);
  EXPECT_TRUE(komm.ProxyDefinition.ProxyServer.empty());
  EXPECT_TRUE(komm.ProxyDefinition.Username.empty());
  EXPECT_EQ(komm.ProxyDefinition.Port, 0);
  EXPECT_EQ(boxes_.Count(), 0u);
}

// The endpoint stands in for a proxy here: what the request layer sends to a proxy for
// each authentication scheme of the definition.
TEST_F(HttpKommTest, ProxyDefinitionIsAppliedToEveryRequest) {
  // The relay host below uses the reserved .invalid domain, which never resolves, so a request can
  // only reach this endpoint through the proxy definition.
  TestEndpoint fakeProxy([](const RecordedRequest&) { return test::Reply(200, "ok"); });
  struct Case {
    const char* scheme;
    const char* user;
    const char* expectedPrefix;
  };
  // Only the prefix of the Proxy-Authorization header is checked, so the rest of an NTLM message
  // may vary between runs.
  const Case cases[] = {
      {"BASIC", "alice", "Basic YWxpY2U6czNjcmV0"},       // alice:s3cret
      {"", "alice", "Basic YWxpY2U6czNjcmV0"},            // an empty scheme is Basic
      {"BASIC", "Jürgen", "Basic SvxyZ2VuOnMzY3JldA=="},  // the user in code page 1252
      {"NTLM", "dom\\alice", "NTLM TlRMTVNTUAABAAAA"},    // the first message of the handshake
  };
  for (const Case& c : cases) {
    // A fresh THTTPKomm per case, so no learned scheme or handshake state carries over from the
    // previous case.
    THTTPKomm komm;
    TProxyDef definition;
    definition.ProxyServer = "127.0.0.1";
    definition.Port = fakeProxy.Port();
    definition.Username = c.user;
    definition.Password = "s3cret";
    definition.AuthArt = c.scheme;
    komm.SetProxyDefinition(definition);
    std::string answer;
    komm.Request(false, THTTPKomm::kGetText, answer, nullptr, "http://relay.invalid:8080/0/19");
    // back() is the last request recorded, the one this case just sent.
    const RecordedRequest request = fakeProxy.Requests().back();
    // Sent to a proxy, the target is the absolute URL, with the time suffix after a trailing
    // slash.
    EXPECT_EQ(request.target.rfind("http://relay.invalid:8080/0/19/", 0), 0u) << request.target;
    EXPECT_EQ(request.Header("Proxy-Authorization").rfind(c.expectedPrefix, 0), 0u)
        << c.scheme << ": " << request.Header("Proxy-Authorization");
  }
}

// http_proxy points at a free port during the request; the answer "direkt" shows the call went
// straight to the endpoint rather than through the environment's proxy.
TEST_F(HttpKommTest, DirectRequestIgnoresTheEnvironmentsProxy) {
  TestEndpoint endpoint([](const RecordedRequest&) { return test::Reply(200, "direkt"); });
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(test::FreePort())).c_str(), 1);
  THTTPKomm komm;
  std::string answer;
  komm.Request(false, THTTPKomm::kGetText, answer, nullptr, endpoint.BaseUrl() + "/0/19");
  ::unsetenv("http_proxy");
  EXPECT_EQ(answer, "direkt");
}

// A 401 from the server itself is an ordinary failure: ConnectTest returns false and raises a
// single box.
TEST_F(HttpKommTest, DirectAuthorisationRefusalIsAnOrdinaryFailure) {
  TestEndpoint endpoint([](const RecordedRequest&) { return test::Reply(401, ""); });
  THTTPKomm komm;
  EXPECT_FALSE(komm.ConnectTest(endpoint.BaseUrl() + "/0/19"));
  ASSERT_EQ(boxes_.Count(), 1u);
  // The reason in the user's words, the server's own status line marked below it.
  EXPECT_NE(boxes_.Calls()[0].text.find("[Der Server hat die Anfrage abgewiesen.\r\ncurl: HTTP/1.1 401"),
            std::string::npos)
      << boxes_.Calls()[0].text;
}

// An offer is the scheme text a proxy sends, one scheme per line; before and after are AuthScheme
// around OnProxySchemeOffered.
struct OfferCase {
  const char* name;
  const char* offer;
  const char* before;
  const char* after;
};

void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.name; }

class ProxyOfferTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(ProxyOfferTest, LearnsTheScheme) {
  THTTPKomm komm;
  komm.AuthScheme = GetParam().before;
  komm.OnProxySchemeOffered(GetParam().offer);
  EXPECT_EQ(komm.AuthScheme, GetParam().after);
}

// Basic wins over NTLM whichever comes first, a known scheme replaces a previous one, an unknown
// scheme such as Negotiate keeps the current value, and an empty offer changes nothing.
INSTANTIATE_TEST_SUITE_P(Offers, ProxyOfferTest,
                         ::testing::Values(OfferCase{"basic", "Basic realm=\"Tinyproxy\"", "", "BASIC"},
                                           OfferCase{"ntlm", "NTLM", "", "NTLM"},
                                           OfferCase{"basicWinsOverNtlm", "NTLM\nBasic realm=\"x\"", "", "BASIC"},
                                           OfferCase{"newSchemeReplaces", "Negotiate\nNTLM", "BASIC", "NTLM"},
                                           OfferCase{"unknownKeeps", "Negotiate", "BASIC", "BASIC"},
                                           OfferCase{"emptyKeepsEmpty", "", "", ""}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace qep
