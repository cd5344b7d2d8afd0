// The relay protocol as a pure function: one HTTP request (method, path, body) in, one
// response out, with the live state in the room registry and the operators in the
// database. No sockets here; the Beast front end hands every request to `Handle`, and
// the tests call it directly.
//
// Paths are /first/code/segments.../suffix: the first segment is "0" outside a session,
// the hex operator text for a room request and the caller's session identifier inside a
// session; segments a command does not use (and the cache-defeating suffix) are ignored.
// Malformed input gets a clear HTTP error (400 bad path or segment, 404 unknown session,
// 409 channel of the other direction, 413 body too large, 503 mailbox or server full);
// a command code the server does not know gets the enciphered "Unbekannter Befehl".
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/commands.h"
#include "protocol/relay_url.h"
#include "relay/host_registry.h"
#include "relay/host_store.h"
#include "relay/operator_store.h"
#include "relay/room_registry.h"
#include "relay/session_protocol_store.h"

namespace qep::relay {

// The command codes, the server's texts and the path form are the protocol library's.
namespace cmd = protocol::cmd;
using protocol::RelayPath;

struct RelayRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // the request target as it arrived
  std::string body;
  std::string remote;  // the peer's address; joins are counted per address
};

struct RelayResponse {
  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
};

// Counts wrong join codes per address prefix (an IPv4 address, an IPv6 /64) in a
// one-minute window of each prefix, and refuses a prefix's joins for the rest of its
// window once it has used up its tries. Only a prefix's own failures lock it: the table is
// bounded, and when it is full the entry that failed longest ago makes room, so a crowd
// of guessing addresses never locks out a partner who comes with the right code.
class JoinGuard {
 public:
  using Clock = std::chrono::steady_clock;
  JoinGuard(std::size_t maxFailures, std::size_t maxAddresses)
      : maxFailures_(maxFailures), maxAddresses_(std::max<std::size_t>(1, maxAddresses)) {}
  bool Allowed(const std::string& remote, Clock::time_point now);
  void Failed(const std::string& remote, Clock::time_point now);
  std::size_t Entries();

 private:
  struct Entry {
    std::size_t failures = 0;
    Clock::time_point windowStart{};
    Clock::time_point lastFailure{};
  };
  void MakeRoom(Clock::time_point now);
  std::size_t maxFailures_;
  std::size_t maxAddresses_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// Command 66: a console names the port of its direct listener. The front end that pushes
// records tries to reach the listener at the caller's address and says through `done`,
// once, whether it will push from now on; `done` may run on another thread, after a
// bounded check, and the calling thread does not wait for it.
class DirectPortHandler {
 public:
  virtual ~DirectPortHandler() = default;
  virtual void Announce(const std::string& sessionId, const std::string& remoteAddress, int port,
                        std::function<void(bool pushing)> done) = 0;
};

// Live-channel fetches that may wait: a front end that can hold a request open (with a
// timer of its own) answers a fetch on an empty mailbox when something is posted for it
// or its hold is over, instead of at once.
class FetchWaiter {
 public:
  // Outer nothing: unknown session; inner nothing: nothing came within the hold.
  using Result = std::optional<std::optional<Fetched>>;
  virtual ~FetchWaiter() = default;
  // Calls `done` once: at once when an item waits or the session is unknown, otherwise
  // when one is posted or the hold is over; possibly on another thread. A held fetch
  // takes nothing once `stillWanted` (if given) says the peer has gone; it is answered
  // empty then.
  virtual void Fetch(const std::string& sessionId, Channel channel, std::function<void(Result)> done,
                     std::function<bool()> stillWanted = {}) = 0;
};

class RelayService {
 public:
  // `operators` may be null: then no room can be requested and the operator list is empty.
  RelayService(RoomRegistry& rooms, OperatorStore* operators, const RelayLimits& limits = {})
      : rooms_(&rooms),
        operators_(operators),
        joinGuard_(limits.maxFailedJoinsPerMinute, limits.maxJoinGuardAddresses),
        pinGuard_(limits.maxPinRequestsPerMinute, limits.maxPinGuardEntries),
        loginGuard_(kMaxFailedLoginsPerMinute, limits.maxJoinGuardAddresses),
        loginAddressGuard_(kMaxFailedLoginsPerAddressPerMinute, limits.maxJoinGuardAddresses),
        pinChangesAdminOnly_(limits.pinChangesAdminOnly) {}

  // Wrong host passwords (logins and agent registrations) one address may try for one host
  // in a minute; beyond them every try is refused until the minute is over.
  static constexpr std::size_t kMaxFailedLoginsPerMinute = 5;
  // Wrong host passwords one address may try for all hosts together in a minute: every try
  // costs the server a slow hash, also for a host that does not exist.
  static constexpr std::size_t kMaxFailedLoginsPerAddressPerMinute = 30;

  // The answer through `done`: at once for every command but a direct-port announcement
  // that a handler checks, whose answer follows the check.
  // `stillWanted` (optional) tells whether the peer still waits for the answer (its
  // connection is open): a held fetch asks before it takes what was posted, so that no
  // record is taken for a connection that is gone.
  void HandleAsync(RelayRequest request, std::function<void(RelayResponse)> done,
                   std::function<bool()> stillWanted = {});
  // The same, waiting for the answer (tests and tools; the HTTP front end never waits).
  RelayResponse Handle(RelayRequest request);

  // Asked by a front end when a request's header announces a body, before any of it is
  // read: a refusal when no body may come (a command that takes none, or a session that
  // does not exist), so that nobody can make the server receive bodies for nothing.
  std::optional<RelayResponse> RefuseBody(std::string_view method, std::string_view target) const;

  RoomRegistry& Rooms() { return *rooms_; }
  // Without a handler command 66 is answered with "-1": no direct pushes.
  void SetDirectPortHandler(DirectPortHandler* handler) { directPorts_ = handler; }
  // Without a waiter a fetch is answered at once, empty when nothing waits.
  void SetFetchWaiter(FetchWaiter* waiter) { fetchWaiter_.store(waiter); }
  // Without a store, saving a session protocol answers "-2" (not set up here) and loading
  // one answers an empty text.
  void SetSessionProtocols(SessionProtocolStore* protocols) { protocols_ = protocols; }
  // Without them the host list is empty, every login fails and no agent can register.
  void SetRemoteHosts(HostStore* store, HostRegistry* registry) {
    hostStore_ = store;
    hosts_ = registry;
  }

 private:
  RelayResponse Dispatch(const RelayPath& path, RelayRequest& request);
  RelayResponse RequestRoom(const RelayPath& path, const std::string& remote);
  // Codes 70 (join code) and 73 (a conference's access code).
  RelayResponse JoinRoom(const RelayPath& path, const std::string& remote);
  RelayResponse SetUpConference(const std::string& sessionId, const std::string& body);
  RelayResponse AnswerStatus(const RelayPath& path);
  RelayResponse OperatorList();
  RelayResponse AnswerPin(const RelayPath& path, const std::string& remote);
  RelayResponse HostList();
  RelayResponse HostLogin(const RelayPath& path, const std::string& remote);
  RelayResponse AgentRegister(const RelayPath& path, const std::string& remote);
  RelayResponse AgentCall(const RelayPath& path);
  // A room for a host key that passed its login from this address; nothing when the text
  // names no stored host.
  std::optional<RelayResponse> RequestHostRoom(const std::string& text, const RoomRequest& request);
  // The host key of a hex segment, checked; nothing when it is not a usable key.
  std::optional<std::pair<std::string, std::string>> HostOfHex(const std::string& hex) const;
  // True when the password is right; counts and logs a wrong one. `what` names the caller.
  bool CheckHostPassword(const std::pair<std::string, std::string>& host, const std::string& cipherPassword,
                         const std::string& remote, const char* what, bool* tooMany);
  RelayResponse AnswerSessionProtocol(const RelayPath& path, const std::string& body);
  // Nothing when the announcement goes to the handler, whose outcome answers later.
  std::optional<RelayResponse> AnnounceDirectPort(const RelayPath& path, const std::string& remote,
                                                  const std::function<void(RelayResponse)>& done);

  RoomRegistry* rooms_;
  DirectPortHandler* directPorts_ = nullptr;
  std::atomic<FetchWaiter*> fetchWaiter_{nullptr};
  OperatorStore* operators_;
  SessionProtocolStore* protocols_ = nullptr;
  HostStore* hostStore_ = nullptr;
  HostRegistry* hosts_ = nullptr;
  JoinGuard joinGuard_;
  // Counts every PIN request per address prefix and operator (not only the failures: the
  // read answers with the PIN itself, so each read is what a guesser wants).
  JoinGuard pinGuard_;
  // Counts wrong host passwords per address prefix and host, and per address prefix.
  JoinGuard loginGuard_;
  JoinGuard loginAddressGuard_;
  bool pinChangesAdminOnly_;
};

// The status string one side reads (its positions: protocol/status.h).
std::string FormatStatus(const StatusView& view);
std::string ForeignStatus();

}  // namespace qep::relay
