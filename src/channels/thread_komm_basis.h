// TThreadKommBasis: the base of every live-channel thread. The thread machinery (turns,
// pause and resume, stop and join) is the WorkerThread's; each turn of a channel is one
// exchange with the relay server, and a failed turn is logged under qep.live.
//
// The base holds the relay server's address and the session, builds the channel
// URL ("http://host:port/SessionId/code"), and carries the two transports: the HTTP
// request layer (THTTPKomm, one object per thread) or the fast TCP channel.
//
// Every concrete class calls StopAndJoin() in its own destructor, so that no turn runs
// while the derived part of the object is being destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "channels/fast_client.h"
#include "protocol/fast_framing.h"
#include "protocol/session_endpoint.h"
#include "support/memory_stream.h"
#include "support/worker_thread.h"
#include "transport/http_komm.h"
#include "transport/proxy_definition.h"

namespace qep {

inline constexpr int kFastReadTimeoutMs = 4000;
// An empty answer that took less than this did not wait at the server.
inline constexpr int kHeldAnswerMs = 200;
// The pause after the first quick empty answer, doubled with each further one up to the last.
inline constexpr int kFirstEmptyPauseMs = 10;
inline constexpr int kMaxEmptyPauseMs = 250;
inline constexpr std::string_view kStatusFastOn = "QEP Hauptkommunikation und QEPSpeed zugeschaltet";
inline constexpr std::string_view kStatusHttpOnly = "Nur QEP Kommunikation";

class TThreadKommBasis : public WorkerThread {
 public:
  explicit TThreadKommBasis(bool createSuspended);
  ~TThreadKommBasis() override;

  // Where the channel's exchanges go: the session on its relay server, over the fast port
  // (`fastChannel`, reads waiting at most `fastReadTimeoutMs`) or over HTTP through the
  // endpoint's proxy. Set once, before the first resume.
  void Setup(const SessionEndpoint& endpoint, bool fastChannel, int fastReadTimeoutMs = kFastReadTimeoutMs);
  const SessionEndpoint& Endpoint() const { return endpoint_; }
  void SetUseFastChannel(bool use) { UseFastChannel = use; }

  // The class name, a blank, and which transport the thread uses.
  std::string StatusText() const;
  // How many quick empty answers to fetches came in a row (see PaceFetch).
  int QuickEmptyAnswers() const { return quickEmpty_.load(); }

  bool UseFastChannel = false;
  char ChannelCode = 0;
  std::string RequestUrl;

 protected:
  void ThreadFinished() override;
  void OnStopRequested() override;
  std::string_view LogCategory() const override;

  // The URL of the channel code (the request layer appends the cache-defeating suffix).
  const std::string& BuildUrl(char code);
  // A POST of the payload to the channel (HTTP) or a framed record (fast channel). On
  // HTTP a failure is absorbed by the request layer and gives false; on the fast channel
  // it raises.
  bool SendPayload(protocol::Channel channel, const MemoryStream& payload);
  // The channel's fetch: on HTTP the answer as it is (empty after a failure), on the fast
  // channel the payload of the answer.
  void FetchPayload(protocol::Channel channel, MemoryStream& out);
  // The fast channel's answer to a fetch; a malformed answer closes the connection and
  // raises FormatError.
  protocol::FastAnswer FetchFast(protocol::Channel channel);
  // The fast channel's connection, connected when needed.
  FastClient& Fast();
  // Called by a fetch loop after each answer. The relay server holds a fetch on an empty
  // mailbox until something is posted or its hold is over, so an answer that waited
  // there, or one that brought something, is followed by the next fetch at once. An empty
  // answer that came back quickly (a server that does not hold fetches, a refused or
  // failed request) is followed by a pause that grows with each such answer in a row, so
  // that no loop asks without rest.
  void PaceFetch(bool gotSomething);
  THTTPKomm* HttpClient() { return Http.get(); }

  std::unique_ptr<THTTPKomm> Http;
  std::unique_ptr<FastClient> FastConnection;
  std::int64_t AttachedNumber = -1;  // the session the open fast connection is attached to

 private:
  SessionEndpoint endpoint_;
  std::chrono::steady_clock::time_point fetchStarted_{};
  std::atomic<int> quickEmpty_{0};
};

// Upper limit of a payload that the fast channel announces (a screen part of the largest
// accepted strip, enciphered, with room to spare).
inline constexpr std::int32_t kMaxFastPayload = 64 << 20;

}  // namespace qep
