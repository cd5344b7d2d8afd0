#include "transport/direct_listener.h"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "protocol/answers.h"
#include "protocol/direct_push.h"
#include "support/log.h"

namespace qep {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr int kLargestScreenHeight = static_cast<int>(protocol::kMaxScreenSide);

void WriteInt(tcp::socket& socket, std::int32_t value) {
  const std::string bytes = protocol::Be32(value);
  net::write(socket, net::buffer(bytes));
}

// Waits until the socket has bytes (or its end) to read; raises when `timeout` passes first.
void WaitReadable(tcp::socket& socket, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("direct connection silent too long");
    pollfd ready{socket.native_handle(), POLLIN, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (n > 0) return;
    if (n < 0 && errno != EINTR) throw std::runtime_error("direct connection cannot be polled");
  }
}

}  // namespace

struct TDirectListener::Impl {
  struct Connection {
    tcp::socket socket;
    std::thread thread;
    std::atomic<bool> done{false};
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
  };

  explicit Impl(TDirectListener& listener) : owner(listener), acceptor(ioc) {}

  void AcceptLoop() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket(ioc);
      acceptor.accept(socket, ec);
      if (stopping.load()) return;
      if (ec) {
        if (ec == net::error::bad_descriptor || ec == net::error::invalid_argument) return;
        // Out of descriptors and the like: accepting again at once would only spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex);
      Reap();
      // Close may have shut the connections down meanwhile; this one must not outlive it.
      if (stopping.load() || connections.size() >= kMaxDirectConnections) {
        socket.close(ec);
        continue;
      }
      auto& connection = connections.emplace_back(std::make_unique<Connection>(std::move(socket)));
      Connection* raw = connection.get();
      ++owner.connections_;
      raw->thread = std::thread([this, raw] {
        Serve(raw->socket);
        // The peer learns at once that this connection is over; the descriptor itself is
        // closed when the connection is reaped, so Close never shuts a reused one.
        ::shutdown(raw->socket.native_handle(), SHUT_RDWR);
        --owner.connections_;
        raw->done = true;
      });
    }
  }

  // Joins the threads of connections that have ended. Under the lock.
  void Reap() {
    for (auto it = connections.begin(); it != connections.end();) {
      if ((*it)->done.load()) {
        (*it)->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }

  // One command per turn until the peer closes or breaks the framing.
  void Serve(tcp::socket& socket) {
    try {
      const auto readTimeout = owner.readTimeout_.load();
      const auto idleTimeout = owner.idleTimeout_.load();
      bool served = false;  // a record came whole: the connection may rest between records
      bool begun = false;   // bytes of the record being read have come
      const protocol::ReadExactFn read = [&](void* data, std::size_t size) {
        auto* out = static_cast<char*>(data);
        while (size > 0) {
          WaitReadable(socket, served && !begun ? idleTimeout : readTimeout);
          begun = true;
          const std::size_t n = socket.read_some(net::buffer(out, size));
          out += n;
          size -= n;
        }
      };
      for (;;) {
        begun = false;
        // A length out of range raises FormatError and ends this connection.
        protocol::DirectRecord record = protocol::ReadDirectRecord(read, kMaxDirectPayload);
        served = true;
        switch (record.command) {
          case protocol::direct::kQueryPort:
            WriteInt(socket, owner.Port());
            break;
          case protocol::direct::kScreenPart:
            Hand([&](DirectReceivers& r) { r.ReceivePart(record.payload); });
            break;
          case protocol::direct::kScreenHeight: {
            const std::int32_t height = record.value;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // A height no screen has would give the painting a strip height of 0 or less.
            if (height > 0 && height <= kLargestScreenHeight) {
              Hand([&](DirectReceivers& r) { r.SetPartnerStripHeight(height / 6); });
            }
            break;
          }
          case protocol::direct::kCursorRecord:
            Hand([&](DirectReceivers& r) { r.ApplyCursorRecord(record.payload); });
            break;
          default:
            break;  // unknown commands carry nothing and are ignored
        }
      }
    } catch (const std::exception& failure) {
      // The peer closed or the connection broke: this connection ends.
      LogDebug(logcat::kTransport, std::string("direct connection ended: ") + failure.what());
    }
  }

  template <typename F>
  void Hand(F&& f) {
    DirectReceivers* receivers = owner.receivers_.load();
    if (!receivers) return;
    try {
      f(*receivers);
    } catch (const std::exception& failure) {
      // What a receiver cannot take is dropped; the connection goes on.
      static RepeatedLog dropped(LogLevel::Warning, logcat::kTransport);
      dropped.Report(std::string("direct record dropped: ") + failure.what());
    }
  }

  TDirectListener& owner;
  net::io_context ioc;
  tcp::acceptor acceptor;
  std::thread acceptThread;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::list<std::unique_ptr<Connection>> connections;
};

TDirectListener::TDirectListener(DirectReceivers* receivers) : receivers_(receivers) {}

TDirectListener::~TDirectListener() { Close(); }

void TDirectListener::SetTimeouts(const DirectListenerTimeouts& timeouts) {
  readTimeout_ = timeouts.read;
  idleTimeout_ = timeouts.idle;
}

int TDirectListener::Open(int firstPort, int lastPort, const std::string& address) {
  if (port_.load() > 0) return port_.load();
  boost::system::error_code ec;
  const auto ip = net::ip::make_address(address, ec);
  if (ec) return -1;
  auto impl = std::make_unique<Impl>(*this);
  for (int port = firstPort; port <= lastPort; ++port) {
    if (port <= 0 || port > 65535) continue;
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    impl->acceptor.open(endpoint.protocol(), ec);
    // Connections of an earlier run that linger in TIME_WAIT must not keep the port
    // taken; a port another program listens on stays taken all the same.
    if (!ec) impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) {
      port_ = port;
      impl_ = std::move(impl);
      impl_->acceptThread = std::thread([this] { impl_->AcceptLoop(); });
      return port;
    }
    // Taken (or refused): the next port.
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
  }
  return -1;
}

void TDirectListener::Close() {
  if (!impl_) return;
  impl_->stopping = true;
  // Shutting the sockets down wakes the threads blocked in accept and read.
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (auto& connection : impl_->connections) {
      ::shutdown(connection->socket.native_handle(), SHUT_RDWR);
    }
  }
  if (impl_->acceptThread.joinable()) impl_->acceptThread.join();
  for (auto& connection : impl_->connections) {
    if (connection->thread.joinable()) connection->thread.join();
  }
  impl_.reset();
  port_ = -1;
}

}  // namespace qep
