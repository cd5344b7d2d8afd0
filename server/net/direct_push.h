// Direct pushes to a viewing console. A console in direct mode names the port of its own
// listener with command 66; the server connects to the address the command came from,
// checks the listener with its command 1 (which answers the port), and from then on
// writes the screen parts (command 2), the partner's screen height (3) and cursor records
// (4) meant for that console (protocol/direct_push.h) to the connection as soon as they arrive,
// instead of holding them for fetches. Lengths and commands are 32-bit big-endian.
//
// Records are taken from the same mailboxes the fetches use, one at a time, and only after
// the write of one has completed is the next taken; a write that fails puts its record
// back at the front of the mailbox, so a lost connection loses nothing: the records wait
// there until the server reaches the listener again (it keeps trying while the room
// lives) or until a fetch takes them. One object per console connection, on its own
// strand; every write has a timeout.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "relay/relay_service.h"
#include "relay/room_registry.h"

namespace boost::asio {
class io_context;
}

namespace qep::relay {

struct DirectPushOptions {
  std::chrono::milliseconds connectTimeout{2000};
  std::chrono::milliseconds writeTimeout{10000};
  std::chrono::milliseconds retryInterval{1000};
  std::chrono::milliseconds watchInterval{5000};
  std::size_t maxConsoles = 10000;
};

class DirectPushHub final : public RoomObserver, public DirectPortHandler {
 public:
  DirectPushHub(boost::asio::io_context& ioc, RoomRegistry& rooms,
                const DirectPushOptions& options);
  ~DirectPushHub() override;
  DirectPushHub(const DirectPushHub&) = delete;
  DirectPushHub& operator=(const DirectPushHub&) = delete;

  // Checks the listener on the io_context; `done` follows when it answered or the
  // connect time-out passed. The calling thread does not wait.
  void Announce(const std::string& sessionId, const std::string& remoteAddress, int port,
                std::function<void(bool pushing)> done) override;
  void Posted(const std::string& receiverId, Channel channel) override;
  void ScreenAnnounced(const std::string& receiverId, ScreenSize size) override;

  // Closes every direct connection; later announcements are refused.
  void Shutdown();
  std::size_t Count() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qep::relay
