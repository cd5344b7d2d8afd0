/*
 * Decides which HTTP proxy the system would use for a URL, or that the connection goes direct, by
 * trying environment variables, then the desktop's manual setting, then an automatic configuration
 * script. FindSystemProxy reaches every source through the function pointers in SystemProxySources
 * and skips any pointer that is empty; System() fills them with the real readers. The parsing
 * helpers check proxy addresses and match hosts against no_proxy-style lists, IP prefixes
 * included. DetectSystemProxy reports each problem collected on the way and turns the finding into
 * a TProxyEinst, and InstallSystemProxyDetection registers it as the detector.
 */
#include "transport/system_proxy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "config/registry_settings.h"
#include "support/log.h"
#include "support/user_report.h"
#include "transport/proxy_text.h"
#include "transport/tcp_client.h"
#include "transport/transport_texts.h"

namespace qep {

namespace {

using proxy_text::IsHostText;
using proxy_text::IsPort;
using proxy_text::Lower;
using proxy_text::Trimmed;

// The script body limit, enforced both by the write callback and by curl's maximum file size.
constexpr std::size_t kMaxScriptBytes = 1u << 20;
constexpr long kScriptDownloadMs = 10000;
constexpr long kScriptConnectMs = 4000;
// The port assumed when a proxy address names none, the same default curl uses.
constexpr std::string_view kCurlDefaultProxyPort = "1080";

// Decodes %XX escapes in user names and passwords, so "a%40b" becomes "a@b"; a '%' that is not
// followed by two hex digits is kept as it stands.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// An IP address (v4 or v6) as 16 bytes plus its family; nullopt for a name.
struct IpAddress {
  // Family stays 0 until an address is parsed; Bits() is the full prefix length for the family.
  int Family = 0;
  std::array<unsigned char, 16> Bytes{};
  int Bits() const { return Family == AF_INET ? 32 : 128; }
};

// A bracketed form is unwrapped first; 45 characters is the longest IPv6 text form. IPv4 is tried
// before IPv6, and inet_pton returns 1 only on success.
std::optional<IpAddress> ParseIp(std::string_view text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > 45) return std::nullopt;
  const std::string copy(text);
  IpAddress address;
  if (inet_pton(AF_INET, copy.c_str(), address.Bytes.data()) == 1) {
    address.Family = AF_INET;
    return address;
  }
  if (inet_pton(AF_INET6, copy.c_str(), address.Bytes.data()) == 1) {
    address.Family = AF_INET6;
    return address;
  }
  return std::nullopt;
}

// Compares the first `bits` bits: whole bytes first, then the high bits of the next byte. For 20
// bits it compares bytes 0 and 1, then byte 2 under the mask 0xF0; with 128 bits the rest is 0, so
// it returns before reading past the array.
bool SamePrefix(const IpAddress& a, const IpAddress& b, int bits) {
  for (int i = 0; i < bits / 8; ++i) {
    if (a.Bytes[i] != b.Bytes[i]) return false;
  }
  const int rest = bits % 8;
  if (rest == 0) return true;
  const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (a.Bytes[bits / 8] & mask) == (b.Bytes[bits / 8] & mask);
}

// One no_proxy entry against a host (lower case, without brackets and trailing dot).
bool EntryMatches(std::string_view entry, std::string_view host, const std::optional<IpAddress>& hostIp) {
  // "*" matches every host.
  if (entry == "*") return true;
  const std::size_t slash = entry.find('/');
  const std::optional<IpAddress> entryIp = ParseIp(entry.substr(0, slash));
  // An IP entry matches only an IP host of the same family; a name host never matches it.
  if (entryIp) {
    if (!hostIp || hostIp->Family != entryIp->Family) return false;
    int bits = entryIp->Bits();
    if (slash != std::string_view::npos) {
      const std::string_view prefix = entry.substr(slash + 1);
      int value = -1;
      auto [end, ec] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), value);
      if (ec != std::errc() || end != prefix.data() + prefix.size() || value < 0 || value > bits) return false;
      bits = value;
    }
    return SamePrefix(*hostIp, *entryIp, bits);
  }
  // A slash after a name makes the entry unusable.
  if (slash != std::string_view::npos) return false;
  // A name, possibly with a port (which does not narrow it) and a leading "*." or ".".
  if (const std::size_t colon = entry.find(':'); colon != std::string_view::npos) entry = entry.substr(0, colon);
  // "*.corp" and ".corp" both reduce to "corp", which then matches "corp" itself and every
  // subdomain of it.
  if (entry.starts_with("*.")) entry.remove_prefix(1);
  if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  while (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
  if (entry.empty()) return false;
  if (host == entry) return true;
  // The suffix counts only at a label boundary: "corp" matches "a.corp" but not "acorp".
  return host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

// A URL without "://" is treated as http.
std::string Scheme(std::string_view url) {
  const std::size_t colon = url.find("://");
  return colon == std::string_view::npos ? "http" : Lower(url.substr(0, colon));
}

// An unset variable gives nullopt; a variable that is set but empty gives an empty string.
std::optional<std::string> SystemVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The first of the variables that is set and not empty.
std::optional<std::pair<std::string, std::string>> FirstSet(const SystemProxySources& sources,
                                                            std::initializer_list<const char*> names) {
  // Names are tried in the order given, and a value of only whitespace counts as unset. The result
  // pairs the variable's name with its value.
  for (const char* name : names) {
    const std::optional<std::string> value = sources.Environment ? sources.Environment(name) : std::nullopt;
    if (value && !Trimmed(*value).empty()) return std::pair<std::string, std::string>(name, *value);
  }
  return std::nullopt;
}

// A probe TCP connect bounded by `timeout`. Any exception, including std::stoi rejecting the port,
// is logged and counts as unreachable.
bool PortTakesConnection(const std::string& host, const std::string& port, std::chrono::milliseconds timeout) {
  try {
    TcpTimeouts timeouts;
    timeouts.ConnectMs = static_cast<int>(timeout.count());
    TcpConnection connection(timeouts);
    connection.Connect(host, std::stoi(port));
    return true;
  } catch (const std::exception& failure) {
    LogInfo(logcat::kTransport,
            "configuration script's proxy " + host + ":" + port + " not reachable: " + failure.what());
    return false;
  }
}

// The libcurl write callback. Returning 0 instead of n makes curl stop with CURLE_WRITE_ERROR,
// which DownloadAutoConfigScript reports as an oversize script.
size_t CollectBody(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  const size_t n = size * count;
  if (body->size() + n > kMaxScriptBytes) return 0;
  body->append(data, n);
  return n;
}

}  // namespace

std::string_view ProxySourceName(ProxySource source) {
  switch (source) {
    case ProxySource::None:
      return "none";
    case ProxySource::Environment:
      return "environment";
    case ProxySource::Desktop:
      return "desktop setting";
    case ProxySource::AutoConfig:
      return "automatic configuration script";
  }
  // Reached only for a value outside the listed enumerators.
  return "none";
}

std::optional<ProxyAddress> ParseProxyAddress(std::string_view value) {
  value = Trimmed(value);
  if (const std::size_t scheme = value.find("://"); scheme != std::string_view::npos) {
    if (Lower(value.substr(0, scheme)) != "http") return std::nullopt;
    value.remove_prefix(scheme + 3);
  }
  // The path, query and fragment are cut off.
  value = value.substr(0, value.find_first_of("/?#"));
  ProxyAddress address;
  // rfind takes the last '@', so a password that contains '@' stays in the user part.
  if (const std::size_t at = value.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = value.substr(0, at);
    const std::size_t colon = user.find(':');
    address.User = PercentDecoded(user.substr(0, colon));
    if (colon != std::string_view::npos) address.Password = PercentDecoded(user.substr(colon + 1));
    value.remove_prefix(at + 1);
  }
  std::string_view host;
  std::string_view port;
  // A bracketed host must be an IP literal, and only ":port" may follow the closing bracket.
  if (!value.empty() && value.front() == '[') {
    const std::size_t close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = value.substr(1, close - 1);
    const std::string_view rest = value.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
    if (!ParseIp(host)) return std::nullopt;
  } else {
    const std::size_t colon = value.find(':');
    host = value.substr(0, colon);
    if (colon != std::string_view::npos) port = value.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (!IsHostText(host)) return std::nullopt;
  if (port.empty()) port = kCurlDefaultProxyPort;
  if (!IsPort(port)) return std::nullopt;
  address.Host = Lower(host);
  address.Port = std::string(port);
  return address;
}

bool NoProxyMatches(std::string_view noProxy, std::string_view host) {
  // The host is trimmed and lowercased, and brackets and trailing dots are removed to match the
  // form of the entries; an empty host matches nothing.
  std::string name = Lower(Trimmed(host));
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return false;
  const std::optional<IpAddress> hostIp = ParseIp(name);
  std::size_t start = 0;
  const std::string list = Lower(noProxy);
  while (start < list.size()) {
    // Entries are separated by commas, spaces or tabs, and empty entries between adjacent
    // separators are skipped. For example, "localhost, .corp" matches "a.corp".
    const std::size_t end = list.find_first_of(", \t", start);
    const std::string_view entry =
        std::string_view(list).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!entry.empty() && EntryMatches(entry, name, hostIp)) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

SystemProxySources SystemProxySources::System() {
  SystemProxySources sources;
  sources.Environment = &SystemVariable;
  sources.Desktop = &ReadDesktopProxySetting;
  sources.AutoConfigUrl = &ReadAutoConfigUrl;
  sources.Download = &DownloadAutoConfigScript;
  return sources;
}

std::optional<SystemProxyFinding> EnvironmentProxyFor(std::string_view url, const SystemProxySources& sources) {
  // An https URL reads the https_proxy family and any other URL the http_proxy family, lower case
  // before upper case, and all_proxy last.
  const bool https = Scheme(url) == "https";
  const auto named = https ? FirstSet(sources, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                           : FirstSet(sources, {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
  if (!named) return std::nullopt;
  SystemProxyFinding finding;
  finding.Source = ProxySource::Environment;
  finding.Origin = named->first;
  if (const auto noProxy = FirstSet(sources, {"no_proxy", "NO_PROXY"});
      noProxy && NoProxyMatches(noProxy->second, UrlHost(url))) {
    finding.Origin = noProxy->first;
    // An Environment finding with an empty address means direct; Origin then names the no_proxy
    // variable.
    return finding;  // direct
  }
  const std::optional<ProxyAddress> address = ParseProxyAddress(named->second);
  if (!address) {
    // An address we cannot use decides nothing: the search goes on, and the user learns why.
    finding.Source = ProxySource::None;
    // Source None tells FindSystemProxy to keep the problem and try the other sources.
    finding.Problems.push_back(FormatText(TransportText("coProxyVariable"), {named->first}));
    return finding;
  }
  finding.Address = *address;
  return finding;
}

std::optional<SystemProxyFinding> DesktopProxyFor(std::string_view url, const DesktopProxySetting& setting) {
  // Only the "manual" mode answers here; a missing host or a port outside 1 to 65535 gives
  // nullopt, so the search moves on.
  if (setting.Mode != "manual") return std::nullopt;
  const bool https = Scheme(url) == "https";
  const std::string& host = https ? setting.HttpsHost : setting.HttpHost;
  const int port = https ? setting.HttpsPort : setting.HttpPort;
  if (host.empty() || port < 1 || port > 65535) return std::nullopt;
  SystemProxyFinding finding;
  finding.Source = ProxySource::Desktop;
  finding.Origin = "org.gnome.system.proxy";
  std::string ignore;
  // The ignore list is joined with commas into the no_proxy form that NoProxyMatches reads.
  for (const std::string& entry : setting.IgnoreHosts) ignore += entry + ",";
  if (NoProxyMatches(ignore, UrlHost(url))) return finding;  // direct
  const std::optional<ProxyAddress> address = ParseProxyAddress(host + ":" + std::to_string(port));
  if (!address) return std::nullopt;
  finding.Address = *address;
  // Credentials are taken only when the setting asks for authentication.
  if (setting.UseAuthentication) {
    finding.Address.User = setting.User;
    finding.Address.Password = setting.Password;
  }
  return finding;
}

SystemProxyFinding FindSystemProxy(std::string_view url, const SystemProxySources& sources) {
  SystemProxyFinding finding;
  if (auto found = EnvironmentProxyFor(url, sources)) {
    if (found->Source != ProxySource::None) return *found;
    // Only the problems of an unusable environment address are kept; the search continues with the
    // desktop setting.
    finding.Problems = found->Problems;
  }
  std::optional<DesktopProxySetting> desktop = sources.Desktop ? sources.Desktop() : std::nullopt;
  if (desktop) {
    if (auto found = DesktopProxyFor(url, *desktop)) return *found;
  }
  std::string scriptUrl = sources.AutoConfigUrl ? sources.AutoConfigUrl() : std::string();
  // The script address from AutoConfigUrl comes first, and the desktop's "auto" mode URL is used
  // only when that is empty.
  if (scriptUrl.empty() && desktop && desktop->Mode == "auto") scriptUrl = desktop->AutoconfigUrl;

  // With no script this returns Source None and an empty address, meaning no proxy was found.
  if (scriptUrl.empty() || !sources.Download) return finding;
  finding.Origin = scriptUrl;
  std::string script;
  try {
    script = sources.Download(scriptUrl);
  } catch (const std::exception& failure) {
    finding.Problems.push_back(FormatText(TransportText("coPacNichtLadbar"), {scriptUrl, failure.what()}));
    return finding;
  }
  try {
    finding.PacAnswer = EvaluateAutoConfigScript(script, url, UrlHost(url), sources.Limits);
  } catch (const PacError& failure) {
    finding.Problems.push_back(FormatText(TransportText("coPacFehler"), {scriptUrl, failure.what()}));
    return finding;
  }
  // From here on the source is AutoConfig, even when the result is direct.
  finding.Source = ProxySource::AutoConfig;
  const std::vector<PacEntry> entries = ParseAutoConfigEntries(finding.PacAnswer);
  // Entries are taken in the script's order. A DIRECT entry before any reachable proxy means
  // direct; otherwise the first proxy that accepts a TCP connection within ProxyCheck is chosen.
  for (const PacEntry& entry : entries) {
    if (entry.Type == PacEntry::Kind::Direct) return finding;
    if (PortTakesConnection(entry.Host, entry.Port, sources.ProxyCheck)) {
      finding.Address.Host = entry.Host;
      finding.Address.Port = entry.Port;
      return finding;
    }
  }
  // Only proxies, none of them answering: the first one, so that the connection attempt
  // tells the user that the proxy cannot be reached, instead of a silent direct attempt.
  if (!entries.empty()) {
    finding.Address.Host = entries.front().Host;
    finding.Address.Port = entries.front().Port;
  }
  return finding;
}

TProxyEinst DetectSystemProxy(std::string_view url) {
  const SystemProxyFinding finding = FindSystemProxy(url, SystemProxySources::System());
  // Each problem is both logged and shown to the user as a warning.
  for (const std::string& problem : finding.Problems) {
    LogWarning(logcat::kTransport, problem);
    ShowMessageBox(TransportText("GlMessBox110"), problem, MessageBoxIcon::Warning, MessageBoxButtons::Ok);
  }
  if (finding.Source != ProxySource::None) {
    LogInfo(logcat::kTransport,
            std::string("system proxy from the ") + std::string(ProxySourceName(finding.Source)) + " (" +
                finding.Origin + "): " +
                (finding.Address.Host.empty() ? std::string("direct")
                                              : finding.Address.Host + ":" + finding.Address.Port));
  }
  TProxyEinst result;
  result.Host = finding.Address.Host;
  // The port is cleared for a direct result, so an empty host always comes with an empty port.
  result.Port = result.Host.empty() ? std::string() : finding.Address.Port;
  result.User = finding.Address.User;
  result.Password = finding.Address.Password;
  return result;
}

void InstallSystemProxyDetection() { SetSystemProxyDetector(&DetectSystemProxy); }

std::string ReadAutoConfigUrl() { return ReadRegText(kAutoConfigUrlValue, kInternetSettingsKey); }

// Throws std::runtime_error on any failure, with curl's error text, an oversize message or the
// HTTP status.
std::string DownloadAutoConfigScript(const std::string& address) {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) throw std::runtime_error("HTTP client could not be created");
  std::string body;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
  // Both the request and any redirect are limited to http and https, and redirects to at most
  // five.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // An empty proxy string makes curl skip every proxy, environment variables included, so the
  // download goes direct.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "QEPWORKS");
  // Keeps curl from using signals for its timeouts, which matters when the call runs outside the
  // main thread.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, kScriptDownloadMs);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kScriptConnectMs);
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxScriptBytes));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  curl_slist* headers = curl_slist_append(nullptr, "Accept: text/html, */*");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  const CURLcode rc = curl_easy_perform(handle);
  long status = 0;
  // The status is read before cleanup, because cleanup frees the handle.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
  // Both ways curl reports an oversize body lead to the same message.
  if (rc == CURLE_WRITE_ERROR || rc == CURLE_FILESIZE_EXCEEDED) {
    throw std::runtime_error("the script is larger than " + std::to_string(kMaxScriptBytes) + " bytes");
  }
  // curl's detailed error buffer is preferred, and the generic text for the code is the fallback.
  if (rc != CURLE_OK) throw std::runtime_error(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc));
  // Any status outside 200 to 299 is an error, including 0 when no response arrived.
  if (status < 200 || status > 299) throw std::runtime_error("HTTP status " + std::to_string(status));
  return body;
}

}  // namespace qep
