// The search for the system's proxy: proxy addresses as the environment writes them,
// no_proxy with names and CIDR blocks, the order of the sources, the desktop's GSettings,
// and configuration scripts that choose, fail to load or fail to run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "config/registry_settings.h"
#include "ports.h"
#include "squid_proxy.h"
#include "temp_folder.h"
#include "test_endpoint.h"
#include "transport/system_proxy.h"
#include "transport_fixture.h"

namespace qep {
namespace {

using test::RecordedRequest;
using test::TestEndpoint;

struct AddressCase {
  const char* value;
  std::optional<ProxyAddress> expected;
};

class ProxyAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ProxyAddressTest, Parses) {
  const AddressCase c = GetParam();
  EXPECT_EQ(ParseProxyAddress(c.value), c.expected) << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProxyAddressTest,
    ::testing::Values(AddressCase{"proxy.example:3128", ProxyAddress{"proxy.example", "3128", "", ""}},
                      AddressCase{"http://Proxy.Example:8080/", ProxyAddress{"proxy.example", "8080", "", ""}},
                      AddressCase{" http://dom%5Calice:p%40ss@proxy:3128 ",
                                  ProxyAddress{"proxy", "3128", "dom\\alice", "p@ss"}},
                      AddressCase{"proxy.example", ProxyAddress{"proxy.example", "1080", "", ""}},
                      AddressCase{"[::1]:3128", ProxyAddress{"::1", "3128", "", ""}},
                      AddressCase{"socks5://proxy:1080", std::nullopt},
                      AddressCase{"https://proxy:443", std::nullopt}, AddressCase{"proxy:0", std::nullopt},
                      AddressCase{"proxy:65536", std::nullopt}, AddressCase{"proxy:80x", std::nullopt},
                      AddressCase{":3128", std::nullopt}, AddressCase{"", std::nullopt},
                      AddressCase{"[::1", std::nullopt}, AddressCase{"bad host:1", std::nullopt}));

struct NoProxyCase {
  const char* list;
  const char* host;
  bool excluded;
};

class NoProxyTest : public ::testing::TestWithParam<NoProxyCase> {};

TEST_P(NoProxyTest, Matches) {
  const NoProxyCase c = GetParam();
  EXPECT_EQ(NoProxyMatches(c.list, c.host), c.excluded) << "'" << c.list << "' for " << c.host;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NoProxyTest,
    ::testing::Values(NoProxyCase{"*", "anything.example", true}, NoProxyCase{"example.com", "example.com", true},
                      NoProxyCase{"example.com", "relay.Example.COM", true},
                      NoProxyCase{".example.com", "relay.example.com", true},
                      NoProxyCase{"*.example.com", "relay.example.com", true},
                      NoProxyCase{"example.com", "badexample.com", false},
                      NoProxyCase{"localhost, intern.example:8080", "relay.intern.example", true},
                      NoProxyCase{"a.example b.example", "b.example", true},
                      NoProxyCase{"10.0.0.0/8", "10.20.30.40", true}, NoProxyCase{"10.0.0.0/8", "11.0.0.1", false},
                      NoProxyCase{"192.168.1.0/24", "192.168.1.77", true},
                      NoProxyCase{"192.168.1.0/24", "192.168.2.1", false},
                      NoProxyCase{"127.0.0.1", "127.0.0.1", true},
                      NoProxyCase{"10.0.0.0/8", "relay.example", false}, NoProxyCase{"::1", "[::1]", true},
                      NoProxyCase{"fd00::/8", "fd12::1", true}, NoProxyCase{"fd00::/8", "fe80::1", false},
                      NoProxyCase{"10.0.0.0/33", "10.0.0.1", false}, NoProxyCase{"", "relay.example", false},
                      NoProxyCase{",,", "relay.example", false}));

// Sources of a test: its own variables, no desktop, no script unless given.
struct FakeSystem {
  std::map<std::string, std::string> variables;
  std::optional<DesktopProxySetting> desktop;
  std::string scriptUrl;

  SystemProxySources Sources() const {
    SystemProxySources sources;
    sources.Environment = [this](const char* name) -> std::optional<std::string> {
      const auto found = variables.find(name);
      if (found == variables.end()) return std::nullopt;
      return found->second;
    };
    sources.Desktop = [this] { return desktop; };
    sources.AutoConfigUrl = [this] { return scriptUrl; };
    sources.Download = &DownloadAutoConfigScript;
    sources.Limits.Time = std::chrono::milliseconds(1000);
    return sources;
  }
};

constexpr const char* kRelayUrl = "http://relay.example.com:8080/0/19/1";

class SystemProxyTest : public test::TransportTest {};

TEST_F(SystemProxyTest, EnvironmentVariablesInCurlsOrder) {
  struct Case {
    std::map<std::string, std::string> variables;
    const char* url;
    const char* origin;  // empty: the environment says nothing
    const char* host;    // empty: direct
  };
  const Case cases[] = {
      {{{"http_proxy", "lower:1"}, {"HTTP_PROXY", "upper:2"}}, kRelayUrl, "http_proxy", "lower"},
      {{{"HTTP_PROXY", "upper:2"}}, kRelayUrl, "HTTP_PROXY", "upper"},
      {{{"http_proxy", ""}, {"HTTP_PROXY", "upper:2"}}, kRelayUrl, "HTTP_PROXY", "upper"},
      {{{"all_proxy", "all:3"}}, kRelayUrl, "all_proxy", "all"},
      {{{"https_proxy", "secure:4"}}, kRelayUrl, "", ""},
      {{{"https_proxy", "secure:4"}, {"http_proxy", "plain:5"}},
       "https://relay.example.com/",
       "https_proxy",
       "secure"},
      {{{"http_proxy", "p:1"}, {"no_proxy", "example.com"}}, kRelayUrl, "no_proxy", ""},
      {{{"http_proxy", "p:1"}, {"NO_PROXY", "*"}}, kRelayUrl, "NO_PROXY", ""},
      {{{"http_proxy", "p:1"}, {"no_proxy", "other.example"}}, kRelayUrl, "http_proxy", "p"},
      {{{"no_proxy", "*"}}, kRelayUrl, "", ""},
  };
  for (const Case& c : cases) {
    FakeSystem system;
    system.variables = c.variables;
    const auto found = EnvironmentProxyFor(c.url, system.Sources());
    if (std::string(c.origin).empty()) {
      EXPECT_FALSE(found && found->Source != ProxySource::None) << c.url;
      continue;
    }
    ASSERT_TRUE(found) << c.origin;
    EXPECT_EQ(found->Source, ProxySource::Environment);
    EXPECT_EQ(found->Origin, c.origin);
    EXPECT_EQ(found->Address.Host, c.host) << c.origin;
  }
}

TEST_F(SystemProxyTest, UnusableVariableIsReportedAndTheSearchGoesOn) {
  FakeSystem system;
  system.variables = {{"http_proxy", "socks5://s:1080"}};
  system.desktop = DesktopProxySetting{};
  system.desktop->Mode = "manual";
  system.desktop->HttpHost = "desk.example";
  system.desktop->HttpPort = 3128;
  const SystemProxyFinding found = FindSystemProxy(kRelayUrl, system.Sources());
  EXPECT_EQ(found.Source, ProxySource::Desktop);
  EXPECT_EQ(found.Address.Host, "desk.example");
  // When nothing else decides, the unusable variable is what the user learns about.
  system.desktop.reset();
  const SystemProxyFinding none = FindSystemProxy(kRelayUrl, system.Sources());
  EXPECT_EQ(none.Source, ProxySource::None);
  ASSERT_EQ(none.Problems.size(), 1u);
  EXPECT_NE(none.Problems[0].find("http_proxy"), std::string::npos);
}

TEST_F(SystemProxyTest, DesktopSetting) {
  DesktopProxySetting setting;
  setting.HttpHost = "desk.example";
  setting.HttpPort = 3128;
  setting.IgnoreHosts = {"localhost", "127.0.0.0/8", "*.intern.example"};
  EXPECT_FALSE(DesktopProxyFor(kRelayUrl, setting)) << "mode none";
  setting.Mode = "manual";
  auto found = DesktopProxyFor(kRelayUrl, setting);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Address, (ProxyAddress{"desk.example", "3128", "", ""}));
  setting.UseAuthentication = true;
  setting.User = "bob";
  setting.Password = "pw";
  EXPECT_EQ(DesktopProxyFor(kRelayUrl, setting)->Address.User, "bob");
  found = DesktopProxyFor("http://relay.intern.example/", setting);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->Address.Host.empty()) << "ignored host goes direct";
  found = DesktopProxyFor("http://127.0.0.5/", setting);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->Address.Host.empty());
  setting.HttpPort = 0;
  EXPECT_FALSE(DesktopProxyFor(kRelayUrl, setting)) << "no port: no proxy";
}

TEST_F(SystemProxyTest, EnvironmentComesBeforeTheDesktopAndTheScript) {
  FakeSystem system;
  system.variables = {{"http_proxy", "env:1"}};
  system.desktop = DesktopProxySetting{};
  system.desktop->Mode = "manual";
  system.desktop->HttpHost = "desk";
  system.desktop->HttpPort = 2;
  system.scriptUrl = "http://127.0.0.1:1/never-asked.pac";
  EXPECT_EQ(FindSystemProxy(kRelayUrl, system.Sources()).Address.Host, "env");
  system.variables.clear();
  EXPECT_EQ(FindSystemProxy(kRelayUrl, system.Sources()).Address.Host, "desk");
}

// A script that chooses by host, served by a local HTTP server; its first proxy does not
// answer for one host, so the next entry is taken.
TEST_F(SystemProxyTest, ScriptEntriesAreHonouredInOrder) {
  TestEndpoint alive{[](const RecordedRequest&) { return test::Reply(200, "ok"); }};
  const unsigned short dead = test::FreePort();
  const std::string script =
      "function FindProxyForURL(url, host) {\n"
      "  if (host == 'direct.example') return 'DIRECT';\n"
      "  if (host == 'fallback.example') return 'PROXY 127.0.0.1:" +
      std::to_string(dead) + "; PROXY 127.0.0.1:" + alive.PortText() +
      "';\n"
      "  if (host == 'dead.example') return 'PROXY 127.0.0.1:" +
      std::to_string(dead) +
      "';\n"
      "  return 'PROXY 127.0.0.1:" +
      alive.PortText() + "; DIRECT';\n}";
  TestEndpoint server{[script](const RecordedRequest& request) {
    if (request.target == "/proxy.pac") return test::Reply(200, script);
    return test::Reply(404, "not here");
  }};
  FakeSystem system;
  system.scriptUrl = server.BaseUrl() + "/proxy.pac";
  struct Case {
    const char* host;
    std::string expected;
  };
  const Case cases[] = {{"direct.example", ""},
                        {"fallback.example", "127.0.0.1:" + alive.PortText()},
                        {"dead.example", "127.0.0.1:" + std::to_string(dead)},
                        {"relay.example", "127.0.0.1:" + alive.PortText()}};
  for (const Case& c : cases) {
    const SystemProxyFinding found =
        FindSystemProxy(std::string("http://") + c.host + ":80/0/19/1", system.Sources());
    EXPECT_EQ(found.Source, ProxySource::AutoConfig) << c.host;
    EXPECT_EQ(found.Origin, system.scriptUrl);
    EXPECT_TRUE(found.Problems.empty()) << c.host;
    const std::string got = found.Address.Host.empty() ? "" : found.Address.Host + ":" + found.Address.Port;
    EXPECT_EQ(got, c.expected) << c.host << " (answer " << found.PacAnswer << ")";
  }
  EXPECT_EQ(server.Requests().front().Header("User-Agent"), "QEPWORKS");
}

TEST_F(SystemProxyTest, ScriptProblemsAreReportedAndGoDirect) {
  TestEndpoint server{[](const RecordedRequest& request) {
    if (request.target == "/broken.pac") return test::Reply(200, "function FindProxyForURL( {");
    if (request.target == "/loop.pac") return test::Reply(200, "function FindProxyForURL() { for(;;){} }");
    return test::Reply(404, "not here");
  }};
  struct Case {
    std::string url;
    const char* problem;  // a part of the reported text
  };
  const Case cases[] = {
      {server.BaseUrl() + "/missing.pac", "404"},
      {"http://127.0.0.1:" + std::to_string(test::FreePort()) + "/proxy.pac", "konnte nicht geladen"},
      {server.BaseUrl() + "/broken.pac", "fehlerhaft"},
      {server.BaseUrl() + "/loop.pac", "longer than"}};
  for (const Case& c : cases) {
    FakeSystem system;
    system.scriptUrl = c.url;
    const SystemProxyFinding found = FindSystemProxy(kRelayUrl, system.Sources());
    EXPECT_TRUE(found.Address.Host.empty()) << c.url;
    ASSERT_EQ(found.Problems.size(), 1u) << c.url;
    EXPECT_NE(found.Problems[0].find(c.problem), std::string::npos) << found.Problems[0];
    EXPECT_NE(found.Problems[0].find(c.url), std::string::npos) << found.Problems[0];
  }
}

TEST_F(SystemProxyTest, DetectionShowsProblemsAndFeedsThePreparation) {
  TestEndpoint server{[](const RecordedRequest&) { return test::Reply(500, "kaputt"); }};
  test::WriteAutoConfigUrl(settings_.Path(), server.BaseUrl() + "/proxy.pac");
  EXPECT_EQ(ReadAutoConfigUrl(), server.BaseUrl() + "/proxy.pac");
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("all_proxy");
  ::unsetenv("ALL_PROXY");
  InstallSystemProxyDetection();
  EXPECT_FALSE(PrepareProxySettings(false, 0, 0, false, kRelayUrl, ""));
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_NE(boxes_.Calls()[0].text.find("500"), std::string::npos);

  ::setenv("http_proxy", "http://carol:pw@envproxy.example:3128", 1);
  boxes_.Clear();
  EXPECT_TRUE(PrepareProxySettings(false, 0, 0, false, kRelayUrl, ""));
  ::unsetenv("http_proxy");
  EXPECT_EQ(boxes_.Count(), 0u);
  const ProxyDialogValues stored = StoredProxyDialogValues();
  EXPECT_EQ(stored.ProxyServer, "envproxy.example");
  EXPECT_EQ(stored.Port, "3128");
  EXPECT_EQ(stored.Username, "carol");
  EXPECT_EQ(stored.Password, "pw");
  EXPECT_NE(ReadRegText(kProxyPasswordValue, kProxyKey), "pw") << "the password is stored enciphered";
}

// GNOME's setting through GSettings, read from a key file back-end of this test's own.
// GIO chooses its back-end once per process; CTest runs every test in a process of its own.
TEST(DesktopProxySettingTest, ReadsGnomeSettings) {
  test::TempFolder home("qep-gsettings");
  std::filesystem::create_directories(home / "glib-2.0/settings");
  std::ofstream(home / "glib-2.0/settings/keyfile")
      << "[system/proxy]\nmode='manual'\nignore-hosts=['localhost', '10.0.0.0/8']\n"
      << "[system/proxy/http]\nhost='desk.example'\nport=3128\nuse-authentication=true\n"
      << "authentication-user='bob'\n";
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  ::setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
  const std::optional<DesktopProxySetting> setting = ReadDesktopProxySetting();
  if (!setting) GTEST_SKIP() << "the schema org.gnome.system.proxy is not installed (gsettings-desktop-schemas)";
  EXPECT_EQ(setting->Mode, "manual");
  EXPECT_EQ(setting->HttpHost, "desk.example");
  EXPECT_EQ(setting->HttpPort, 3128);
  EXPECT_TRUE(setting->UseAuthentication);
  EXPECT_EQ(setting->User, "bob");
  EXPECT_EQ(setting->IgnoreHosts, (std::vector<std::string>{"localhost", "10.0.0.0/8"}));
}

}  // namespace
}  // namespace qep
