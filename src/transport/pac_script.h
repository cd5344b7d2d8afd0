// Automatic proxy configuration: the script (a "PAC file") that answers, for a URL and its
// host, which proxies to use. The script runs in our own copy of the duktape JavaScript
// engine with the usual helper functions (isPlainHostName, dnsDomainIs, isInNet, shExpMatch,
// weekdayRange, …). A script is foreign input: every run is bounded in time and memory, the
// script's size and its answer's length are bounded, and whatever goes wrong (a syntax
// error, an endless loop, a script that eats memory, an answer that is no text) raises
// PacError with the reason instead of hanging or ending the program.
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qep {

class PacError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PacLimits {
  std::chrono::milliseconds Time{2000};  // the whole run: compiling and the call
  std::size_t MemoryBytes = 32u << 20;   // everything the engine allocates at once
  std::size_t ScriptBytes = 1u << 20;    // the script text itself
  std::size_t AnswerBytes = 4096;        // the answer text
};

// TPacProxyDaten: the first entry of a script's answer when it is a proxy.
struct TPacProxyDaten {
  std::string Host;
  std::string Port;
};

// One entry of an answer such as "PROXY a:3128; PROXY b:8080; DIRECT".
struct PacEntry {
  enum class Kind { Direct, Proxy } Type = Kind::Direct;
  std::string Host;  // lower case
  std::string Port;
  bool operator==(const PacEntry&) const = default;
};

// Runs FindProxyForURL(url, host) of the script. Raises PacError.
std::string EvaluateAutoConfigScript(std::string_view script, std::string_view url, std::string_view host,
                                     const PacLimits& limits = {});

// Every usable entry of an answer, in its order: "DIRECT", and "PROXY host:port" or
// "HTTP host:port" with a port of 1 to 65535. Entries we cannot use (SOCKS, HTTPS, a proxy
// without a port, anything unknown) are left out; the order of the rest is kept.
std::vector<PacEntry> ParseAutoConfigEntries(std::string_view answer);

// The answer's first entry when it is a proxy (lower-cased host and port); empty when the
// answer does not start with one.
TPacProxyDaten ParseAutoConfigAnswer(std::string_view answer);

// The host of a URL as the script is given it: without scheme, user, port and path.
std::string UrlHost(std::string_view url);

}  // namespace qep
