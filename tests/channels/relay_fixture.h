// A room on the real qepserver for the channel tests: the operator's console views, the
// partner that joined with the code presents. Channel threads are set up as the session
// control sets them up (HTTP, identifier, number) with short pauses.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "channels/thread_komm_basis.h"
#include "relay_server.h"
#include "session/partner_join.h"
#include "test_endpoint.h"
#include "transport/relay_commands.h"
#include "wait.h"

namespace qep::test {

struct RoomSides {
  std::string viewerId, presenterId;
  std::int64_t viewerNumber = 0, presenterNumber = 0;
};

inline std::string JoinCodeOf(std::int64_t sessionNumber) {
  std::string digits = std::to_string(sessionNumber);
  digits = digits.substr(digits.size() - 6);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

inline RoomSides OpenRoom(const RelayEndpoint& relay) {
  RoomRequest request;
  request.OperatorText = "1234";
  request.OperatorId = "channels";
  request.Presenting = false;
  const RoomAnswer room = RequestSessionRoom(relay, request);
  const JoinAnswer joined = JoinRoom(relay, JoinCodeOf(room.SessionNumber), "partner");
  return {room.SessionId, joined.SessionId, room.SessionNumber, joined.SessionNumber};
}

inline void SetUpHttpChannel(TThreadKommBasis& thread, const std::string& port, const std::string& id,
                             std::int64_t number, int pauseMs) {
  SessionEndpoint endpoint = RelayAt("127.0.0.1", port);
  endpoint.SessionId = id;
  endpoint.SessionNumber = number;
  thread.Setup(endpoint, false);
  thread.SetPauseMs(pauseMs);
}

}  // namespace qep::test
