/*
 * Converts the fast-port text to a number and builds the endpoint used for talking to a relay
 * server outside any session.
 */
#include "protocol/session_endpoint.h"

#include "protocol/answers.h"

namespace qep {

int SessionEndpoint::FastPortNumber() const {
  const std::int64_t port = protocol::NumberOr(FastPort, 0);
  // Non-positive or out-of-range values such as "-1" or "70000" give 0, the same as no fast port.
  return port > 0 && port <= 65535 ? static_cast<int>(port) : 0;
}

SessionEndpoint RelayAt(std::string server, std::string port, TProxyDef proxy) {
  SessionEndpoint endpoint;
  endpoint.Server = std::move(server);
  endpoint.Port = std::move(port);
  endpoint.ProxyDefinition = std::move(proxy);
  return endpoint;
}

}  // namespace qep
