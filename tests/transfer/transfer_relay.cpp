/*
 * Sends requests to the transfer tests' relay server through the console's HTTP layer.
 * OpenJoinedRoom requests a room as operator A1 and turns the third field of the decrypted answer
 * into the partner's join code. It then joins with that code and returns both sides' session
 * identifiers.
 */
#include "transfer_relay.h"

#include <stdexcept>

#include "crypto/crypt_rijndael.h"
#include "support/utilities.h"
#include "transport/http_komm.h"

namespace qep::test {

std::string TransferRelay::Get(const std::string& target) const {
  THTTPKomm komm;
  std::string answer = "-1";
  komm.Request(false, THTTPKomm::kGetText, answer, nullptr, BaseUrl() + target);
  return answer;
}

JoinedRoom OpenJoinedRoom(const TransferRelay& relay) {
  std::string request = "/";
  request += ToHex("A1");
  request += "/1/1/0/0/-1";
  const auto room = SplitText(DecryptFromHex(relay.Get(request)), '|');
  if (room.size() != 3) throw std::runtime_error("room request failed");
  const std::string code = ReversedLastDigits(std::stoll(room[2]));
  std::string join = "/0/70/";
  join += code;
  join += "/00";
  const auto joined = SplitText(DecryptFromHex(relay.Get(join)), '|');
  if (joined.size() != 4) throw std::runtime_error("partner join failed");
  return {room[1], joined[1]};
}

}  // namespace qep::test
