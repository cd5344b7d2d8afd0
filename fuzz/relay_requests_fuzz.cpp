// The relay's request handling: any method, target and body against a registry that
// holds a live room, as the HTTP front end hands requests over.
#include <cstdlib>

#include "fuzz_input.h"
#include "relay_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qep::fuzz::RelayWorld world;
  world.Ready();
  qep::fuzz::Input input(data, size);
  qep::relay::RelayRequest request;
  request.method = (input.Byte() & 1) ? "POST" : "GET";
  // The first segment is often a live side's identifier, so the session commands are reached.
  const std::uint8_t who = input.Byte() % 4;
  const std::string first = who == 0 ? world.console : who == 1 ? world.partner : who == 2 ? "0" : input.Piece();
  request.target = "/" + first + input.Piece();
  request.remote = "192.0.2." + std::to_string(input.Byte());
  request.body = input.Rest();
  (void)world.service.RefuseBody(request.method, request.target);
  const qep::relay::RelayResponse answer = world.service.Handle(request);
  if (answer.status < 100 || answer.status > 599) std::abort();
  return 0;
}
