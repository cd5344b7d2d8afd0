/*
 * Turns an address and port into a listening acceptor. Each step runs only if the previous one
 * succeeded, and any failure closes the acceptor before throwing.
 */
#include "net/listener.h"

#include <stdexcept>

namespace qep::relay {

unsigned short OpenListener(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address,
                            unsigned short port, const std::string& what) {
  namespace net = boost::asio;
  boost::system::error_code ec;
  const auto ip = net::ip::make_address(address, ec);
  if (ec) throw std::runtime_error("not an IP address: " + address);
  const net::ip::tcp::endpoint endpoint(ip, port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    throw std::runtime_error("cannot listen " + what + " on " + address + ":" +
                             std::to_string(port) + ": " + ec.message());
  }
  // With port 0 the system picks a free port, so the bound port is read back from the acceptor.
  return acceptor.local_endpoint().port();
}

}  // namespace qep::relay
