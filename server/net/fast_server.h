// The relay server's fast port: persistent TCP connections that carry the framed records
// of the fast channel (protocol/fast_framing.h) instead of one HTTP request per record. Every
// record is relayed through the same room registry and mailboxes as the HTTP commands, so
// one side on the fast channel and the other on HTTP meet as usual.
//
// Every connection begins with the attach record (protocol/fast_framing.h) that proves the
// identifier of the side it speaks for; any other first record, a wrong identifier or a
// later record for another session closes it, and the address's next connections are held
// for a growing while (relay/address_penalty.h).
//
// One object per connection reads into the incremental parser through a small buffer of
// its own (a larger one only while a large payload arrives), handles
// one record at a time and writes its answer before reading on, so a connection holds at
// most one record and one answer. Within a record every read has the read timeout; between
// records the connection may rest for the idle timeout (a pointer sender sends nothing
// while the mouse does not move). A malformed header, a negative length or a length above
// the limit closes that connection only. Errors of every connection go to one fail funnel.
//
// The same io_context carries the direct pushes to consoles (net/direct_push.h); the
// server runs its own threads, independent of the HTTP front end.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "relay/address_penalty.h"

namespace qep::relay {

class RoomRegistry;
class DirectPortHandler;

struct FastServerOptions {
  std::string address = "0.0.0.0";
  unsigned short port = 443;  // 0: any free port (tests)
  unsigned threads = 0;       // 0: one per core
  // Each read inside a record and each write.
  std::chrono::milliseconds readTimeout{10000};
  // One whole record, from its first byte to its last, however it trickles in.
  std::chrono::milliseconds recordTimeout{120000};
  // Silence between two records before the connection is closed.
  std::chrono::milliseconds idleTimeout{300000};
  std::size_t maxPayloadBytes = 16u << 20;
  std::size_t maxConnections = 10000;
  // Payload bytes received and not yet handled, all connections together; counted as
  // they arrive, so an announced length costs nothing before its bytes come.
  std::size_t maxInFlightBytes = 256u << 20;
  // How long connections from an address that sent a record it may not send (no attach,
  // a wrong identifier, a foreign session number, a malformed record) wait before they
  // are served.
  PenaltyOptions penalty;
  // How long a fetch on an empty mailbox waits for a post (net/fetch_hold.h); 0 answers
  // it at once.
  std::chrono::milliseconds fetchHold{2500};
  // Direct pushes: connecting to a console's listener and checking it; the pause between
  // attempts to reach it again after the connection was lost.
  std::chrono::milliseconds directConnectTimeout{2000};
  std::chrono::milliseconds directRetryInterval{1000};
  // How often a direct connection checks that its room still exists.
  std::chrono::milliseconds directWatchInterval{5000};
};

class FastServer {
 public:
  FastServer(RoomRegistry& rooms, const FastServerOptions& options);
  ~FastServer();
  FastServer(const FastServer&) = delete;
  FastServer& operator=(const FastServer&) = delete;

  // Binds, listens, installs the direct pushes as the registry's observer and starts the
  // threads; returns the bound port. Raises std::runtime_error when it cannot bind.
  unsigned short Start();
  // Stops accepting, ends every connection (direct ones too) and joins the threads.
  void Stop();

  // Serves a connected stream socket as if it had been accepted (no penalty hold); the
  // server owns the descriptor from then on. For a caller that holds the other end itself
  // (the fuzz target feeds a socket pair). Raises std::runtime_error, leaving the
  // descriptor to the caller, when it cannot be taken.
  void Adopt(int fd);

  // Command 66 of the HTTP side goes here (RelayService::SetDirectPortHandler).
  DirectPortHandler& DirectPorts();
  std::size_t OpenConnections() const;
  std::size_t DirectConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qep::relay
