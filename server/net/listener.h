// Opening a listening socket for the server's ports: address, port (0 takes any free
// one), address reuse so a restart is not held up by closed connections, and one clear
// error when the port cannot be had.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <string>

namespace qep::relay {

// Opens, binds and listens; returns the bound port. Raises std::runtime_error naming
// `what` (e.g. "the fast port") when the address is not an IP address or the port is
// taken; the acceptor is left closed then.
unsigned short OpenListener(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address,
                            unsigned short port, const std::string& what);

}  // namespace qep::relay
