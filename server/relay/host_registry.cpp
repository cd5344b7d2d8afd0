/*
 * Tracks the remote-access hosts that call in. A host is stored by its key and reached through a
 * random token it gets on registering. Each call refreshes its last contact, records whether it is
 * in a session, and hands over a room a console has reserved for it. A console reserves an online,
 * idle host and attaches its room. RoomTaken or Release ends the reservation, and one still
 * without a room lapses after takeWithin. Logins are kept per address and key for one later
 * TakeLogin. The public methods each work under one mutex.
 */
#include "relay/host_registry.h"

#include <openssl/rand.h>

#include <ctime>

#include "crypto/crypt_rijndael.h"
#include "relay/database.h"

namespace qep::relay {

namespace {

// 16 random bytes give a 32-character lower-case hex token; a failing generator throws instead of
// handing out unfilled bytes.
std::string NewToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw DatabaseError("the random number generator failed");
  std::string hex = qep::ToHex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace

std::string HostTimeText(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // Local time as day.month.year hours:minutes:seconds, 19 characters, well within the buffer.
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
  return text;
}

HostRegistry::HostRegistry(HostTimes times, NowFunction now) : times_(times), now_(std::move(now)) {
  // An empty function falls back to Clock::now.
  if (!now_) now_ = [] { return Clock::now(); };
}

std::string HostRegistry::Register(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  Host& host = hosts_[key];
  // The old token is forgotten, so after a new registration only the newest token reaches the
  // host.
  if (!host.token.empty()) tokens_.erase(host.token);
  host.token = NewToken();
  host.lastContact = now_();
  tokens_[host.token] = key;
  return host.token;
}

HostRegistry::CallOutcome HostRegistry::Call(const std::string& token, bool inSession) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = tokens_.find(token);
  // An unknown token gets the default outcome and changes nothing.
  if (it == tokens_.end()) return {};
  CallOutcome outcome{true, it->second, std::nullopt};
  Host& host = hosts_[it->second];
  const auto now = now_();
  host.lastContact = now;
  // While the host is reserved, its own report of being in a session is not applied.
  if (host.reserved) {
    if (!host.roomId.empty()) {
      outcome.roomToTake = host.roomId;
    } else if (now - host.since > times_.takeWithin) {
      host.reserved = false;  // the room was never created
    }
    return outcome;
  }
  // since changes only when the host enters a session, so the listed time is the session's start,
  // not the last call.
  if (inSession && !host.inSession) host.since = now;
  host.inSession = inSession;
  return outcome;
}

void HostRegistry::RoomTaken(const std::string& key, bool joined) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = hosts_.find(key);
  if (it == hosts_.end()) return;
  Host& host = it->second;
  host.reserved = false;
  host.roomId.clear();
  // Joined: in a session until the agent says otherwise; the reservation's time stays.
  host.inSession = joined;
}

void HostRegistry::RecordLogin(const std::string& address, const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = now_();
  // Expired logins go first. Only when none has expired is the single oldest dropped, found by a
  // linear scan.
  if (logins_.size() >= kMaxLogins) {
    std::erase_if(logins_, [&](const auto& item) { return now - item.second > times_.loginValid; });
    // Still full: the oldest login goes; its console logs in again.
    if (logins_.size() >= kMaxLogins) {
      auto oldest = logins_.begin();
      for (auto it = logins_.begin(); it != logins_.end(); ++it)
        if (it->second < oldest->second) oldest = it;
      logins_.erase(oldest);
    }
  }
  // A repeated login from the same address and key only renews its time.
  logins_[{address, key}] = now;
}

bool HostRegistry::TakeLogin(const std::string& address, const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = logins_.find({address, key});
  if (it == logins_.end()) return false;
  const bool fresh = now_() - it->second <= times_.loginValid;
  // A login is used once: it is removed whether or not it was still fresh.
  logins_.erase(it);
  return fresh;
}

bool HostRegistry::Online(const Host& host, Clock::time_point now) const {
  // A host never heard from counts as offline.
  return host.lastContact && now - *host.lastContact <= times_.offlineAfter;
}

bool HostRegistry::Reserve(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = hosts_.find(key);
  const auto now = now_();
  if (it == hosts_.end() || !Online(it->second, now) || it->second.inSession || it->second.reserved) return false;
  it->second.reserved = true;
  it->second.roomId.clear();
  it->second.since = now;
  return true;
}

void HostRegistry::AttachRoom(const std::string& key, const std::string& consoleSessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = hosts_.find(key);
  // A room arriving after its reservation lapsed or was released is ignored.
  if (it != hosts_.end() && it->second.reserved) it->second.roomId = consoleSessionId;
}

void HostRegistry::Release(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = hosts_.find(key);
  if (it == hosts_.end()) return;
  it->second.reserved = false;
  it->second.roomId.clear();
}

protocol::RemoteHostLine HostRegistry::LineOf(const std::string& segment, const std::string& name,
                                              const Host* host, Clock::time_point now) const {
  protocol::RemoteHostLine line{segment, name, "", std::string(protocol::kHostOffline)};
  // Offline lines show the last contact if there was one; in-session lines show when the session
  // or reservation began; ready lines show no time.
  if (!host || !Online(*host, now)) {
    if (host && host->lastContact) line.TimeText = HostTimeText(*host->lastContact);
    return line;
  }
  if (host->reserved || host->inSession) {
    line.State = protocol::kHostInSession;
    line.TimeText = HostTimeText(host->since);
    return line;
  }
  line.State = protocol::kHostReady;
  return line;
}

std::vector<protocol::RemoteHostLine> HostRegistry::Lines(const std::vector<HostRecord>& hosts) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = now_();
  std::vector<protocol::RemoteHostLine> lines;
  lines.reserve(hosts.size());
  for (const HostRecord& record : hosts) {
    const auto it = hosts_.find(protocol::HostKey(record.segment, record.name));
    // A host listed in the records that never called in gets an offline line with no time.
    lines.push_back(LineOf(record.segment, record.name, it == hosts_.end() ? nullptr : &it->second, now));
  }
  return lines;
}

std::string HostRegistry::StateOf(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = hosts_.find(key);
  return LineOf("", "", it == hosts_.end() ? nullptr : &it->second, now_()).State;
}

}  // namespace qep::relay
