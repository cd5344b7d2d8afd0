// The live state of the remote-access hosts: which host agent is registered (its token),
// when it last called, whether it is ready or serving a session, which console logged in
// for which host moments ago, and the room an operator opened for a host until its agent
// takes it. Memory only, under one lock; the hosts themselves and their passwords are in
// the HostStore.
//
// A host is ready while its agent has called within `offlineAfter`, is not serving a
// session and has no room waiting for it. A room for a host is granted only to an address
// that logged in for that host within `loginValid` (the login is spent by the grant) and
// only while the host is ready; from then on the host counts as in a session until its
// agent reports that the session is over. A room the agent does not take within
// `takeWithin` is given up.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/remote_access.h"
#include "relay/host_store.h"

namespace qep::relay {

struct HostTimes {
  std::chrono::milliseconds offlineAfter{30000};
  std::chrono::milliseconds loginValid{60000};
  std::chrono::milliseconds takeWithin{30000};
};

class HostRegistry {
 public:
  using Clock = std::chrono::system_clock;
  using NowFunction = std::function<Clock::time_point()>;
  static constexpr std::size_t kMaxLogins = 10000;

  explicit HostRegistry(HostTimes times = {}, NowFunction now = {});

  // The agent of `key` proved its password: a new token, which replaces any older one.
  std::string Register(const std::string& key);

  struct CallOutcome {
    bool knownToken = false;
    std::string key;
    // A room waits for the agent: the console side's session identifier.
    std::optional<std::string> roomToTake;
  };
  // The agent's regular call with its state.
  CallOutcome Call(const std::string& token, bool inSession);
  // The agent was joined to the room it was handed (or the room was gone: `joined` false).
  void RoomTaken(const std::string& key, bool joined);

  void RecordLogin(const std::string& address, const std::string& key);
  // True, once, when `address` logged in for `key` within the last `loginValid`.
  bool TakeLogin(const std::string& address, const std::string& key);

  // True when the host is ready; it then counts as in a session, waiting for its room.
  bool Reserve(const std::string& key);
  // The room of a reservation, for the agent's next call.
  void AttachRoom(const std::string& key, const std::string& consoleSessionId);
  // The room could not be created: the host is ready again.
  void Release(const std::string& key);

  // The host list's lines for the stored hosts, in their order.
  std::vector<protocol::RemoteHostLine> Lines(const std::vector<HostRecord>& hosts);
  // The state of one host ("0", "1" or "2").
  std::string StateOf(const std::string& key);

 private:
  struct Host {
    std::string token;
    std::optional<Clock::time_point> lastContact;
    bool inSession = false;  // as the agent reported it, or since a room was taken
    bool reserved = false;
    std::string roomId;  // the console side of the reserved room, once created
    Clock::time_point since{};  // the start of the session or the reservation
  };
  bool Online(const Host& host, Clock::time_point now) const;
  protocol::RemoteHostLine LineOf(const std::string& segment, const std::string& name, const Host* host,
                                  Clock::time_point now) const;

  HostTimes times_;
  NowFunction now_;
  std::mutex mutex_;
  std::unordered_map<std::string, Host> hosts_;         // by key
  std::unordered_map<std::string, std::string> tokens_;  // token -> key
  std::map<std::pair<std::string, std::string>, Clock::time_point> logins_;  // (address, key)
};

// "dd.mm.yyyy hh:mm:ss" in the server's local time.
std::string HostTimeText(std::chrono::system_clock::time_point when);

}  // namespace qep::relay
