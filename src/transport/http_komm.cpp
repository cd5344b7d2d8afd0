/*
 * Carries out relay HTTP requests with libcurl, and runs the proxy connection test. Each request
 * builds a CurlClient and applies the proxy definition. Perform then runs the transfer while the
 * header, body, prerequest and progress callbacks fill the client's per-request state, and turns
 * that state into a TransferOutcome. Request turns a failed outcome into an exception that it
 * catches itself, recording lastError_ and switching the indicators. ConnectTest loops over
 * attempts, letting ProbeProxyScheme learn the scheme through a long-lived client before each
 * proxied attempt, while the process-wide stop flag is checked before requests and in every
 * progress report.
 */
#include "transport/http_komm.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "config/registry_settings.h"
#include "protocol/relay_url.h"
#include "support/codepage.h"
#include "support/log.h"
#include "support/user_report.h"
#include "transport/transport_texts.h"

namespace qep {

namespace {

using Clock = std::chrono::steady_clock;

// Shared by every thread and every object of the process: one store stops requests on all of them,
// because Request, ConnectTest and each progress callback read it.
std::atomic<bool> gTransportStop{false};

constexpr std::string_view kStoppedText = "Request stopped: the console is closing";

// Bounds on what the header callback keeps: a status line of 200 characters and at most 16
// Proxy-Authenticate lines of 512 each, so a proxy sending endless headers cannot grow these
// strings and vectors without limit.
constexpr std::size_t kMaxStatusLineBytes = 200;
constexpr std::size_t kMaxOfferLines = 16;
constexpr std::size_t kMaxOfferLineBytes = 512;

// call_once runs the global libcurl set-up once, even when channels on several threads create
// their first client at the same moment; later callers wait until it is done.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only the text is lowered, so the prefix must be given in lower case: "HTTP/1.1 200" matches
// "http/", while a prefix "HTTP/" could never match.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    if (a != prefix[i]) return false;
  }
  return true;
}

// Printable ASCII only, bounded: status lines come from the network and end up in a box.
std::string Sanitised(std::string_view text, std::size_t limit) {
  // The limit counts kept characters, not input bytes. For example, "HTTP/1.1 407 Proxy
  // Authentication Required\r\n" loses CR and LF, which are below 0x20, and keeps the rest; bytes
  // of 0x7f and above are dropped too.
  std::string out;
  for (char c : text) {
    if (out.size() >= limit) break;
    if (c >= 0x20 && c < 0x7f) out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// kNone is passed only by the probe, which sends no credentials, so the mask stays CURLAUTH_NONE.
enum class ProxyAuth { kNone, kBasic, kNtlm };

// code stays CURLE_OK except for libcurl errors that neither a stop, a time-out nor the size limit
// explains, so ProxyFailureOf sees a real code only in that case.
struct TransferOutcome {
  bool ok = false;
  std::string error;  // libcurl's or the server's own words
  TransferFailure failure = TransferFailure::Other;
  CURLcode code = CURLE_OK;
};

// Through a proxy, the connection libcurl could not make is the one to the proxy.
TransferFailure ProxyFailureOf(TransferFailure failure, CURLcode code) {
  // Called only from ConnectTest, and only when the client had a proxy: CURLE_COULDNT_CONNECT
  // becomes ProxyDown instead of Refused, and any other code keeps what FailureOf chose.
  if (code == CURLE_COULDNT_RESOLVE_PROXY) return TransferFailure::ProxyUnknown;
  if (code == CURLE_COULDNT_CONNECT) return TransferFailure::ProxyDown;
  return failure;
}

// Codes not listed, write errors and aborted transfers included, map to Other; Perform calls this
// only when none of its own flags explains the error.
TransferFailure FailureOf(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_CONNECT:
      return TransferFailure::Refused;
    case CURLE_COULDNT_RESOLVE_HOST:
      return TransferFailure::UnknownHost;
    case CURLE_OPERATION_TIMEDOUT:
      return TransferFailure::TimedOut;
    case CURLE_URL_MALFORMAT:
      return TransferFailure::BadAddress;
    default:
      return TransferFailure::Other;
  }
}

// One libcurl easy handle with the fixed values of every relay request. Request clients
// live for one request; the probe client lives as long as its THTTPKomm and may keep its
// connection to the proxy between probes.
class CurlClient {
 public:
  // Throws when libcurl cannot make a handle; every caller constructs the client inside a try, so
  // this becomes an error text rather than escaping.
  explicit CurlClient(bool reuseConnections) : reuse_(reuseConnections) {
    GlobalInit();
    handle_ = curl_easy_init();
    if (handle_ == nullptr) throw std::runtime_error("HTTP client could not be created");
  }
  ~CurlClient() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
  }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  // No proxy, whatever the environment says.
  void ApplyNoProxy() {
    // The empty CURLOPT_PROXY string also switches off proxies named by the environment; clearing
    // proxyHost_ makes ProxyHost() report no proxy, which picks the status text and stops
    // ConnectTest from retrying.
    proxyHost_.clear();
    curl_easy_setopt(handle_, CURLOPT_PROXY, "");
  }

  void ApplyProxy(const TProxyDef& definition, ProxyAuth auth, bool withCredentials) {
    // An empty server name means no proxy, even when the definition carries a port or a user.
    if (definition.ProxyServer.empty()) {
      ApplyNoProxy();
      return;
    }
    proxyHost_ = Utf8ToCp1252(definition.ProxyServer);
    // The scheme is ours: a stored host cannot turn the proxy into anything but HTTP.
    const std::string proxyUrl = "http://" + proxyHost_ + ":" + std::to_string(definition.Port);
    // libcurl copies string options, so the local URL may go out of scope. An empty NOPROXY lets
    // no host bypass the proxy, and without a tunnel requests are forwarded as plain HTTP rather
    // than through CONNECT.
    curl_easy_setopt(handle_, CURLOPT_PROXY, proxyUrl.c_str());
    curl_easy_setopt(handle_, CURLOPT_NOPROXY, "");
    curl_easy_setopt(handle_, CURLOPT_HTTPPROXYTUNNEL, 0L);
    // Credentials are set only when asked for and a user name exists; the probe passes false, so
    // the proxy answers 407 and lists its schemes.
    if (withCredentials && !definition.Username.empty()) {
      const std::string user = Utf8ToCp1252(definition.Username);
      const std::string password = Utf8ToCp1252(definition.Password);
      curl_easy_setopt(handle_, CURLOPT_PROXYUSERNAME, user.c_str());
      curl_easy_setopt(handle_, CURLOPT_PROXYPASSWORD, password.c_str());
      unsigned long mask = CURLAUTH_NONE;
      if (auth == ProxyAuth::kBasic) mask = CURLAUTH_BASIC;
      if (auth == ProxyAuth::kNtlm) mask = CURLAUTH_NTLM;
      curl_easy_setopt(handle_, CURLOPT_PROXYAUTH, mask);
    } else {
      // Resetting to null matters for the reused probe client: credentials left from an earlier
      // call must not stay on the handle.
      curl_easy_setopt(handle_, CURLOPT_PROXYUSERNAME, nullptr);
      curl_easy_setopt(handle_, CURLOPT_PROXYPASSWORD, nullptr);
    }
  }

  const std::string& ProxyHost() const { return proxyHost_; }
  const std::vector<std::string>& OfferLines() const { return offerLines_; }
  long LastStatus() const { return status_; }

  TransferOutcome Get(const std::string& url, std::string& body, std::size_t maxBytes) {
    // Setting HTTPGET also turns a handle that posted before back into a GET.
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    return Perform(url, body, maxBytes, nullptr);
  }

  TransferOutcome Post(const std::string& url, std::span<const std::uint8_t> content, std::string& body,
                       std::size_t maxBytes) {
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    // The explicit size lets binary content holding zero bytes go out whole instead of being cut
    // at the first one; libcurl does not copy POSTFIELDS, and content outlives Perform because
    // Perform runs inside this call.
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(content.size()));
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS,
                     content.empty() ? "" : reinterpret_cast<const char*>(content.data()));
    return Perform(url, body, maxBytes, &content);
  }

 private:
  TransferOutcome Perform(const std::string& url, std::string& body, std::size_t maxBytes,
                          const std::span<const std::uint8_t>* postContent) {
    // Every per-request field is reset because the probe client runs Perform many times on one
    // object; a flag left from the previous transfer would mislabel the next failure.
    body.clear();
    maxBytes_ = maxBytes;
    target_ = &body;
    overflow_ = false;
    timedOut_ = false;
    stopped_ = false;
    connected_ = false;
    lastMoved_ = 0;
    lastCount_ = 0;
    statusLine_.clear();
    offerLines_.clear();
    status_ = 0;
    // The error buffer lives in this stack frame, so it is taken off the handle again before
    // Perform returns.
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, kWholeRequestLimitMs);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // MAXFILESIZE rejects an answer whose announced length is too large before any body arrives;
    // OnBody enforces the same limit for answers that announce none.
    curl_easy_setopt(handle_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    // Without reuse, each transfer opens a new connection and closes it afterwards; only the probe
    // client may keep its connection to the proxy.
    curl_easy_setopt(handle_, CURLOPT_FRESH_CONNECT, reuse_ ? 0L : 1L);
    curl_easy_setopt(handle_, CURLOPT_FORBID_REUSE, reuse_ ? 0L : 1L);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &CurlClient::OnBody);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &CurlClient::OnHeader);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &CurlClient::OnProgress);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle_, CURLOPT_PREREQFUNCTION, &CurlClient::OnConnected);
    curl_easy_setopt(handle_, CURLOPT_PREREQDATA, this);

    // Only a POST gets headers; the empty "Expect:" keeps libcurl from sending Expect:
    // 100-continue and waiting for an interim answer.
    curl_slist* headers = nullptr;
    if (postContent != nullptr) {
      headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
      headers = curl_slist_append(headers, "Expect:");
    }
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = curl_easy_perform(handle_);
    // The header list and error buffer are unset before they are freed or go out of scope, so the
    // handle never keeps pointers to dead memory between calls; target_ is cleared for the same
    // reason.
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);
    target_ = nullptr;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status_);

    TransferOutcome outcome;
    // One abort can surface as a generic code, so the flags are checked in this order: a stop wins
    // over a time-out, and a time-out over an overflow. For example, OnBody returning 0 gives a
    // write error, and overflow_ turns it into the size text.
    if (rc != CURLE_OK) {
      if (stopped_) {
        outcome.error = std::string(kStoppedText);
      } else if (timedOut_) {
        outcome.error = "Read timed out.";
        outcome.failure = TransferFailure::TimedOut;
      } else if (overflow_ || rc == CURLE_FILESIZE_EXCEEDED) {
        outcome.error = "Answer larger than " + std::to_string(maxBytes) + " bytes";
      } else {
        outcome.error = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
        outcome.failure = FailureOf(rc);
        outcome.code = rc;
      }
      body.clear();
      return outcome;
    }
    // Any status outside 2xx fails, 3xx included since redirects are not followed; the error is
    // the sanitised status line, or a built one such as "HTTP/1.1 502" when no status line came.
    if (status_ < 200 || status_ > 299) {
      std::string line = statusLine_.empty() ? "HTTP/1.1 " + std::to_string(status_) : statusLine_;
      // A refused proxy authentication must read as one, whatever the proxy calls it. The
      // relay server never asks for HTTP authentication, so a 401 that arrives through a
      // proxy is the proxy refusing the credentials (tinyproxy answers wrong credentials
      // with 401 instead of 407).
      const bool proxyRefused = status_ == 407 || (status_ == 401 && !proxyHost_.empty());
      // The added text contains both "Proxy" and "Auth", which is exactly what ConnectTest
      // searches the error for before taking its refused-credentials path; a line that already has
      // both words is kept as it is.
      if (proxyRefused && (line.find("Proxy") == std::string::npos || line.find("Auth") == std::string::npos)) {
        line += " (Proxy Authentication Required)";
      }
      outcome.error = line;
      outcome.failure = TransferFailure::HttpStatus;
      body.clear();
      return outcome;
    }
    outcome.ok = true;
    return outcome;
  }

  // Keeps the steady clock as a raw count in one integer; OnProgress turns it back into a
  // time_point to measure the idle time.
  void Touch() { lastMoved_ = Clock::now().time_since_epoch().count(); }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* client = static_cast<CurlClient*>(self);
    const size_t n = size * count;
    client->Touch();
    // Returning fewer bytes than offered makes libcurl abort the transfer, and overflow_ tells
    // Perform why. With the 1 MiB limit, 1048000 bytes held plus a 1000-byte chunk gives 1049000 >
    // 1048576, so the transfer stops.
    if (client->target_ == nullptr || client->target_->size() + n > client->maxBytes_) {
      client->overflow_ = true;
      return 0;
    }
    client->target_->append(data, n);
    return n;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* client = static_cast<CurlClient*>(self);
    const size_t n = size * count;
    client->Touch();
    const std::string_view line(data, n);
    if (StartsWithNoCase(line, "http/")) {
      // A new response (after a 407 the client may go round again): forget the old one.
      client->statusLine_ = Sanitised(line, kMaxStatusLineBytes);
      client->offerLines_.clear();
    } else if (StartsWithNoCase(line, "proxy-authenticate:") && client->offerLines_.size() < kMaxOfferLines) {
      // substr(19) cuts off the 19 characters of "proxy-authenticate:". " NTLM\r\n" becomes "
      // NTLM": CR and LF are dropped, but the leading space stays, which does not matter because
      // OnProxySchemeOffered searches substrings. Lines past the sixteenth are dropped.
      client->offerLines_.push_back(Sanitised(line.substr(19), kMaxOfferLineBytes));
    }
    // Returning n accepts every header; any other count would abort the transfer.
    return n;
  }

  // Runs once the connection is made and before the request goes out; from here on the read
  // time-out applies, while before it only the connect time-out does.
  static int OnConnected(void* self, char*, char*, int, int) {
    auto* client = static_cast<CurlClient*>(self);
    client->connected_ = true;
    client->Touch();
    return CURL_PREREQFUNC_OK;
  }

  // The read time-out: once connected, the request fails when neither a byte of the
  // answer arrived nor a byte of the body left for kReadTimeoutMs.
  static int OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* client = static_cast<CurlClient*>(self);
    // libcurl reports progress at least once a second, also while it connects: a closing
    // console does not wait for a slow or silent server.
    if (TransportStopRequested()) {
      client->stopped_ = true;
      return 1;
    }
    if (!client->connected_) return 0;
    // Upload and download counts are summed, so movement either way counts as activity: a POST
    // still sending its body stays alive although no answer byte has arrived.
    const curl_off_t moved = dlnow + ulnow;
    if (moved != client->lastCount_) {
      client->lastCount_ = moved;
      client->Touch();
      return 0;
    }
    // Example: with the last movement at t and a report at t + 4.2 s, idle is 4200 ms >= 4000, the
    // transfer aborts, and timedOut_ gives Perform its time-out text.
    const auto idle = Clock::now() - Clock::time_point(Clock::duration(client->lastMoved_));
    if (idle >= std::chrono::milliseconds(kReadTimeoutMs)) {
      client->timedOut_ = true;
      return 1;
    }
    return 0;
  }

  CURL* handle_ = nullptr;
  bool reuse_ = false;
  std::string proxyHost_;
  std::string* target_ = nullptr;
  std::size_t maxBytes_ = 0;
  bool overflow_ = false;
  bool timedOut_ = false;
  bool stopped_ = false;
  bool connected_ = false;
  Clock::rep lastMoved_ = 0;
  curl_off_t lastCount_ = 0;
  std::string statusLine_;
  std::vector<std::string> offerLines_;
  long status_ = 0;
};

namespace {

// Only the exact upper-case "NTLM" selects NTLM; anything else, an empty or unread scheme
// included, means Basic. OnProxySchemeOffered stores its result in this spelling.
ProxyAuth AuthFor(std::string_view scheme) { return scheme == "NTLM" ? ProxyAuth::kNtlm : ProxyAuth::kBasic; }

}  // namespace

void RequestTransportStop() noexcept { gTransportStop.store(true); }
bool TransportStopRequested() noexcept { return gTransportStop.load(); }
void ClearTransportStop() noexcept { gTransportStop.store(false); }

// The probe client is made on the first probe: most objects (every command function's)
// never probe, and the live channels create theirs once per thread.
THTTPKomm::THTTPKomm() = default;

THTTPKomm::~THTTPKomm() = default;

// A label that fails is logged and dropped, so it cannot turn a request that succeeded into a
// failed one.
void THTTPKomm::SetStatusText(std::string_view text) noexcept {
  if (StatusLabel == nullptr) return;
  try {
    StatusLabel->SetCaption(std::string(text));
  } catch (const std::exception& failure) {
    // A label that cannot take the text changes nothing about the request.
    LogDebug(logcat::kTransport, std::string("status text not shown: ") + failure.what());
  }
}

void THTTPKomm::Request(bool test, std::uint8_t mode, std::string& answer, MemoryStream* stream,
                        std::string_view url) noexcept {
  try {
    if (TransportStopRequested()) throw std::runtime_error(std::string(kStoppedText));
    // The suffix is added here once; ConnectTest adds its own on top of it.
    const std::string fullUrl = std::string(url) + protocol::CacheDefeatingSuffix();
    // The test branch sets no online status or indicator itself; ConnectTest shows its own texts.
    if (test) {
      if (ConnectTest(fullUrl)) answer = "Ok";
      return;
    }
    // A fresh client that does not reuse connections, so no connection outlives this request.
    CurlClient client(false);
    // Proxy credentials are always sent here, under the scheme stored in the definition.
    client.ApplyProxy(ProxyDefinition, AuthFor(ProxyDefinition.AuthArt), true);
    std::string body;
    TransferOutcome outcome;
    switch (mode) {
      case kGetText:
        outcome = client.Get(fullUrl, body, kMaxTextAnswerBytes);
        break;
      case kPostStream: {
        const std::span<const std::uint8_t> content =
            stream != nullptr ? stream->Bytes() : std::span<const std::uint8_t>();
        outcome = client.Post(fullUrl, content, body, kMaxTextAnswerBytes);
        break;
      }
      case kGetStream:
        outcome = client.Get(fullUrl, body, kMaxStreamAnswerBytes);
        break;
      // An unknown mode leaves ok false, so the throw below reports it like any transfer failure.
      default:
        outcome.error = "unknown request mode " + std::to_string(mode);
        break;
    }
    // Throwing here skips the assignments below, which is what leaves answer and stream unchanged
    // on every failure.
    if (!outcome.ok) throw std::runtime_error(outcome.error);
    if (mode == kGetStream) {
      if (stream != nullptr) stream->Write(body);
      answer.clear();
    } else {
      answer = std::move(body);
    }
    lastError_.clear();
    SetStatusText(client.ProxyHost().empty() ? kStatusOnline : kStatusOnlineProxy);
    ShowConnected(true);
  } catch (const std::exception& error) {
    try {
      // The assignment can itself throw bad_alloc, which would otherwise escape this noexcept
      // function and end the process.
      lastError_ = error.what();
    } catch (const std::bad_alloc&) {
      lastError_.clear();  // no room for the text: the caller sees no reason, not an old one
    }
    // The request layer absorbs the failure (the caller sees the empty answer); a relay
    // that is away fails every request, so the same text is logged once a minute.
    static RepeatedLog failures(LogLevel::Warning, logcat::kTransport);
    failures.Report(std::string("request failed: ") + lastError_);
    SetStatusText(kStatusOffline);
    ShowConnected(false);
  } catch (...) {
    SetStatusText(kStatusOffline);
    ShowConnected(false);
  }
}

bool THTTPKomm::ConnectTest(std::string_view url) {
  const std::string testUrl = std::string(url) + protocol::CacheDefeatingSuffix();
  bool authFailed = false;
  int attempt = 0;
  // Each pass builds a new client, so only AuthScheme, ProxyDefinition, authFailed and the attempt
  // count carry over from one pass to the next.
  for (;;) {
    // A closing console neither tries again nor tells about the attempt it cut short.
    if (TransportStopRequested()) {
      lastError_ = std::string(kStoppedText);
      return false;
    }
    bool clientHasProxy = false;
    std::string error;
    TransferFailure kind = TransferFailure::Other;
    try {
      CurlClient client(false);
      // authFailed is set only by an earlier pass, so the first pass never takes this branch.
      if (!SkipProxyDetection && authFailed) {
        // The proxy refused the credentials: only what the user typed in the connection
        // settings is worth another attempt. A closed dialog (or none) ends the test here
        // instead of sending the refused credentials again.
        if (!PrepareProxySettings(true, ScreenRect.Top + ScreenRect.Height / 20,
                                  ScreenRect.Left + ScreenRect.Width / 20, true, testUrl, AuthScheme)) {
          ReportRefusedLogon(TransportText("coProxyAbgelehnt"), {});
          return false;
        }
      }
      // Skipping detection also empties the stored definition, so later Requests of this object go
      // without a proxy as well.
      if (SkipProxyDetection) {
        ProxyDefinition.Definiert = true;
        ProxyDefinition.ProxyServer.clear();
        ProxyDefinition.Username.clear();
        ProxyDefinition.Password.clear();
        ProxyDefinition.Port = 0;
        client.ApplyNoProxy();
      } else {
        // Without a refusal, the settings are prepared with false as the first argument, and the
        // result is ignored; only the refused path ends the test on a false result.
        if (!authFailed) {
          PrepareProxySettings(false, ScreenRect.Top + ScreenRect.Height / 20,
                               ScreenRect.Left + ScreenRect.Width / 20, attempt > 0, testUrl, AuthScheme);
        }
        // The stored value is read only while AuthScheme is empty, so a scheme learned or chosen
        // earlier is kept.
        if (AuthScheme.empty()) AuthScheme = ReadRegText(kProxyAuthArtValue, kProxyKey);
        // The probe may replace AuthScheme; the definition built next and the client's auth mask
        // both use the updated value.
        ProbeProxyScheme(testUrl);
        BuildProxyDefinition(ProxyDefinition, AuthScheme, true);
        client.ApplyProxy(ProxyDefinition, AuthFor(AuthScheme), true);
        // Only a non-empty proxy host allows another pass; an attempt without a proxy ends the
        // test after one try.
        clientHasProxy = !client.ProxyHost().empty();
      }
      SetStatusText(TransportText("ClHtk100"));
      std::string body;
      const TransferOutcome outcome = client.Get(testUrl, body, kMaxTextAnswerBytes);
      if (outcome.ok) {
        lastError_.clear();
        return true;
      }
      error = outcome.error;
      // Failures are reclassified as proxy failures only when a proxy was in use.
      kind = clientHasProxy ? ProxyFailureOf(outcome.failure, outcome.code) : outcome.failure;
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    lastError_ = error;
    // A stop that cut the attempt short shows no box and ends the loop.
    if (TransportStopRequested()) return false;
    SetStatusText(kStatusConnectFailed);
    // This is the test that Perform's added text is built to pass; any error containing both
    // words, a libcurl one included, counts as refused credentials and shows no warning box here.
    if (error.find("Proxy") != std::string::npos && error.find("Auth") != std::string::npos) {
      authFailed = true;
      // With four attempts, refusals on passes 0, 1 and 2 lead to the settings dialog on the next
      // pass; a refusal on pass 3 gives attempt + 1 = 4, the report shows "4", and the check below
      // returns false.
      if (clientHasProxy && attempt + 1 >= kMaxConnectAttempts) {
        ReportRefusedLogon(TransportText("coProxyAbgelehntWiederholt"), std::to_string(attempt + 1));
      }
    } else {
      ShowMessageBox(TransportText("GlMessBox110"),
                     FormatText(TransportText("GlMessBox109"),
                                {std::to_string(attempt + 1), ExplainTransferFailure(kind, error)}),
                     MessageBoxIcon::Warning, MessageBoxButtons::Ok);
    }
    if (!clientHasProxy) return false;
    if (++attempt >= kMaxConnectAttempts) return false;
  }
}

void THTTPKomm::ReportRefusedLogon(const std::string& pattern, const std::string& attempts) {
  // A server "proxy" on port 8080 gives "proxy:8080"; it fills the pattern together with the
  // attempt count, which is empty when the dialog was closed.
  const std::string proxy = ProxyDefinition.ProxyServer + ":" + std::to_string(ProxyDefinition.Port);
  const std::string text = FormatText(pattern, {proxy, attempts});
  // lastError_ takes the same words as the box, so LastError() after a refused logon explains it.
  lastError_ = text;
  LogWarning(logcat::kTransport, "proxy " + proxy + " refused the logon; " + (attempts.empty() ? "not tried again" : attempts + " attempts"));
  ShowMessageBox(TransportText("GlMessBox110"), text, MessageBoxIcon::Warning, MessageBoxButtons::Ok);
}

void THTTPKomm::ShowConnected(bool connected) noexcept {
  // A single attached image is never switched, so the pair cannot end up showing both states or
  // neither.
  if (OnlineImage == nullptr || OfflineImage == nullptr) return;
  try {
    if (connected) {
      OnlineImage->SetVisible(true);
      OfflineImage->SetVisible(false);
    } else {
      OnlineImage->SetVisible(false);
      OfflineImage->SetVisible(true);
    }
  } catch (const std::exception& failure) {
    // The indicator is decoration; a failure to draw it changes nothing.
    LogDebug(logcat::kTransport, std::string("connection indicator not drawn: ") + failure.what());
  }
}

void THTTPKomm::ProbeProxyScheme(std::string_view url) noexcept {
  try {
    // A separate definition and a copy of the scheme keep the probe from changing ProxyDefinition;
    // only OnProxySchemeOffered may change AuthScheme.
    TProxyDef stored;
    std::string scheme = AuthScheme;
    BuildProxyDefinition(stored, scheme, false);
    // Only a proxy can offer a scheme; without one there is nothing to hear.
    if (stored.ProxyServer.empty()) return;
    // Created on first use and kept with reuse allowed, so repeated tests can keep their
    // connection to the proxy.
    if (!ProbeClient) ProbeClient = std::make_unique<CurlClient>(true);
    ProbeClient->ApplyProxy(stored, ProxyAuth::kNone, false);
    std::string body;
    // The outcome is ignored: a 407 fails in Perform, yet the status and offer lines stay on the
    // client for the check below.
    ProbeClient->Get(std::string(url), body, kMaxTextAnswerBytes);
    if (ProbeClient->LastStatus() == 407 && !ProbeClient->OfferLines().empty()) {
      std::string offer;
      // Offers are joined one per line: " Basic realm=x" and " NTLM" give " Basic realm=x\n
      // NTLM\n".
      for (const std::string& line : ProbeClient->OfferLines()) offer.append(line).append("\n");
      OnProxySchemeOffered(offer);
    }
  } catch (const std::exception& failure) {
    // The probe only learns; whatever goes wrong, the connection attempt decides.
    LogDebug(logcat::kTransport, std::string("proxy probe: ") + failure.what());
  }
}

void THTTPKomm::OnProxySchemeOffered(std::string_view offer) {
  std::string lower(offer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string found;
  // Basic is checked first, so an offer listing both picks "BASIC" whatever their order; an offer
  // naming neither, "Negotiate" alone for example, leaves AuthScheme unchanged.
  if (lower.find("basic") != std::string::npos) {
    found = "BASIC";
  } else if (lower.find("ntlm") != std::string::npos) {
    found = "NTLM";
  }
  if (!found.empty() && found != AuthScheme) AuthScheme = found;
}

}  // namespace qep
