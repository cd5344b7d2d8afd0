// THTTPKomm: every exchange with the relay server except the fast channel is one HTTP
// request made through an object of this class. A request uses a fresh connection that is
// closed after the answer, the fixed user agent, HTTP/1.1 without redirects, a read
// time-out of 4000 ms, the run's proxy definition, and a cache-defeating last path
// segment. A request never raises: a failure (transport error, time-out, an HTTP status
// other than 2xx, a refused proxy authentication, an answer above the size limit) leaves
// the caller's answer and stream as they were.
//
// The object also carries the connection test, which prepares the proxy settings, learns
// the proxy's authentication scheme and tries up to four times, and keeps an optional
// status label and two indicator images up to date. It is used by one thread only; the
// connection test and requests with attached controls run on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/memory_stream.h"
#include "transport/proxy_definition.h"
#include "transport/status_display.h"

namespace qep {

inline constexpr std::string_view kUserAgent = "Mozilla/3.0 (compatible; QEPWORKS)";
inline constexpr long kReadTimeoutMs = 4000;
// A server address that swallows the connection attempt (a dropped SYN) fails after this.
inline constexpr long kConnectTimeoutMs = 4000;
// A request that keeps trickling bytes cannot hold its thread for longer than this.
inline constexpr long kWholeRequestLimitMs = 300000;
// Largest answer body of modes 0 and 1 (texts) and of mode 2 (screen parts, snapshots,
// file parts, lists).
inline constexpr std::size_t kMaxTextAnswerBytes = 1u << 20;
inline constexpr std::size_t kMaxStreamAnswerBytes = 64u << 20;
// Most attempts of one connection test through a proxy.
inline constexpr int kMaxConnectAttempts = 4;

inline constexpr std::string_view kStatusOnline = "online...";
inline constexpr std::string_view kStatusOnlineProxy = "online über Proxy...";
inline constexpr std::string_view kStatusOffline = "offline...   Netzwerkfehler";
inline constexpr std::string_view kStatusConnectFailed = "Verbindung fehlgeschlagen";

// Left, top, width and height of the window a connection test runs for.
struct WindowBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

// The process-wide stop of every relay request, set once when the console closes: new
// requests fail at once, requests in flight end at their next progress report (well
// within a second), so that worker threads can be joined promptly. Clearing it is for
// tests that open several windows in one process.
void RequestTransportStop() noexcept;
bool TransportStopRequested() noexcept;
void ClearTransportStop() noexcept;

class CurlClient;  // one libcurl easy handle with its callbacks (http_komm.cpp)

class THTTPKomm {
 public:
  enum Mode : std::uint8_t { kGetText = 0, kPostStream = 1, kGetStream = 2 };

  THTTPKomm();
  ~THTTPKomm();
  THTTPKomm(const THTTPKomm&) = delete;
  THTTPKomm& operator=(const THTTPKomm&) = delete;

  void SetProxyDefinition(const TProxyDef& definition) { ProxyDefinition = definition; }
  void SetScreenRect(const WindowBounds& bounds) { ScreenRect = bounds; }
  void SetStatusLabel(LabelControl* label) { StatusLabel = label; }
  void SetOnlineImage(ImageControl* image) { OnlineImage = image; }
  void SetOfflineImage(ImageControl* image) { OfflineImage = image; }
  void SetSkipProxyDetection(bool skip) { SkipProxyDetection = skip; }

  // One request to `url` (the suffix is appended here). Mode 0: GET, the body becomes the
  // answer. Mode 1: POST of the whole stream (none: an empty body), the body becomes the
  // answer. Mode 2: GET, the body is written into the stream at its position and the
  // answer becomes empty. With `test` set the connection test runs instead and the answer
  // becomes "Ok" when it passes. Never raises.
  void Request(bool test, std::uint8_t mode, std::string& answer, MemoryStream* stream,
               std::string_view url) noexcept;

  // Whether a GET of the URL (a second suffix is appended) passes, after preparing the
  // proxy settings and learning the proxy's scheme; up to four attempts through a proxy,
  // one without. Each failed attempt shows a warning box, except a refused proxy
  // authentication, which asks for the connection settings on the next attempt; a closed
  // settings dialog ends the test with a box that says the logon was refused, and so does
  // a refusal on the last attempt. Refused credentials are never sent again unchanged.
  bool ConnectTest(std::string_view url);

  // Indicator images, only when both are attached. Never raises.
  void ShowConnected(bool connected) noexcept;

  // One GET through the long-lived probe client without credentials, to hear which
  // authentication schemes the proxy offers. Errors are swallowed.
  void ProbeProxyScheme(std::string_view url) noexcept;

  // The proxy's offer (its Proxy-Authenticate lines): "basic" wins over "ntlm".
  void OnProxySchemeOffered(std::string_view offer);

  // Why the last request or connection attempt failed (empty after a success).
  const std::string& LastError() const { return lastError_; }

  WindowBounds ScreenRect;
  LabelControl* StatusLabel = nullptr;
  ImageControl* OnlineImage = nullptr;
  ImageControl* OfflineImage = nullptr;
  std::string AuthScheme;
  TProxyDef ProxyDefinition;
  bool SkipProxyDetection = false;

 private:
  void SetStatusText(std::string_view text) noexcept;
  // The proxy refused the credentials and no further attempt is made: the user learns it.
  void ReportRefusedLogon(const std::string& pattern, const std::string& attempts);

  std::unique_ptr<CurlClient> ProbeClient;
  std::string lastError_;
};

}  // namespace qep
