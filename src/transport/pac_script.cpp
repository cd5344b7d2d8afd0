/*
 * Runs a proxy auto-configuration script's FindProxyForURL in a fresh duktape heap. The heap's
 * allocator and its interrupt check share one Budget, so every run stops at a time deadline or a
 * memory limit. Two native lookups and a JavaScript helper library are installed first. The script
 * is then compiled, loaded and called inside one protected call that records how far it came.
 * EvaluateAutoConfigScript turns the outcome into the answer text or a PacError naming the stage
 * or the exceeded limit. ParseAutoConfigEntries and ParseAutoConfigAnswer split that answer into
 * entries, and UrlHost derives the host argument from a URL.
 */
#include "transport/pac_script.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "duktape.h"
#include "support/log.h"
#include "transport/proxy_text.h"

namespace qep {

namespace {

using proxy_text::IsHostText;
using proxy_text::IsPort;
using proxy_text::Lower;
using proxy_text::Trimmed;
using Clock = std::chrono::steady_clock;

// What one run may still spend; the engine's allocator and its interrupt check read it.
struct Budget {
  // Compared with the steady clock by both the interrupt check and the name lookup.
  Clock::time_point deadline;
  // Bytes the engine currently holds, counted without the size headers.
  std::size_t used = 0;
  std::size_t limit = 0;
  // Sticky flags read after the run: a hit limit reaches the caller as an ordinary engine error,
  // and only these say which limit it was.
  bool overTime = false;
  bool overMemory = false;
};

// Every block carries its size in front, so that the budget knows what a free gives back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Refuses a request larger than the room left. Taking min(used, limit) keeps the subtraction from
// wrapping. Example: limit 32 MiB, used 31.5 MiB, request 1 MiB gives room 0.5 MiB, so the request
// is refused and overMemory is set. A malloc failure also returns null but sets no flag, so it is
// reported as a plain engine error.
void* Allocate(void* udata, duk_size_t size) {
  auto* budget = static_cast<Budget*>(udata);
  if (size == 0) return nullptr;
  if (size > budget->limit - std::min(budget->used, budget->limit)) {
    budget->overMemory = true;
    return nullptr;
  }
  // The first kHeader bytes keep the requested size; the pointer handed out starts after them, so
  // it keeps the strictest alignment.
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->used += size;
  return block + kHeader;
}

// Gives back exactly the size written at allocation; the clamp keeps used from wrapping below
// zero.
void Release(void* udata, void* pointer) {
  if (pointer == nullptr) return;
  auto* budget = static_cast<Budget*>(udata);
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  budget->used -= std::min(size, budget->used);
  std::free(block);
}

// A null pointer acts as an allocation and a zero size as a release, as realloc does.
void* Reallocate(void* udata, void* pointer, duk_size_t size) {
  if (pointer == nullptr) return Allocate(udata, size);
  if (size == 0) {
    Release(udata, pointer);
    return nullptr;
  }
  auto* budget = static_cast<Budget*>(udata);
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t old = 0;
  std::memcpy(&old, block, sizeof old);
  // Only growth is charged. Example: old 100, new 300 needs 200 bytes of room; shrinking is never
  // refused.
  if (size > old && size - old > budget->limit - std::min(budget->used, budget->limit)) {
    budget->overMemory = true;
    return nullptr;
  }
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  // On failure the old block stays valid and stays counted, since used is only changed after
  // success.
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  // Swaps the block's old size for the new one in the running total.
  budget->used = budget->used - std::min(old, budget->used) + size;
  return grown + kHeader;
}

// Only reached for an error outside a protected call, which this module never makes.
[[noreturn]] void Fatal(void*, const char* message) {
  Log(LogLevel::Error, logcat::kTransport,
      std::string("automatic proxy configuration engine failed: ") + (message ? message : "?"));
  std::abort();
}

// Native functions receive only the context, so the budget is fetched back from the heap's
// memory-function data.
Budget* BudgetOf(duk_context* ctx) {
  duk_memory_functions functions;
  duk_get_memory_functions(ctx, &functions);
  return static_cast<Budget*>(functions.udata);
}

// The native helpers hold no C++ object with a destructor while they call the engine: an
// engine error (out of memory in a push) unwinds with longjmp, past any destructor.

// dnsResolve's lookup: the first IPv4 address of the name, empty when there is none or the
// time budget is spent (the interrupt check then ends the run). A literal address is
// answered without asking the resolver.
duk_ret_t NativeResolve(duk_context* ctx) {
  // Stays empty when nothing is found; the script's dnsResolve turns '' into null.
  char found[INET_ADDRSTRLEN] = {0};
  Budget* budget = BudgetOf(ctx);
  // The safe conversion keeps a throwing toString of the argument from escaping here.
  const char* host = duk_safe_to_string(ctx, 0);
  // A blocking lookup after the deadline would only prolong a run that must fail. Setting overTime
  // makes the caller report time, not a lookup result.
  if (Clock::now() >= budget->deadline) {
    budget->overTime = true;
  } else if (host != nullptr && host[0] != '\0' && std::strlen(host) <= 255) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // The first try accepts only a numeric address, so a literal never reaches the resolver; the
    // second try does a full lookup. Both ask for IPv4 only.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &list);
    if (rc != 0) {
      hints.ai_flags = 0;
      rc = getaddrinfo(host, nullptr, &hints, &list);
    }
    if (rc == 0 && list != nullptr) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
      // Only the first address of the list is used.
      if (inet_ntop(AF_INET, &address->sin_addr, found, sizeof found) == nullptr) found[0] = '\0';
    }
    if (list != nullptr) freeaddrinfo(list);
  }
  duk_push_string(ctx, found);
  return 1;
}

// myIpAddress: the first IPv4 address of an interface that is up and not the loopback,
// else the loopback address. Asking the interfaces costs no name lookup.
duk_ret_t NativeMyAddress(duk_context* ctx) {
  // Stays the loopback text when no other IPv4 interface address is found or the interface list
  // cannot be read.
  char found[INET_ADDRSTRLEN] = "127.0.0.1";
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
      char text[INET_ADDRSTRLEN] = {0};
      if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
        // Copies the whole buffer, so the terminating zero comes along.
        std::memcpy(found, text, sizeof text);
        break;
      }
    }
    freeifaddrs(list);
  }
  duk_push_string(ctx, found);
  return 1;
}

// The helper functions every configuration script may call.
constexpr const char* kHelpers = R"JS(
var __qepDays = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __qepMonths = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  host = String(host).toLowerCase(); domain = String(domain).toLowerCase();
  return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host).toLowerCase(); hostdom = String(hostdom).toLowerCase();
  if (host === hostdom) return true;
  return host.indexOf('.') < 0 && hostdom.indexOf(host + '.') === 0;
}
function dnsResolve(host) { var a = __qepResolve(String(host)); return a === '' ? null : a; }
function isResolvable(host) { return dnsResolve(host) !== null; }
function myIpAddress() { return __qepMyAddress(); }
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function __qepAddress(text) {
  var p = String(text).split('.');
  if (p.length !== 4) return NaN;
  var n = 0;
  for (var i = 0; i < 4; i++) {
    if (!/^\d{1,3}$/.test(p[i]) || +p[i] > 255) return NaN;
    n = n * 256 + (+p[i]);
  }
  return n;
}
function isInNet(host, pattern, mask) {
  var ip = /^\d+\.\d+\.\d+\.\d+$/.test(String(host)) ? String(host) : dnsResolve(host);
  if (ip === null) return false;
  var a = __qepAddress(ip), p = __qepAddress(pattern), m = __qepAddress(mask);
  if (isNaN(a) || isNaN(p) || isNaN(m)) return false;
  return ((a & m) >>> 0) === ((p & m) >>> 0);
}
function shExpMatch(str, shexp) {
  var re = String(shexp).replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + re + '$').test(String(str));
}
function __qepArgs(args) {
  var a = Array.prototype.slice.call(args);
  var gmt = a.length > 0 && String(a[a.length - 1]).toUpperCase() === 'GMT';
  if (gmt) a.pop();
  return { a: a, gmt: gmt, now: new Date() };
}
function weekdayRange() {
  var c = __qepArgs(arguments);
  var today = c.gmt ? c.now.getUTCDay() : c.now.getDay();
  var w1 = __qepDays.indexOf(String(c.a[0]).toUpperCase());
  if (w1 < 0) return false;
  if (c.a.length < 2) return today === w1;
  var w2 = __qepDays.indexOf(String(c.a[1]).toUpperCase());
  if (w2 < 0) return false;
  return w1 <= w2 ? (today >= w1 && today <= w2) : (today >= w1 || today <= w2);
}
function dateRange() {
  var c = __qepArgs(arguments);
  var now = { d: c.gmt ? c.now.getUTCDate() : c.now.getDate(),
              m: c.gmt ? c.now.getUTCMonth() : c.now.getMonth(),
              y: c.gmt ? c.now.getUTCFullYear() : c.now.getFullYear() };
  function read(parts) {
    var r = {};
    for (var i = 0; i < parts.length; i++) {
      var v = parts[i], month = __qepMonths.indexOf(String(v).toUpperCase());
      if (month >= 0) { r.m = month; continue; }
      var n = Number(v);
      if (isNaN(n)) return null;
      if (n > 31) r.y = n; else r.d = n;
    }
    return r;
  }
  function key(r, fields) {
    return (fields.y ? r.y : 0) * 10000 + (fields.m ? r.m : 0) * 100 + (fields.d ? r.d : 0);
  }
  if (c.a.length === 0) return false;
  if (c.a.length % 2 === 1) {
    var one = read(c.a);
    if (one === null) return false;
    return (one.d === undefined || one.d === now.d) && (one.m === undefined || one.m === now.m) &&
           (one.y === undefined || one.y === now.y);
  }
  var lo = read(c.a.slice(0, c.a.length / 2)), hi = read(c.a.slice(c.a.length / 2));
  if (lo === null || hi === null) return false;
  var fields = { d: lo.d !== undefined, m: lo.m !== undefined, y: lo.y !== undefined };
  var k = key(now, fields), kl = key(lo, fields), kh = key(hi, fields);
  return kl <= kh ? (k >= kl && k <= kh) : (k >= kl || k <= kh);
}
function timeRange() {
  var c = __qepArgs(arguments), a = c.a;
  var s = c.gmt ? c.now.getUTCHours() * 3600 + c.now.getUTCMinutes() * 60 + c.now.getUTCSeconds()
                : c.now.getHours() * 3600 + c.now.getMinutes() * 60 + c.now.getSeconds();
  var lo, hi;
  if (a.length === 1) return Math.floor(s / 3600) === +a[0];
  if (a.length === 2) { lo = +a[0] * 3600; hi = +a[1] * 3600 - 1; }
  else if (a.length === 4) { lo = +a[0] * 3600 + a[1] * 60; hi = +a[2] * 3600 + a[3] * 60 - 1; }
  else if (a.length === 6) { lo = +a[0] * 3600 + a[1] * 60 + +a[2]; hi = +a[3] * 3600 + a[4] * 60 + +a[5]; }
  else return false;
  if (isNaN(lo) || isNaN(hi)) return false;
  return lo <= hi ? (s >= lo && s <= hi) : (s >= lo || s <= hi);
}
)JS";

// Destroying the heap frees its blocks through Release, so the Budget must still exist at that
// point.
struct HeapCloser {
  void operator()(duk_context* ctx) const { duk_destroy_heap(ctx); }
};

// The engine's words for the error on top of the stack, bounded: the script chooses them.
std::string ErrorText(duk_context* ctx) {
  // The safe conversion keeps a throwing toString of the error value from escaping.
  std::string text = duk_safe_to_string(ctx, -1);
  if (text.size() > 300) text.resize(300);
  return text;
}

}  // namespace

}  // namespace qep

// The engine's interrupt check (compiled into our copy of duktape): true ends the run.
extern "C" int qep_pac_timed_out(void* udata) {
  // A heap created without a budget is never interrupted.
  auto* budget = static_cast<qep::Budget*>(udata);
  if (budget == nullptr) return 0;
  // Once overTime is set, every later check answers 1 again, so the run cannot continue past the
  // first expiry.
  if (budget->overTime || std::chrono::steady_clock::now() >= budget->deadline) {
    budget->overTime = true;
    return 1;
  }
  return 0;
}

namespace qep {

namespace {

// How far a run came; the error of a failed run is described by it.
enum class Stage { Helpers, Compile, Load, Lookup, NoFunction, Call };

// The stage is advanced before each step. When a step throws, the stage left behind names the
// failing step for the error text.
struct RunData {
  std::string_view script, url, host;
  Stage stage = Stage::Helpers;
};

// Everything that touches the engine runs inside one protected call, so that an engine
// error, out of memory included, comes back as a failed call instead of ending the program.
duk_ret_t RunScript(duk_context* ctx, void* udata) {
  // The natives are installed before the script loads, since its top level may already call
  // dnsResolve or myIpAddress.
  auto* run = static_cast<RunData*>(udata);
  // Declared with one argument, so index 0 always exists in NativeResolve, as undefined when no
  // argument is passed.
  duk_push_c_function(ctx, &NativeResolve, 1);
  duk_put_global_string(ctx, "__qepResolve");
  duk_push_c_function(ctx, &NativeMyAddress, 0);
  duk_put_global_string(ctx, "__qepMyAddress");
  // A failure here throws with the stage still at Helpers.
  duk_eval_string_noresult(ctx, kHelpers);
  run->stage = Stage::Compile;
  // The filename must be on the stack under the source; the compiled function replaces it. Flags 0
  // compile global program code.
  duk_push_string(ctx, "proxy.pac");
  duk_compile_lstring_filename(ctx, 0, run->script.data(), run->script.size());
  run->stage = Stage::Load;
  // Running the top level makes the script's function declarations globals; its result is
  // discarded.
  duk_call(ctx, 0);
  duk_pop(ctx);
  run->stage = Stage::Lookup;
  // The lookup leaves its value on the stack either way. Returning 0 makes the protected call push
  // undefined, and stage NoFunction tells the caller why.
  if (!duk_get_global_string(ctx, "FindProxyForURL") || !duk_is_function(ctx, -1)) {
    run->stage = Stage::NoFunction;
    return 0;
  }
  run->stage = Stage::Call;
  duk_push_lstring(ctx, run->url.data(), run->url.size());
  duk_push_lstring(ctx, run->host.data(), run->host.size());
  // Leaves FindProxyForURL's return value on top; returning 1 hands it to the protected call.
  duk_call(ctx, 2);
  return 1;
}

// Lookup shares the NoFunction text; Lookup is only reported when the global lookup itself throws.
std::string_view StageText(Stage stage) {
  switch (stage) {
    case Stage::Helpers:
      return "the helper functions did not load";
    case Stage::Compile:
      return "the script is broken";
    case Stage::Load:
      return "the script failed";
    case Stage::Lookup:
    case Stage::NoFunction:
      return "the script has no function FindProxyForURL";
    case Stage::Call:
      return "FindProxyForURL failed";
  }
  return "the script failed";
}

}  // namespace

std::string EvaluateAutoConfigScript(std::string_view script, std::string_view url, std::string_view host,
                                     const PacLimits& limits) {
  // Checked before any engine work, so an oversized script costs no heap.
  if (script.size() > limits.ScriptBytes) {
    throw PacError("the script is larger than " + std::to_string(limits.ScriptBytes) + " bytes");
  }
  Budget budget;
  // The deadline starts before the heap is created and covers helpers, compiling, loading and the
  // call.
  budget.deadline = Clock::now() + limits.Time;
  budget.limit = limits.MemoryBytes;
  // Declared after budget, so the heap is destroyed first and its final frees still find the
  // budget.
  std::unique_ptr<duk_context, HeapCloser> heap(duk_create_heap(
      &Allocate, &Reallocate, &Release, &budget, [](void* udata, const char* message) { Fatal(udata, message); }));
  if (!heap) throw PacError("the script engine could not start");
  duk_context* ctx = heap.get();

  RunData run{script, url, host};
  // Exactly one value is left on top: the error on failure, otherwise the answer or undefined.
  const duk_int_t rc = duk_safe_call(ctx, &RunScript, &run, 0, 1);
  // The limit flags are checked before rc, because a hit limit comes back as a failed call whose
  // own message would not name the limit.
  if (budget.overTime) throw PacError("the script ran longer than " + std::to_string(limits.Time.count()) + " ms");
  // Example: the default of 32 << 20 bytes is reported as 32 MiB.
  if (budget.overMemory) {
    throw PacError("the script needed more than " + std::to_string(limits.MemoryBytes >> 20) + " MiB");
  }
  if (rc != DUK_EXEC_SUCCESS) throw PacError(std::string(StageText(run.stage)) + ": " + ErrorText(ctx));
  // A missing function returns success with undefined on top, so it is checked before the string
  // test.
  if (run.stage == Stage::NoFunction) throw PacError(std::string(StageText(run.stage)));
  // A null or numeric answer is refused rather than converted to text.
  if (!duk_is_string(ctx, -1)) throw PacError("FindProxyForURL answered no text");
  duk_size_t length = 0;
  const char* answer = duk_get_lstring(ctx, -1, &length);
  if (length > limits.AnswerBytes) {
    throw PacError("FindProxyForURL answered more than " + std::to_string(limits.AnswerBytes) + " bytes");
  }
  return std::string(answer, length);
}

// Splits on ';' and trims each part. The keyword runs up to the first blank or tab and is compared
// case-insensitively. Example: "PROXY A:3128; socks s:1; DIRECT" gives Proxy a/3128, then Direct;
// the SOCKS part is skipped. Empty parts such as ";;" have an empty keyword and are skipped.
std::vector<PacEntry> ParseAutoConfigEntries(std::string_view answer) {
  std::vector<PacEntry> entries;
  while (!answer.empty()) {
    const std::size_t end = answer.find(';');
    const std::string_view part = Trimmed(answer.substr(0, end));
    // With no ';' left, find gave npos, the whole remainder was this part, and the loop ends.
    answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
    const std::size_t blank = part.find_first_of(" \t");
    const std::string keyword = Lower(part.substr(0, blank));
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : Trimmed(part.substr(blank));
    // DIRECT followed by more text is not taken.
    if (keyword == "direct" && rest.empty()) {
      entries.push_back(PacEntry{});
      continue;
    }
    if (keyword != "proxy" && keyword != "http") continue;
    // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080"; a colon
    // at 0 means no host.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view hostPart = rest.substr(0, colon);
    const std::string_view port = rest.substr(colon + 1);
    // The brackets are removed only when something lies between them.
    if (hostPart.size() > 2 && hostPart.front() == '[' && hostPart.back() == ']') {
      hostPart = hostPart.substr(1, hostPart.size() - 2);
    }
    if (!IsHostText(hostPart) || !IsPort(port)) continue;
    // The host is stored lower-cased, the port as written.
    entries.push_back(PacEntry{PacEntry::Kind::Proxy, Lower(hostPart), std::string(port)});
  }
  return entries;
}

// Only the text before the first ';' is parsed. Example: "SOCKS s:1; PROXY b:8080" gives an empty
// result, because the first entry is not a usable proxy.
TPacProxyDaten ParseAutoConfigAnswer(std::string_view answer) {
  const std::size_t end = answer.find(';');
  const std::vector<PacEntry> first = ParseAutoConfigEntries(answer.substr(0, end));
  if (first.empty() || first.front().Type != PacEntry::Kind::Proxy) return {};
  return TPacProxyDaten{first.front().Host, first.front().Port};
}

std::string UrlHost(std::string_view url) {
  const std::size_t scheme = url.find("//");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 2);
  url = url.substr(0, url.find_first_of("/?#"));
  const std::size_t at = url.rfind('@');
  if (at != std::string_view::npos) url.remove_prefix(at + 1);
  // A bracketed IPv6 host is returned without brackets: "[::1]:443" gives "::1".
  if (!url.empty() && url.front() == '[') {
    const std::size_t close = url.find(']');
    return Lower(url.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return Lower(url.substr(0, url.find(':')));
}

}  // namespace qep
