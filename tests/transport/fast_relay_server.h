// The real qepserver for tests that talk to it through the transport layer: the kit's
// relay server (HTTP and fast port on free loopback ports) with one operator ("Anna",
// code "AB"), and the endpoint value the relay commands take.
#pragma once

#include "ports.h"
#include "relay_server.h"
#include "transport/relay_commands.h"

namespace qep::test {

class RelayWithFastPort : public RelayServer {
 public:
  RelayWithFastPort() : RelayServer(std::vector<std::string>{"Anna@AB"}) {}
  RelayEndpoint Relay() const { return RelayAt("127.0.0.1", HttpPortText()); }
};

}  // namespace qep::test
