// A relay with one live room (console and partner joined), for the targets that drive the
// relay's service or its network front ends. A fuzz input names the live sides through
// placeholders of fixed spelling: kConsoleId and kPartnerId stand for the sides'
// identifiers, kConsoleNumber and kPartnerNumber for their session numbers. The seed
// corpus writes them; Substitute puts the live values in. When an input ended the room,
// the next one gets a new room.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "relay/operator_store.h"
#include "relay/relay_service.h"
#include "relay/room_registry.h"
#include "support/utilities.h"

namespace qep::fuzz {

inline const std::string kConsoleId(32, 'C');
inline const std::string kPartnerId(32, 'P');
inline constexpr std::int64_t kConsoleNumber = 1111111;
inline constexpr std::int64_t kPartnerNumber = 2222222;

class RelayWorld {
 public:
  RelayWorld()
      : db_(":memory:"),
        operators_(db_),
        rooms(Limits(), relay::RelayTimes{}),
        service(rooms, &operators_, Limits()) {
    operators_.Add("Anna", std::string_view("A1"), std::nullopt);
  }
  // Small budgets, so that inputs reach them.
  static relay::RelayLimits Limits() {
    relay::RelayLimits limits;
    limits.maxStoredBytes = 1 << 20;
    limits.maxRoomStoredBytes = 1 << 19;
    return limits;
  }

  // Sweeps what the last input left and opens a room again when it ended.
  void Ready() {
    rooms.Sweep();
    if (!console.empty() && rooms.SessionNumberOf(console) && rooms.SessionNumberOf(partner)) return;
    relay::RoomRequest request;
    request.operatorName = "Anna";
    const auto ticket = rooms.CreateRoom(request);
    if (!ticket) std::abort();  // a fresh registry always has room for one
    console = ticket->sessionId;
    relay::SideTicket joined;
    rooms.Join(ticket->joinCode, "Pat", &joined);
    partner = joined.sessionId;
  }

  // The input with the placeholders replaced by the live room's values.
  std::string Substitute(std::string bytes) const {
    Replace(bytes, kConsoleId, console);
    Replace(bytes, kPartnerId, partner);
    Replace(bytes, std::to_string(kConsoleNumber), std::to_string(rooms.SessionNumberOf(console).value_or(0)));
    Replace(bytes, std::to_string(kPartnerNumber), std::to_string(rooms.SessionNumberOf(partner).value_or(0)));
    return bytes;
  }

 private:
  static void Replace(std::string& text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
      text.replace(at, what.size(), with);
    }
  }

  relay::Database db_;
  relay::OperatorStore operators_;

 public:
  relay::RoomRegistry rooms;
  relay::RelayService service;
  std::string console, partner;
};

}  // namespace qep::fuzz
