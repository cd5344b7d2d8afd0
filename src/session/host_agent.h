// The host agent of an unattended remote-access host: it registers the host with the relay
// server with the host's password (code 71), then calls every poll interval with its state
// (code 72: ready, or serving a session) so that the server lists it as ready and can hand
// it a room an operator opened for it. The room arrives as a join ticket; the window then
// serves it like a partner joined by code, and tells the agent when it is over.
//
// The calls run on the agent's own thread; `RoomGranted` reaches the owner's thread by a
// queued signal. A server that does not answer is called again after a wait that doubles
// up to `MaxBackoffMs`; a server that no longer knows the token (it restarted) gets a new
// registration; a refused password is retried only at the longest wait and logged.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "protocol/remote_access.h"
#include "session/partner_join.h"
#include "transport/relay_commands.h"

namespace qep {

struct HostAgentSettings {
  std::string HostKey;   // SEGMENT\NAME, UTF-8
  std::string Password;  // UTF-8
  RelayEndpoint Relay;
  int PollMs = 1000;
  int MinBackoffMs = 1000;
  int MaxBackoffMs = 30000;
};

// Code 71: the token, or nothing (no answer, a refusal, an unusable answer); `refused` is
// set when the server refused the password.
std::optional<std::string> RegisterHostAgent(const RelayEndpoint& relay, std::string_view hostKey,
                                             std::string_view password, bool* refused);
// Code 72. A failed request reads as Malformed.
protocol::AgentCallAnswer CallHostAgent(const RelayEndpoint& relay, const std::string& token, bool inSession);

class THostAgent : public QObject {
  Q_OBJECT

 public:
  explicit THostAgent(HostAgentSettings settings, QObject* parent = nullptr);
  ~THostAgent() override;  // stops and joins the thread

  void Start();
  void Stop();
  // Set by the owner while a session runs (from the ticket on until it is over).
  void SetInSession(bool inSession) { inSession_ = inSession; }
  bool InSession() const { return inSession_; }

 signals:
  void RoomGranted(qep::JoinAnswer ticket);
  // Registered with the server (again, after a restart or a drop).
  void Registered();

 private:
  void Run();
  // Waits `ms` unless stopped meanwhile; false when stopped.
  bool Wait(int ms);

  HostAgentSettings settings_;
  std::atomic<bool> inSession_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qep
