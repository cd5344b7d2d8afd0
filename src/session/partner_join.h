// The partner's side of a room: joining the room whose join code the operator's console
// shows (command 70 of our relay server, see docs/protocol.md), or a free room of a web
// conference by its access code (command 73). The answer gives the
// partner its own session identifier and number and its viewing direction, the opposite
// of the operator's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transport/relay_commands.h"

namespace qep {

struct JoinAnswer {
  std::string SessionId;
  std::int64_t SessionNumber = 0;
  bool Presenting = false;
};

// A join code is one to six decimal digits.
using protocol::IsJoinCode;

// Command 70. Raises RoomRequestError with the server's refusal ("Unbekannter
// Sitzungscode", "Zu viele Fehlversuche", an empty text after a failed request) and also
// when the answer carries an identifier, number or direction that cannot be used; raises
// ConversionError when the answer is not hex text.
JoinAnswer JoinRoom(const RelayEndpoint& relay, std::string_view joinCode, std::string_view partnerName);

// Command 73: a conference participant joins a free room of the conference whose access
// code it was given (UTF-8 here, code page 1252 on the wire). Raises like JoinRoom, with
// "Unbekannte Zugangskennung" or "Keine freie Teilnehmersitzung" as the refusals.
JoinAnswer JoinConferenceRoom(const RelayEndpoint& relay, std::string_view accessCode,
                              std::string_view participantName);

}  // namespace qep
