// The relay's request handling: any method, target and body against a registry that
// holds a live room, as the HTTP front end hands requests over.
#include <cstdlib>
#include <memory>

#include "fuzz_input.h"
#include "relay/operator_store.h"
#include "relay/relay_service.h"
#include "relay/room_registry.h"
#include "support/utilities.h"

namespace {

using namespace qep::relay;

struct World {
  World() : db(":memory:"), operators(db), rooms(Limits(), RelayTimes{}), service(rooms, &operators, Limits()) {
    operators.Add("Anna", std::string_view("A1"), std::nullopt);
    RoomRequest request;
    request.operatorName = "Anna";
    console = rooms.CreateRoom(request)->sessionId;
    SideTicket partner;
    rooms.Join(qep::ReversedLastDigits(rooms.SessionNumberOf(console).value_or(0)), "Pat", &partner);
    partnerId = partner.sessionId;
  }
  static RelayLimits Limits() {
    RelayLimits limits;
    limits.maxStoredBytes = 1 << 20;
    limits.maxRoomStoredBytes = 1 << 19;
    return limits;
  }
  Database db;
  OperatorStore operators;
  RoomRegistry rooms;
  RelayService service;
  std::string console, partnerId;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  qep::fuzz::Input input(data, size);
  RelayRequest request;
  request.method = (input.Byte() & 1) ? "POST" : "GET";
  // The first segment is often a live side's identifier, so the session commands are reached.
  const std::uint8_t who = input.Byte() % 4;
  const std::string first = who == 0 ? world.console : who == 1 ? world.partnerId : who == 2 ? "0" : input.Piece();
  request.target = "/" + first + input.Piece();
  request.remote = "192.0.2." + std::to_string(input.Byte());
  request.body = input.Rest();
  (void)world.service.RefuseBody(request.method, request.target);
  const RelayResponse answer = world.service.Handle(request);
  if (answer.status < 100 || answer.status > 599) std::abort();
  // Rooms made by the input go again, so the registry does not fill up across runs.
  world.rooms.Sweep();
  return 0;
}
