// The relay commands of file transfer (6 to 14, 52, and our indexed 90 to 92) on the room registry: segments and
// bodies checked, the handshake of relay/file_transfer.h applied, answers in the forms the
// console's transfer threads read. Called by RelayService's dispatch.
#pragma once

#include <string>

#include "protocol/file_window.h"
#include "relay/relay_service.h"

namespace qep::relay {

RelayResponse AnswerFileTransfer(RoomRegistry& rooms, const RelayPath& path, std::string& body);

}  // namespace qep::relay
