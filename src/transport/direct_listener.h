// The console's direct listener. In direct mode the relay server connects to this
// listener and pushes what the viewing side would otherwise fetch: screen parts, the
// partner's screen height and cursor records. The listener binds all local addresses on
// the first free port of a range (60773 to 60782 by default) and serves each accepted
// connection in a thread of its own, one command per turn, until the peer closes it.
//
// The records are those of protocol/direct_push.h: the port query is answered with the
// listener's port; a screen part goes to the screen-part receiver; the partner's screen
// height goes, after 1 ms, as the strip height (height div 6) to the receivers; a cursor
// record goes to the cursor-shape receiver; other commands are ignored and the
// connection stays open.
// A record, once begun, must arrive whole within the read timeout, and so must the first
// record of a connection; between records a connection may rest for the idle timeout.
// So peers that connect and say nothing, or stop half-way, give their slot back instead
// of holding it for ever (the relay server reconnects at once when it has something).
// Errors of a receiver are swallowed; the connection stays open. A negative length or a
// length above the limit closes that connection only; payloads grow with the bytes that
// arrive, so an announced length costs nothing until the bytes are there. Boost.Asio
// sockets, synchronous in the connection threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qep {

inline constexpr int kDirectFirstPort = 60773;
inline constexpr int kDirectLastPort = 60782;
inline constexpr std::size_t kMaxDirectPayload = 64u << 20;
// Connections served at once; more are closed when accepted.
inline constexpr std::size_t kMaxDirectConnections = 16;

struct DirectListenerTimeouts {
  std::chrono::milliseconds read{10000};
  std::chrono::milliseconds idle{120000};
};

// Where the pushed records go. The methods run on the listener's connection threads; an
// implementation hands them to the receivers that exist and drops them otherwise.
class DirectReceivers {
 public:
  virtual ~DirectReceivers() = default;
  virtual void ReceivePart(const std::string& payload) = 0;
  virtual void SetPartnerStripHeight(int stripHeight) = 0;
  virtual void ApplyCursorRecord(const std::string& payload) = 0;
};

class TDirectListener {
 public:
  explicit TDirectListener(DirectReceivers* receivers = nullptr);
  ~TDirectListener();
  TDirectListener(const TDirectListener&) = delete;
  TDirectListener& operator=(const TDirectListener&) = delete;

  // Binds `address` on the first port of [firstPort, lastPort] that can be bound and
  // starts accepting; the port, or -1 when none could be bound. A listener that is open
  // already keeps its port.
  int Open(int firstPort = kDirectFirstPort, int lastPort = kDirectLastPort,
           const std::string& address = "0.0.0.0");
  // Stops accepting, ends every connection and joins the threads.
  void Close();

  int Port() const { return port_.load(); }
  bool Active() const { return port_.load() > 0; }
  std::size_t OpenConnections() const { return connections_.load(); }
  // Takes effect for connections accepted after the call.
  void SetTimeouts(const DirectListenerTimeouts& timeouts);

  // May be changed at any time; null drops what arrives.
  void SetReceivers(DirectReceivers* receivers) { receivers_.store(receivers); }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::atomic<int> port_{-1};
  std::atomic<std::size_t> connections_{0};
  std::atomic<DirectReceivers*> receivers_;
  std::atomic<std::chrono::milliseconds> readTimeout_{DirectListenerTimeouts{}.read};
  std::atomic<std::chrono::milliseconds> idleTimeout_{DirectListenerTimeouts{}.idle};
};

}  // namespace qep
