/*
 * Pushes screen parts, cursor records and screen heights straight to a console's own listener,
 * alongside the fetch path through RoomRegistry. DirectPushHub keeps one Pusher per receiver id in
 * State's mutex-guarded map. Announce checks the address and port, lets a new Pusher connect and
 * confirm that the listener answers with its own port, then installs it, ending any earlier pusher
 * for that id. Posted and ScreenAnnounced wake the matching Pusher, which, on its strand, writes
 * one item at a time, gives failed records back, reconnects after retryInterval and ends itself
 * once the room is gone. Shutdown empties the map and ends every pusher.
 */
#include "net/direct_push.h"

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "protocol/direct_push.h"
#include "relay/logger.h"
#include "relay/metrics.h"
#include "support/byte_order.h"

namespace qep::relay {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

// Declared ahead because State's map holds Pusher pointers.
class Pusher;

void Fail(const beast::error_code& ec, const char* what) {
  // Aborted operations come from Close or cancelled timers, not from faults, so they are not
  // logged.
  if (ec == net::error::operation_aborted) return;
  Log(LogLevel::Debug, std::string("direct ") + what + ": " + ec.message());
}

}  // namespace

// The hub and every Pusher hold State through shared pointers, so it stays valid while a pusher's
// handler still runs.
struct DirectPushHub::State {
  net::io_context* ioc = nullptr;
  RoomRegistry* rooms = nullptr;
  DirectPushOptions options;
  mutable std::mutex mutex;
  bool shut = false;
  std::unordered_map<std::string, std::shared_ptr<Pusher>> pushers;

  // It returns a shared pointer copied under the lock, so the caller can use the pusher after
  // unlocking even if it is removed meanwhile.
  std::shared_ptr<Pusher> Find(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pushers.find(id);
    return it == pushers.end() ? nullptr : it->second;
  }
  // It erases only when the slot still holds this very pusher. A pusher that a newer Announce
  // replaced for the same id must not remove its successor.
  void Remove(const std::string& id, const Pusher* which) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pushers.find(id);
    if (it != pushers.end() && it->second.get() == which) pushers.erase(it);
  }
};

namespace {

// One console's direct connection. Everything after construction runs on its strand.
class Pusher : public std::enable_shared_from_this<Pusher> {
 public:
  Pusher(std::shared_ptr<DirectPushHub::State> state, std::string receiverId, tcp::endpoint peer)
      : state_(std::move(state)),
        receiverId_(std::move(receiverId)),
        peer_(peer),
        strand_(net::make_strand(*state_->ioc)),
        stream_(strand_),
        retry_(strand_),
        watch_(strand_) {}

  // Connects and checks the listener; `done` gets the outcome once.
  void Reach(std::function<void(bool)> done) {
    // dispatch runs the work inline when already on the strand; otherwise it queues it there.
    net::dispatch(strand_, [self = shared_from_this(), done = std::move(done)]() mutable {
      self->DoConnect(std::move(done));
    });
  }

  // Starts pushing (after the first successful check) and watching the room.
  void Begin() {
    net::dispatch(strand_, [self = shared_from_this()] {
      // connected_ must be set before Listen and Pump, because Pump returns early without it.
      self->connected_ = true;
      self->Watch();
      self->Listen();
      self->Pump();
    });
  }

  void Wake() {
    // Posting never runs Pump inline on the caller's thread. Repeated wakes are harmless because
    // Pump returns while a write is pending.
    net::post(strand_, [self = shared_from_this()] { self->Pump(); });
  }

  // The height itself is read from the registry when the next record is taken.
  void NewHeight() { Wake(); }

  void End() {
    net::post(strand_, [self = shared_from_this()] { self->Close(); });
  }

 private:
  void DoConnect(std::function<void(bool)> done) {
    // A pusher already closed reports failure without connecting.
    if (closed_) return done(false);
    stream_.expires_after(state_->options.connectTimeout);
    stream_.async_connect(
        peer_, [self = shared_from_this(), done = std::move(done)](beast::error_code ec) mutable {
          if (ec) {
            Fail(ec, "connect");
            return done(false);
          }
          self->DoCheck(std::move(done));
        });
  }

  // Command 1 with an integer the listener ignores; it answers its port.
  void DoCheck(std::function<void(bool)> done) {
    // check_ is a member so the buffer outlives the asynchronous write.
    check_ = protocol::BuildDirectPortQuery();
    stream_.expires_after(state_->options.connectTimeout);
    net::async_write(
        stream_, net::buffer(check_),
        [self = shared_from_this(), done = std::move(done)](beast::error_code ec,
                                                            std::size_t) mutable {
          if (ec) {
            Fail(ec, "check");
            return done(false);
          }
          self->stream_.expires_after(self->state_->options.connectTimeout);
          // async_read waits until all four bytes of answer_ are filled.
          net::async_read(
              self->stream_, net::buffer(self->answer_),
              [self, done = std::move(done)](beast::error_code readError, std::size_t) mutable {
                if (readError) {
                  Fail(readError, "check");
                  return done(false);
                }
                // The reply is a big-endian signed 32-bit port and must equal the port connected
                // to. Connecting to 5500 and hearing 5501 fails the check.
                const int port =
                    be::GetSigned32(reinterpret_cast<const std::uint8_t*>(self->answer_.data()));
                if (port != self->peer_.port()) {
                  Log(LogLevel::Debug,
                      "direct check: the listener names port " + std::to_string(port));
                  return done(false);
                }
                // While idle there is no deadline; each write sets its own.
                self->stream_.expires_never();
                done(true);
              });
        });
  }

  // Writes the next thing waiting, one at a time. The partner's screen height is read from
  // the registry before every part is taken, so a part never reaches the console ahead of
  // the height it is to be painted with, however late this strand runs.
  void Pump() {
    // Only one write runs at a time; writing_ blocks re-entry until OnWrite.
    if (closed_ || !connected_ || writing_) return;
    const auto screen = state_->rooms->PartnerScreen(receiverId_);
    // A changed height goes out before any record. Resetting inFlight_ marks this write as a
    // height write, and sentHeight_ is taken over only when it succeeds.
    if (screen && screen->height != sentHeight_) {
      out_ = protocol::BuildDirectScreenHeight(screen->height);
      inFlight_.reset();
      sendingHeight_ = screen->height;
      return DoWrite();
    }
    // Screen parts are tried before cursor records, one item per write.
    for (Channel channel : {Channel::ScreenParts, Channel::Cursor}) {
      std::uint64_t epoch = 0;
      auto item = state_->rooms->TakeForPush(receiverId_, channel, &epoch);
      // An empty outer result means the room is gone; an empty inner one means this channel has
      // nothing waiting.
      if (!item) return Finish("room gone");
      if (!*item) continue;
      const int command = channel == Channel::ScreenParts ? protocol::direct::kScreenPart
                                                          : protocol::direct::kCursorRecord;
      std::string& payload = (*item)->payload;
      out_ = protocol::BuildDirectPayloadRecord(command, payload);
      // The payload is moved only after out_ is built, so it can be given back with its epoch if
      // the write fails.
      inFlight_ = InFlight{channel, std::move(payload), epoch};
      return DoWrite();
    }
  }

  void DoWrite() {
    writing_ = true;
    stream_.expires_after(state_->options.writeTimeout);
    net::async_write(
        stream_, net::buffer(out_),
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
  }

  void OnWrite(beast::error_code ec) {
    writing_ = false;
    stream_.expires_never();
    if (ec) {
      Fail(ec, "write");
      // The record was not delivered for sure: it goes back for the next attempt or a fetch.
      if (inFlight_) {
        // The record returns to the registry with the epoch that TakeForPush reported.
        state_->rooms->GiveBack(receiverId_, inFlight_->channel, std::move(inFlight_->payload),
                                inFlight_->epoch);
      }
      inFlight_.reset();
      return Lost();
    }
    // A write without inFlight_ carried a height.
    if (!inFlight_) sentHeight_ = sendingHeight_;
    if (inFlight_) ServerMetrics().CountDirectPush();
    inFlight_.reset();
    out_.clear();
    // It goes on at once with whatever waits next.
    Pump();
  }

  void Lost() {
    // A pusher that is closed or already lost starts no second retry chain.
    if (closed_ || !connected_) return;
    connected_ = false;
    beast::error_code ignored;
    stream_.socket().close(ignored);
    sentHeight_ = -1;  // the listener's new connection may belong to a restarted console
    LogInfo("direct connection to a console lost; trying to reach it again");
    // This retry chain runs beside the watch timer, which never stopped.
    ScheduleRetry();
  }

  void ScheduleRetry() {
    retry_.expires_after(state_->options.retryInterval);
    retry_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // A timer cancelled by Close arrives here with an error.
      if (ec || self->closed_) return;
      // Retries end once the registry has no session number for the receiver.
      if (!self->state_->rooms->SessionNumberOf(self->receiverId_))
        return self->Finish("room gone");
      self->DoConnect([self](bool ok) {
        if (!ok) {
          beast::error_code ignored;
          // The socket is closed before the next attempt so that connect starts fresh.
          self->stream_.socket().close(ignored);
          return self->ScheduleRetry();
        }
        LogInfo("direct connection to a console restored");
        self->connected_ = true;
        // Watch is not restarted because its own timer chain is still running.
        self->Listen();
        self->Pump();
      });
    });
  }

  // The listener sends nothing unasked, so a read that ends tells of a closed connection
  // before the next record is written into it and lost.
  void Listen() {
    // Whatever arrives is read into drain_ and discarded; only the end of the read matters.
    stream_.socket().async_read_some(
        net::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
          // An aborted read means Lost or Close already closed the socket.
          if (ec == net::error::operation_aborted) return;
          if (ec) {
            Fail(ec, "read");
            return self->Lost();
          }
          self->Listen();
        });
  }

  // The room is checked periodically even when nothing is posted, so a pusher for a vanished room
  // still ends.
  void Watch() {
    watch_.expires_after(state_->options.watchInterval);
    watch_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_) return;
      if (!self->state_->rooms->SessionNumberOf(self->receiverId_))
        return self->Finish("room gone");
      self->Watch();
    });
  }

  void Finish(const char* why) {
    Log(LogLevel::Debug, std::string("direct connection ended: ") + why);
    // Removing itself first means Posted no longer finds this pusher once it closes.
    state_->Remove(receiverId_, this);
    Close();
  }

  void Close() {
    // Close runs at most once, though End and Finish may both reach it.
    if (closed_) return;
    closed_ = true;
    connected_ = false;
    // Cancelling the timers makes their handlers see an error, and closing the socket aborts any
    // pending read or write.
    retry_.cancel();
    watch_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  struct InFlight {
    Channel channel;
    std::string payload;
    std::uint64_t epoch;
  };

  std::shared_ptr<DirectPushHub::State> state_;
  std::string receiverId_;
  tcp::endpoint peer_;
  net::strand<net::io_context::executor_type> strand_;
  beast::tcp_stream stream_;
  net::steady_timer retry_;
  net::steady_timer watch_;
  std::string check_;
  // answer_ holds exactly the four-byte port reply.
  std::array<char, 4> answer_{};
  std::array<char, 64> drain_{};
  std::string out_;
  std::optional<InFlight> inFlight_;
  // -1 means no height was sent, so the first known height always goes out.
  int sentHeight_ = -1;
  int sendingHeight_ = -1;
  bool connected_ = false;
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace

DirectPushHub::DirectPushHub(net::io_context& ioc, RoomRegistry& rooms,
                             const DirectPushOptions& options)
    : state_(std::make_shared<State>()) {
  state_->ioc = &ioc;
  state_->rooms = &rooms;
  state_->options = options;
}

DirectPushHub::~DirectPushHub() { Shutdown(); }

void DirectPushHub::Announce(const std::string& sessionId, const std::string& remoteAddress,
                             int port, std::function<void(bool pushing)> done) {
  // Ports outside 1..65535 are refused before the address is parsed.
  if (port <= 0 || port > 65535) return done(false);
  beast::error_code ec;
  auto address = net::ip::make_address(remoteAddress, ec);
  if (ec) return done(false);
  // A console behind an IPv6 listener socket shows up as ::ffff:a.b.c.d; its listener is on
  // IPv4.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  }
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->shut) return done(false);
    // The cap counts pushers in the map. With maxConsoles 2 and two pushers present, a new id is
    // refused, but an id already present may still replace its own pusher.
    if (state_->pushers.size() >= state_->options.maxConsoles &&
        !state_->pushers.contains(sessionId)) {
      LogWarning("direct mode refused: " + std::to_string(state_->options.maxConsoles) +
                 " consoles are served directly");
      return done(false);
    }
  }
  auto pusher = std::make_shared<Pusher>(state_, sessionId,
                                         tcp::endpoint(address, static_cast<unsigned short>(port)));
  // The check is bounded by the connect time-out on every step; its outcome decides.
  pusher->Reach(
      [state = state_, pusher, sessionId, address, port, done = std::move(done)](bool reached) {
        // The failed pusher was never in the map; End closes its socket and marks it closed.
        if (!reached) {
          pusher->End();
          LogInfo("direct mode refused: the console's listener at " + address.to_string() + ":" +
                  std::to_string(port) + " cannot be reached");
          return done(false);
        }
        std::shared_ptr<Pusher> previous;
        {
          std::lock_guard<std::mutex> lock(state->mutex);
          // Shutdown may have run during the check; if so, the new pusher is ended rather than
          // installed.
          if (state->shut) {
            pusher->End();
            return done(false);
          }
          // operator[] creates the slot when needed. The old pusher is swapped out under the lock
          // and ended outside it.
          auto& slot = state->pushers[sessionId];
          previous = std::move(slot);
          slot = pusher;
        }
        if (previous) previous->End();
        pusher->Begin();
        LogInfo("direct mode on: pushing to " + address.to_string() + ":" + std::to_string(port));
        done(true);
      });
}

void DirectPushHub::Posted(const std::string& receiverId, Channel channel) {
  // Only these two channels are pushed directly.
  if (channel != Channel::ScreenParts && channel != Channel::Cursor) return;
  if (auto pusher = state_->Find(receiverId)) pusher->Wake();
}

// The size is ignored because the pusher reads the height from the registry.
void DirectPushHub::ScreenAnnounced(const std::string& receiverId, ScreenSize) {
  if (auto pusher = state_->Find(receiverId)) pusher->NewHeight();
}

void DirectPushHub::Shutdown() {
  std::unordered_map<std::string, std::shared_ptr<Pusher>> all;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->shut = true;
    // The swap empties the map under the lock, and the pushers are ended after the lock is
    // released.
    all.swap(state_->pushers);
  }
  for (auto& [id, pusher] : all) pusher->End();
}

std::size_t DirectPushHub::Count() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->pushers.size();
}

}  // namespace qep::relay
