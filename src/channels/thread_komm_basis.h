// TThreadKommBasis: the base of every live-channel thread (and of the screen scanner, for
// the thread machinery only). A channel thread is created once, paused and resumed with
// the viewing direction, and stopped and joined only when its owner goes at the end of
// the program. Its loop repeats turns: sleep the channel's pause, then do one exchange
// with the relay server; whatever goes wrong inside a turn is dropped and the next turn
// starts. A pause takes effect between turns, so a paused thread holds no lock and waits
// for nothing.
//
// The base also holds the relay server's address and the session, builds the channel
// URL ("http://host:port/SessionId/code"), and carries the two transports: the HTTP
// request layer (THTTPKomm, one object per thread) or the fast TCP channel.
//
// Every concrete class calls StopAndJoin() in its own destructor, so that no turn runs
// while the derived part of the object is being destroyed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "channels/fast_client.h"
#include "protocol/fast_framing.h"
#include "support/memory_stream.h"
#include "transport/http_komm.h"
#include "transport/proxy_definition.h"

namespace qep {

inline constexpr int kFastReadTimeoutMs = 4000;
inline constexpr std::string_view kStatusFastOn = "QEP Hauptkommunikation und QEPSpeed zugeschaltet";
inline constexpr std::string_view kStatusHttpOnly = "Nur QEP Kommunikation";

class TThreadKommBasis {
 public:
  // The thread is made and starts running turns at the first Resume(); the flag says
  // whether a later Resume() is needed after that (the session control always passes
  // true and resumes once set-up is done).
  explicit TThreadKommBasis(bool createSuspended);
  virtual ~TThreadKommBasis();
  TThreadKommBasis(const TThreadKommBasis&) = delete;
  TThreadKommBasis& operator=(const TThreadKommBasis&) = delete;

  void SetupFastChannel(const std::string& host, int port, int readTimeoutMs);
  void SetupHttp(const TProxyDef& proxy, const std::string& host, const std::string& port);
  void SetSessionNumber(std::int64_t number) { SessionNumber = number; }
  void SetSessionId(const std::string& id) { SessionId = id; }
  void SetUseFastChannel(bool use) { UseFastChannel = use; }

  // The class name, a blank, and which transport the thread uses.
  std::string StatusText() const;
  virtual const char* ClassName() const = 0;

  void Resume();
  // Takes effect between turns; does not wait. Pausing a paused thread does nothing.
  void Pause();
  bool Suspended() const;
  // Waits until the thread is paused and not inside a turn (false after the time-out).
  bool WaitUntilIdle(int timeoutMs);
  // Asks the loop to end after the current turn, without waiting (owners of many threads
  // ask all of them first and then join each, so the waits overlap).
  void RequestStop();
  // Ends the loop after the current turn and joins the thread. Safe to call twice.
  void StopAndJoin();
  // Number of turns started so far (tests watch progress with it).
  std::uint64_t Turns() const { return turns_.load(); }

  // The sleep at the start of every turn; tests may shorten it before the first resume.
  void SetPauseMs(int ms) { pauseMs_.store(ms); }
  int PauseMs() const { return pauseMs_.load(); }

  // Fields as the session control sets them once at creation.
  int FastPort = 0;
  int FastReadTimeout = kFastReadTimeoutMs;
  std::int64_t SessionNumber = 0;
  std::string Host;
  std::string HttpPort;
  std::string SessionId;
  bool UseFastChannel = false;
  char ChannelCode = 0;
  std::string RequestUrl;

 protected:
  // One exchange of the channel after the pause (the pause itself is taken by the base).
  virtual void Turn() = 0;

  // Sleeps, waking early only when the thread is to stop. False when it is to stop.
  bool SleepMs(int ms);
  bool StopRequested() const { return stop_.load(); }
  // A pause was asked for: long loops inside a turn end early.
  bool PauseRequested() const { return pauseRequested_.load(); }

  // The URL of the channel code (the request layer appends the cache-defeating suffix).
  const std::string& BuildUrl(char code);
  // A POST of the payload to the channel (HTTP) or a framed record (fast channel). On
  // HTTP failures are absorbed by the request layer; on the fast channel they raise.
  void SendPayload(protocol::Channel channel, const MemoryStream& payload);
  // The channel's fetch: on HTTP the answer as it is (empty after a failure), on the fast
  // channel the payload of the answer.
  void FetchPayload(protocol::Channel channel, MemoryStream& out);
  // The fast channel's answer to a fetch; a malformed answer closes the connection and
  // raises FormatError.
  protocol::FastAnswer FetchFast(protocol::Channel channel);
  // The fast channel's connection, connected when needed.
  FastClient& Fast();
  THTTPKomm* HttpClient() { return Http.get(); }

  std::unique_ptr<THTTPKomm> Http;
  std::unique_ptr<FastClient> FastConnection;
  std::int64_t AttachedNumber = -1;  // the session the open fast connection is attached to

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool suspended_;
  bool inTurn_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> pauseRequested_{false};
  std::atomic<int> pauseMs_{10};
  std::atomic<std::uint64_t> turns_{0};
  std::thread thread_;
};

// Upper limit of a payload that the fast channel announces (a screen part of the largest
// accepted strip, enciphered, with room to spare).
inline constexpr std::int32_t kMaxFastPayload = 64 << 20;

}  // namespace qep
