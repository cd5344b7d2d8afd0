#include "net/fetch_hold.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>
#include <exception>

#include <sys/socket.h>

#include "relay/logger.h"
#include "relay/room_registry.h"

namespace qep::relay {

namespace net = boost::asio;

struct FetchHold::State {
  RoomRegistry* rooms = nullptr;
  net::io_context* context = nullptr;
  std::chrono::milliseconds hold{0};
  std::atomic<bool> released{false};
  std::atomic<std::size_t> held{0};
};

namespace {

// One fetch that waits. Everything it does runs on its own strand: the registry's wake
// and the timer cannot overtake each other, and it answers exactly once.
class HeldFetch : public std::enable_shared_from_this<HeldFetch> {
 public:
  HeldFetch(std::shared_ptr<FetchHold::State> state, std::string sessionId, Channel channel,
            std::function<void(FetchWaiter::Result)> done, std::function<bool()> stillWanted)
      : state_(std::move(state)),
        strand_(net::make_strand(*state_->context)),
        timer_(strand_),
        sessionId_(std::move(sessionId)),
        channel_(channel),
        done_(std::move(done)),
        stillWanted_(std::move(stillWanted)) {
    ++state_->held;
  }
  ~HeldFetch() {
    // A fetch whose io_context went away before it answered leaves no waiter behind.
    state_->rooms->CancelWait(sessionId_, token_);
    --state_->held;
  }

  void Start() {
    net::dispatch(strand_, [self = shared_from_this()] {
      self->timer_.expires_after(self->state_->hold);
      self->timer_.async_wait([self](const boost::system::error_code& ec) {
        if (!ec) self->OnHoldOver();
      });
      self->Look();
    });
  }

 private:
  // Takes what waits, or waits for the next post on the channel.
  void Look() {
    if (answered_) return;
    token_ = 0;
    if (Abandoned()) return Answer(FetchWaiter::Result(std::optional<Fetched>()));
    if (state_->released.load()) return Answer(state_->rooms->Fetch(sessionId_, channel_));
    std::weak_ptr<HeldFetch> weak = weak_from_this();
    auto wake = [weak] {
      if (auto self = weak.lock()) net::post(self->strand_, [self] { self->Look(); });
    };
    FetchWaiter::Result item = state_->rooms->FetchOrWait(sessionId_, channel_, wake, &token_);
    // Something came, or the session is unknown; otherwise the registry keeps the wait.
    // (A wake can find nothing when another fetch or a direct push took the item first.)
    if (!item || *item) Answer(std::move(item));
  }

  void OnHoldOver() {
    if (answered_) return;
    state_->rooms->CancelWait(sessionId_, token_);
    token_ = 0;
    if (Abandoned()) return Answer(FetchWaiter::Result(std::optional<Fetched>()));
    // One last look: what was posted just now goes with this answer.
    Answer(state_->rooms->Fetch(sessionId_, channel_));
  }

  // The peer went away while the fetch waited: what was posted stays in the mailbox for
  // the fetch the peer makes on its next connection.
  bool Abandoned() const { return stillWanted_ && !stillWanted_(); }

  void Answer(FetchWaiter::Result item) {
    answered_ = true;
    timer_.cancel();
    try {
      done_(std::move(item));
    } catch (const std::exception& e) {
      LogError(std::string("held fetch could not be answered: ") + e.what());
    }
    done_ = nullptr;
  }

  std::shared_ptr<FetchHold::State> state_;
  net::strand<net::io_context::executor_type> strand_;
  net::steady_timer timer_;
  std::string sessionId_;
  Channel channel_;
  std::function<void(FetchWaiter::Result)> done_;
  std::function<bool()> stillWanted_;
  std::uint64_t token_ = 0;  // the wait kept in the registry; 0: none
  bool answered_ = false;
};

}  // namespace

FetchHold::FetchHold(RoomRegistry& rooms, net::io_context& context,
                     std::chrono::milliseconds hold)
    : state_(std::make_shared<State>()) {
  state_->rooms = &rooms;
  state_->context = &context;
  state_->hold = hold;
}

FetchHold::~FetchHold() = default;

bool PeerStillConnected(int fd) {
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return true;
  if (n == 0) return false;  // the peer closed its end
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

void FetchHold::Fetch(const std::string& sessionId, Channel channel, std::function<void(Result)> done,
                      std::function<bool()> stillWanted) {
  // Most fetches of a busy session find something: they are answered here, without a
  // timer or a strand.
  Result item = state_->rooms->Fetch(sessionId, channel);
  if (!item || *item || state_->hold.count() <= 0 || state_->released.load()) {
    return done(std::move(item));
  }
  std::make_shared<HeldFetch>(state_, sessionId, channel, std::move(done), std::move(stillWanted))->Start();
}

void FetchHold::ReleaseAll() {
  state_->released = true;
  state_->rooms->WakeAllWaiters();
}

std::size_t FetchHold::Held() const { return state_->held.load(); }

}  // namespace qep::relay
