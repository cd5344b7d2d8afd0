// Held fetches (long polling) for both front ends: a live-channel fetch that finds its
// mailbox empty is not answered at once but waits, on a timer of the front end's
// io_context, until the other side posts on that channel or the hold is over, and is then
// answered like any fetch (empty after the hold). An idle session so costs one request
// per channel and hold instead of a stream of empty answers, and a posted record reaches a
// waiting fetch at once. The wait is kept in the room registry under the same lock as the
// mailbox, so no post can slip between the look and the wait.
//
// A stop releases every held fetch (`ReleaseAll`): they are answered at once and no new
// fetch waits from then on.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "relay/relay_service.h"

namespace boost::asio {
class io_context;
}

namespace qep::relay {

class RoomRegistry;

// How long a fetch on an empty mailbox waits by default; well below the console's read
// time-out (4 s), so a held fetch never looks like a lost server.
inline constexpr std::chrono::milliseconds kDefaultFetchHold{2500};

// Whether the peer of a connected socket is still there: false once it has closed its
// end or the connection failed. Does not wait and takes nothing from the socket.
bool PeerStillConnected(int fd);

class FetchHold : public FetchWaiter {
 public:
  // `hold` 0: fetches are answered at once.
  FetchHold(RoomRegistry& rooms, boost::asio::io_context& context,
            std::chrono::milliseconds hold);
  ~FetchHold() override;
  FetchHold(const FetchHold&) = delete;
  FetchHold& operator=(const FetchHold&) = delete;

  void Fetch(const std::string& sessionId, Channel channel, std::function<void(Result)> done,
             std::function<bool()> stillWanted = {}) override;
  // Answers every held fetch now; fetches that come later are answered at once.
  void ReleaseAll();
  // Fetches of this object waiting now.
  std::size_t Held() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qep::relay
