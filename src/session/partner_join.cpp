#include "session/partner_join.h"

#include <algorithm>

#include "crypto/crypt_rijndael.h"
#include "support/codepage.h"
#include "support/utilities.h"
#include "transport/http_komm.h"
#include "transport/relay_url.h"

namespace qep {

namespace {

constexpr std::size_t kMaxNameLength = 100;
constexpr std::size_t kMaxShownRefusal = 200;

bool UsableId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

}  // namespace

bool IsJoinCode(std::string_view code) {
  return !code.empty() && code.size() <= 6 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

JoinAnswer JoinRoom(const RelayEndpoint& relay, std::string_view joinCode, std::string_view partnerName) {
  if (!IsJoinCode(joinCode)) throw RoomRequestError("Unbekannter Sitzungscode");
  std::string name = Utf8ToCp1252(partnerName);
  if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
  const std::string hexName = ToHex(name);

  THTTPKomm komm;
  komm.SetProxyDefinition(relay.ProxyDefinition);
  std::string raw;
  komm.Request(false, THTTPKomm::kGetText, raw, nullptr, RelayUrl(relay.Server, relay.Port, "0", 70, {joinCode, hexName}));
  std::string answer = Cp1252ToUtf8(DecryptFromHex(raw));

  const std::vector<std::string> fields = SplitText(answer, '|');
  if (fields.size() != 4 || fields[0] != "0") {
    if (answer.size() > kMaxShownRefusal) answer.resize(kMaxShownRefusal);
    throw RoomRequestError(answer);
  }
  JoinAnswer result;
  result.SessionId = fields[1];
  result.SessionNumber = NumberOr(fields[2], -1);
  if (!UsableId(result.SessionId) || result.SessionNumber < 1 || (fields[3] != "-1" && fields[3] != "0")) {
    throw RoomRequestError("noint unusable join answer");
  }
  result.Presenting = fields[3] == "-1";
  return result;
}

}  // namespace qep
