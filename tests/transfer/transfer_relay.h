// The relay server of the transfer tests: the kit's qepserver with one operator ("Anna",
// code "A1"), requests on it as the console's request layer makes them, and the two sides
// of a room joined through it: the console's and the partner's session identifiers.
#pragma once

#include <string>

#include "relay_server.h"

namespace qep::test {

class TransferRelay : public RelayServer {
 public:
  TransferRelay() : RelayServer(std::vector<std::string>{"Anna@A1"}) {}

  // One GET or POST on the server; the raw answer body, "-1" when the request failed.
  std::string Get(const std::string& target) const;
};

struct JoinedRoom {
  std::string console;  // session identifier of the console side
  std::string partner;  // session identifier of the partner side
};

// A room requested by operator A1 (the console views) and joined by a partner.
JoinedRoom OpenJoinedRoom(const TransferRelay& relay);

}  // namespace qep::test
