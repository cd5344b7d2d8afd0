// Where the console's proxy comes from when none is stored. The first source that names a
// proxy, or says "go direct", decides. The environment comes first, read as curl reads it:
// http_proxy (then HTTP_PROXY, then all_proxy / ALL_PROXY) for http URLs, https_proxy /
// HTTPS_PROXY for https URLs, and no_proxy / NO_PROXY ("*", names that also cover their
// subdomains, addresses and CIDR blocks) sends the matching hosts direct. Then the
// desktop's manual setting (GNOME org.gnome.system.proxy, mode "manual", with its
// ignore-hosts). Last an automatic configuration script: the address in the system key's
// AutoConfigURL, else the desktop's autoconfig-url (mode "auto"). The script is downloaded
// without a proxy and run bounded in time and memory; its answer's entries are honoured in
// order (DIRECT, or the first PROXY whose port takes a connection).
// A script that cannot be downloaded or run is reported as a problem and the search goes
// on as if there were none, which ends in a direct connection.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_proxy.h"
#include "transport/pac_script.h"
#include "transport/proxy_definition.h"

namespace qep {

enum class ProxySource { None, Environment, Desktop, AutoConfig };
std::string_view ProxySourceName(ProxySource source);

// A proxy address as the environment writes it: "host:port", "http://user:pw@host:port/",
// "[::1]:3128". Without a port curl's 1080 applies. nullopt for a scheme other than http,
// an empty or malformed host, or a port outside 1 to 65535.
struct ProxyAddress {
  std::string Host;
  std::string Port;
  std::string User;
  std::string Password;
  bool operator==(const ProxyAddress&) const = default;
};
std::optional<ProxyAddress> ParseProxyAddress(std::string_view value);

// Whether `host` is excluded by a no_proxy list (curl's rules, addresses also by CIDR).
bool NoProxyMatches(std::string_view noProxy, std::string_view host);

struct SystemProxyFinding {
  ProxySource Source = ProxySource::None;
  std::string Origin;                 // the variable, setting or script address that decided
  ProxyAddress Address;               // empty Host: direct
  std::string PacAnswer;              // what the script answered, when one ran
  std::vector<std::string> Problems;  // for the user, in the current language
};

// What the search reads; every part can be replaced (tests), the defaults read the system.
struct SystemProxySources {
  std::function<std::optional<std::string>(const char* name)> Environment;
  std::function<std::optional<DesktopProxySetting>()> Desktop;
  std::function<std::string()> AutoConfigUrl;                   // the system key's value
  std::function<std::string(const std::string& url)> Download;  // raises on failure
  PacLimits Limits;
  std::chrono::milliseconds ProxyCheck{1500};  // connect time-out when choosing among PROXY entries
  static SystemProxySources System();
};

// The environment's and the desktop's say for the URL; nullopt when they say nothing.
std::optional<SystemProxyFinding> EnvironmentProxyFor(std::string_view url, const SystemProxySources& sources);
std::optional<SystemProxyFinding> DesktopProxyFor(std::string_view url, const DesktopProxySetting& setting);

// The whole search for the URL in the order above.
SystemProxyFinding FindSystemProxy(std::string_view url, const SystemProxySources& sources);

// DetectSystemProxy: the search with the system's sources; its problems are shown to the
// user as warning boxes and logged. Installed as the proxy settings' detector by
// InstallSystemProxyDetection.
TProxyEinst DetectSystemProxy(std::string_view url);
void InstallSystemProxyDetection();

// The configuration script's address in the system key (ReadAutoConfigUrl), empty when none.
std::string ReadAutoConfigUrl();
// DownloadAutoConfigScript for an address: the body, without a proxy, redirects followed,
// at most 1 MiB, at most 10 s. Raises std::runtime_error with the reason.
std::string DownloadAutoConfigScript(const std::string& address);

}  // namespace qep
