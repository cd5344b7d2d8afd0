// The configuration script engine: the helper functions, the answers' entries, and scripts
// that are broken or hostile (endless loops, memory hunger, no function, no text).
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "transport/pac_script.h"

namespace qep {
namespace {

// Wraps a body in a FindProxyForURL definition and evaluates it for a fixed URL and host, so each
// helper case needs only a return statement.
std::string FindProxy(const std::string& body, const std::string& url = "http://relay.example.com:80/0/19/1",
                      const std::string& host = "relay.example.com") {
  return EvaluateAutoConfigScript("function FindProxyForURL(url, host) {" + body + "}", url, host);
}

// The helpers' result is compared as its String() text, so numeric results such as dnsDomainLevels
// compare as "2" or "0" in the same field.
struct HelperCase {
  const char* expression;
  const char* expected;  // "true" or "false"
};

class PacHelperTest : public ::testing::TestWithParam<HelperCase> {};

TEST_P(PacHelperTest, HelperAnswers) {
  const HelperCase c = GetParam();
  EXPECT_EQ(FindProxy(std::string("return String(") + c.expression + ");"), c.expected) << c.expression;
}

// Besides the helpers' ordinary answers, the cases cover a case-insensitive domain match, a
// malformed network address giving false, shell patterns where '.', '+' and parentheses are
// literal, and clock helpers whose ranges span every day, month or hour and so hold whenever the
// test runs.
INSTANTIATE_TEST_SUITE_P(
    Helpers, PacHelperTest,
    ::testing::Values(HelperCase{"isPlainHostName('relay')", "true"},
                      HelperCase{"isPlainHostName('relay.example.com')", "false"},
                      HelperCase{"dnsDomainIs('www.Example.com', '.example.com')", "true"},
                      HelperCase{"dnsDomainIs('www.example.org', '.example.com')", "false"},
                      HelperCase{"localHostOrDomainIs('www', 'www.example.com')", "true"},
                      HelperCase{"localHostOrDomainIs('www.example.com', 'www.example.com')", "true"},
                      HelperCase{"localHostOrDomainIs('www.example.org', 'www.example.com')", "false"},
                      HelperCase{"isInNet('10.1.2.3', '10.0.0.0', '255.0.0.0')", "true"},
                      HelperCase{"isInNet('11.1.2.3', '10.0.0.0', '255.0.0.0')", "false"},
                      HelperCase{"isInNet('192.168.7.9', '192.168.7.0', '255.255.255.0')", "true"},
                      HelperCase{"isInNet('10.1.2.3', 'nonsense', '255.0.0.0')", "false"},
                      HelperCase{"dnsResolve('10.20.30.40') === '10.20.30.40'", "true"},
                      HelperCase{"dnsResolve('localhost') === '127.0.0.1'", "true"},
                      HelperCase{"isResolvable('127.0.0.1')", "true"},
                      HelperCase{"/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(myIpAddress())", "true"},
                      HelperCase{"dnsDomainLevels('www.example.com')", "2"},
                      HelperCase{"dnsDomainLevels('www')", "0"},
                      HelperCase{"shExpMatch('http://relay.example.com/0/19', '*.example.com/*')", "true"},
                      HelperCase{"shExpMatch('relay.example.com', 'relay.?xample.com')", "true"},
                      HelperCase{"shExpMatch('relayXexample.com', 'relay.example.com')", "false"},
                      HelperCase{"shExpMatch('a+b(c)', 'a+b(c)')", "true"},
                      HelperCase{"weekdayRange('SUN', 'SAT')", "true"}, HelperCase{"weekdayRange('XYZ')", "false"},
                      HelperCase{"dateRange('JAN', 'DEC')", "true"}, HelperCase{"dateRange(1, 31)", "true"},
                      HelperCase{"dateRange(1995, 1996)", "false"}, HelperCase{"timeRange(0, 24)", "true"},
                      HelperCase{"timeRange(0, 0, 0, 23, 59, 59)", "true"},
                      HelperCase{"timeRange('x', 'y')", "false"}));

// The day, month and hour forms against the clock of this machine.
TEST(PacHelperClockTest, TodayMatchesTheLocalClock) {
  // The local time is read once and every argument below is built from it, so each helper is asked
  // about the current weekday, month, year and hour.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  static constexpr const char* kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // (tm_wday + 3) % 7 is always a different day: on Friday (5), 8 % 7 = 1 gives MON, which must
  // answer false.
  const std::string other = kDays[(local.tm_wday + 3) % 7];
  EXPECT_EQ(FindProxy(std::string("return String(weekdayRange('") + kDays[local.tm_wday] + "'));"), "true");
  EXPECT_EQ(FindProxy("return String(weekdayRange('" + other + "'));"), "false");
  EXPECT_EQ(FindProxy(std::string("return String(dateRange('") + kMonths[local.tm_mon] + "'));"), "true");
  EXPECT_EQ(FindProxy("return String(dateRange(" + std::to_string(local.tm_year + 1900) + "));"), "true");
  // A minute either side of the hour could flip between the clock read here and there.
  if (local.tm_min > 0 && local.tm_min < 59) {
    EXPECT_EQ(FindProxy("return String(timeRange(" + std::to_string(local.tm_hour) + "));"), "true");
  }
}

// The script chooses by host; its answer text is returned as written, list separators included,
// without being parsed.
TEST(PacScriptTest, ChoosesByHost) {
  const std::string script =
      "function FindProxyForURL(url, host) {\n"
      "  if (dnsDomainIs(host, '.intern.example')) return 'DIRECT';\n"
      "  if (shExpMatch(host, 'relay-a.*')) return 'PROXY proxy-a:3128; DIRECT';\n"
      "  return 'PROXY proxy-b:8080';\n"
      "}";
  EXPECT_EQ(EvaluateAutoConfigScript(script, "http://x.intern.example/", "x.intern.example"), "DIRECT");
  EXPECT_EQ(EvaluateAutoConfigScript(script, "http://relay-a.example/", "relay-a.example"),
            "PROXY proxy-a:3128; DIRECT");
  EXPECT_EQ(EvaluateAutoConfigScript(script, "http://relay-b.example/", "relay-b.example"), "PROXY proxy-b:8080");
}

// A script that must be rejected, its case name, and the text the error message must contain.
struct BadScript {
  const char* name;
  std::string script;
  const char* reason;  // a part of the error's text
};

class PacHostileTest : public ::testing::TestWithParam<BadScript> {};

// Each script must throw PacError with the case's reason in its message; returning normally fails
// the test.
TEST_P(PacHostileTest, FailsWithAReasonWithinItsBudget) {
  const BadScript c = GetParam();
  PacLimits limits;
  // A tight budget: 500 ms of run time, 8 << 20 bytes (8 MiB) of memory and 64 << 10 = 65536 bytes
  // of script, which the TooLarge script with its 70000-byte comment exceeds.
  limits.Time = std::chrono::milliseconds(500);
  limits.MemoryBytes = 8u << 20;
  limits.ScriptBytes = 64u << 10;
  const auto start = std::chrono::steady_clock::now();
  try {
    EvaluateAutoConfigScript(c.script, "http://relay/", "relay", limits);
    FAIL() << c.name << " was accepted";
  } catch (const PacError& error) {
    EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.name << ": " << error.what();
  }
  // Generous: the point is that it ends, not how fast (loaded machines).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.name;
}

// CatchesTheTimeout swallows exceptions inside its loop, yet must still end with the time-out;
// HugeAnswer doubles a ten-character string while it is shorter than 10000, ending at 10240
// characters.
INSTANTIATE_TEST_SUITE_P(
    Scripts, PacHostileTest,
    ::testing::Values(
        BadScript{"SyntaxError", "function FindProxyForURL(url, host) { return 'DIRECT'", "broken"},
        BadScript{"NoFunction", "var x = 1;", "no function FindProxyForURL"},
        BadScript{"NotAFunction", "var FindProxyForURL = 'DIRECT';", "no function FindProxyForURL"},
        BadScript{"Throws", "function FindProxyForURL(url, host) { throw new Error('kaputt'); }", "kaputt"},
        BadScript{"NoText", "function FindProxyForURL(url, host) { return 42; }", "no text"},
        BadScript{"EndlessLoop", "function FindProxyForURL(url, host) { for (;;) {} }", "longer than"},
        BadScript{"EndlessLoopAtLoad", "while (true) {} function FindProxyForURL() { return 'DIRECT'; }",
                  "longer than"},
        BadScript{"CatchesTheTimeout",
                  "function FindProxyForURL(url, host) { for (;;) { try { for (;;) {} } catch (e) {} } }",
                  "longer than"},
        BadScript{"EatsMemory",
                  "function FindProxyForURL(url, host) { var a = []; for (;;) a.push(new Array(1000).join('x') + "
                  "a.length); }",
                  "MiB"},
        BadScript{"HugeAnswer",
                  "function FindProxyForURL(url, host) { var s = 'PROXY a:1;'; while (s.length < 10000) s += s; "
                  "return s; }",
                  "more than"},
        BadScript{"TooLarge",
                  "/*" + std::string(70000, 'x') + "*/ function FindProxyForURL() { return 'DIRECT'; }",
                  "larger than"}),
    [](const ::testing::TestParamInfo<BadScript>& p) { return std::string(p.param.name); });

// An answer text, the entries it must parse into, and the proxy ParseAutoConfigAnswer must return;
// an empty first means no proxy.
struct AnswerCase {
  const char* answer;
  std::vector<PacEntry> entries;
  TPacProxyDaten first;
};

class PacAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(PacAnswerTest, EntriesInOrder) {
  const AnswerCase c = GetParam();
  EXPECT_EQ(ParseAutoConfigEntries(c.answer), c.entries) << c.answer;
  const TPacProxyDaten first = ParseAutoConfigAnswer(c.answer);
  EXPECT_EQ(first.Host, c.first.Host) << c.answer;
  EXPECT_EQ(first.Port, c.first.Port) << c.answer;
}

// A default PacEntry is used for every DIRECT entry, so expected lists compare with ==.
const PacEntry kDirect{};
PacEntry Proxy(const char* host, const char* port) { return PacEntry{PacEntry::Kind::Proxy, host, port}; }

// Parsing ignores case and lowercases hosts, skips empty and SOCKS entries, treats HTTP like
// PROXY, drops entries with no host, a port of 0 or above 65535, or a space, and strips IPv6
// brackets; a first proxy is returned only when the answer's first entry is one.
INSTANTIATE_TEST_SUITE_P(
    Answers, PacAnswerTest,
    ::testing::Values(
        AnswerCase{"PROXY Proxy9:3128; DIRECT", {Proxy("proxy9", "3128"), kDirect}, {"proxy9", "3128"}},
        AnswerCase{"DIRECT", {kDirect}, {}}, AnswerCase{"DIRECT; PROXY a:1", {kDirect, Proxy("a", "1")}, {}},
        AnswerCase{"  proxy a:1 ;;PROXY b:2;direct ", {Proxy("a", "1"), Proxy("b", "2"), kDirect}, {"a", "1"}},
        AnswerCase{"SOCKS s:1080; PROXY b:2", {Proxy("b", "2")}, {}},
        AnswerCase{"PROXY nohostport; PROXY a:0; PROXY a:70000; PROXY :80; PROXY a b:1", {}, {}},
        AnswerCase{"HTTP h:81", {Proxy("h", "81")}, {"h", "81"}},
        AnswerCase{"PROXY [::1]:3128", {Proxy("::1", "3128")}, {"::1", "3128"}}, AnswerCase{"", {}, {}}));

// UrlHost lowercases the host and drops scheme, user info, port, path and IPv6 brackets; text
// without a scheme comes back as the host itself.
TEST(PacUrlHostTest, HostOfUrls) {
  EXPECT_EQ(UrlHost("http://Relay.Example.com:8080/0/19/1"), "relay.example.com");
  EXPECT_EQ(UrlHost("http://user:pw@relay/"), "relay");
  EXPECT_EQ(UrlHost("http://[::1]:80/x"), "::1");
  EXPECT_EQ(UrlHost("relay.example"), "relay.example");
}

}  // namespace
}  // namespace qep
