#include "transport/tcp_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>

namespace qep {

namespace net = boost::asio;
using tcp = net::ip::tcp;

struct TTcpClient::Impl {
  net::io_context ioc;
  tcp::socket socket{ioc};
};

TTcpClient::TTcpClient() : impl_(std::make_unique<Impl>()) {}

TTcpClient::~TTcpClient() { Close(); }

bool TTcpClient::Connect(const std::string& host, int port, int timeoutMs) {
  Close();
  if (port <= 0 || port > 65535 || timeoutMs <= 0) return false;
  boost::system::error_code ec;
  tcp::resolver resolver(impl_->ioc);
  const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
  if (ec) return false;
  bool done = false;
  net::async_connect(impl_->socket, endpoints,
                     [&](const boost::system::error_code& error, const tcp::endpoint&) {
                       ec = error;
                       done = true;
                     });
  impl_->ioc.restart();
  impl_->ioc.run_for(std::chrono::milliseconds(timeoutMs));
  if (!done) {
    // The time is up: closing cancels the attempt, whose handler then runs once more.
    Close();
    impl_->ioc.restart();
    impl_->ioc.run();
    return false;
  }
  if (ec) {
    Close();
    return false;
  }
  return true;
}

bool TTcpClient::Connected() const { return impl_->socket.is_open(); }

void TTcpClient::Close() {
  boost::system::error_code ignored;
  impl_->socket.close(ignored);
}

}  // namespace qep
