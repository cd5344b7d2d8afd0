/*
 * Runs the host agent's poll loop on its own thread: register for a token, then call again and
 * again with the in-session state, emitting RoomGranted or Registered toward the owner. Start and
 * Stop share stop_ under mutex_ with the condition variable, so every wait in Run ends early when
 * Stop is called. The token lives only in Run; losing it sends the loop back to registration.
 */
#include "session/host_agent.h"

#include <algorithm>

#include "crypto/crypt_rijndael.h"
#include "protocol/relay_url.h"
#include "protocol/remote_access.h"
#include "support/codepage.h"
#include "support/log.h"
#include "transport/http_komm.h"

namespace qep {

namespace {

// first is the URL's first segment: "0" for a registration, the token for a call. The answer is
// deciphered from hex; text that is not hex throws, which Run treats as no answer.
std::string AgentRequest(const RelayEndpoint& relay, const std::string& first, int code,
                         std::initializer_list<std::string_view> segments) {
  THTTPKomm komm;
  komm.SetProxyDefinition(relay.ProxyDefinition);
  std::string raw;
  komm.Request(false, THTTPKomm::kGetText, raw, nullptr,
               protocol::RelayUrl(relay.Server, relay.Port, first, code, segments));
  return DecryptFromHex(raw);
}

}  // namespace

std::optional<std::string> RegisterHostAgent(const RelayEndpoint& relay, std::string_view hostKey,
                                             std::string_view password, bool* refused) {
  const std::string answer = AgentRequest(relay, "0", protocol::cmd::kHostAgentRegister,
                                          {ToHex(Utf8ToCp1252(hostKey)), EncryptToHex(Utf8ToCp1252(password))});
  *refused = answer == protocol::kAgentRefused || answer == protocol::kAgentTooMany;
  return protocol::ParseAgentRegistered(answer);
}

protocol::AgentCallAnswer CallHostAgent(const RelayEndpoint& relay, const std::string& token, bool inSession) {
  return protocol::ParseAgentCall(AgentRequest(relay, token, protocol::cmd::kHostAgentCall,
                                               {inSession ? protocol::kHostInSession : protocol::kHostReady}));
}

THostAgent::THostAgent(HostAgentSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
  // The ticket type is registered so RoomGranted can be delivered by a queued connection across
  // threads.
  qRegisterMetaType<qep::JoinAnswer>("qep::JoinAnswer");
}

THostAgent::~THostAgent() { Stop(); }

void THostAgent::Start() {
  // A running thread is left alone; after Stop has joined it, Start can run a fresh one.
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void THostAgent::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool THostAgent::Wait(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for returns the predicate, true when stop_ was set, so the result is negated: true means
  // the full time passed.
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

void THostAgent::Run() {
  const std::string& key = settings_.HostKey;
  std::string token;
  int backoff = settings_.MinBackoffMs;
  bool refusalLogged = false;
  // Returns the current wait and doubles the next one up to MaxBackoffMs: with 1000 and 30000 the
  // waits go 1000, 2000, 4000, 8000, 16000, 30000, 30000.
  const auto nextBackoff = [&] {
    const int wait = backoff;
    backoff = std::min(backoff * 2, settings_.MaxBackoffMs);
    return wait;
  };
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    try {
      if (token.empty()) {
        bool refused = false;
        if (auto registered = RegisterHostAgent(settings_.Relay, key, settings_.Password, &refused)) {
          token = std::move(*registered);
          backoff = settings_.MinBackoffMs;
          refusalLogged = false;
          LogInfo(logcat::kSession, "host agent of \"" + key + "\" registered with " + settings_.Relay.Server);
          emit Registered();
          // Right after a registration the first call follows without a wait.
          continue;
        }
        if (refused) {
          // A wrong password does not heal by itself: no hurry, and one line in the log.
          if (!refusalLogged)
            LogError(logcat::kSession, "the relay server refused the password of host \"" + key + "\"");
          refusalLogged = true;
          if (!Wait(settings_.MaxBackoffMs)) return;
        } else if (!Wait(nextBackoff())) {
          return;
        }
        continue;
      }
      const auto answer = CallHostAgent(settings_.Relay, token, inSession_);
      switch (answer.Kind) {
        case protocol::AgentCallKind::Room: {
          // Set before the signal so the next call already reports serving a session.
          inSession_ = true;
          JoinAnswer ticket{answer.Room.SessionId, answer.Room.SessionNumber, answer.Room.Presenting};
          LogInfo(logcat::kSession, "host agent of \"" + key + "\": an operator opened a room");
          emit RoomGranted(ticket);
          backoff = settings_.MinBackoffMs;
          if (!Wait(settings_.PollMs)) return;
          break;
        }
        case protocol::AgentCallKind::Nothing:
          backoff = settings_.MinBackoffMs;
          if (!Wait(settings_.PollMs)) return;
          break;
        case protocol::AgentCallKind::UnknownToken:
          LogWarning(logcat::kSession, "host agent of \"" + key + "\": the relay server forgot it; registering again");
          // No wait: the next pass registers again at once.
          token.clear();
          break;
        case protocol::AgentCallKind::Malformed:
          if (!Wait(nextBackoff())) return;
          break;
      }
    } catch (const std::exception& failure) {
      // An answer that is not hex text: the same as no answer.
      LogWarning(logcat::kSession, std::string("host agent: ") + failure.what());
      if (!Wait(nextBackoff())) return;
    }
  }
}

}  // namespace qep
