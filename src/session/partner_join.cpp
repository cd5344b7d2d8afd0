/*
 * Both joins share one request: the participant name goes out as hex of its code page 1252 bytes,
 * the answer comes back enciphered, and a parsed ticket is copied into JoinAnswer while anything
 * else is raised as RoomRequestError.
 */
#include "session/partner_join.h"

#include "crypto/crypt_rijndael.h"
#include "protocol/answers.h"
#include "protocol/commands.h"
#include "protocol/relay_url.h"
#include "support/codepage.h"
#include "support/utilities.h"
#include "transport/http_komm.h"

namespace qep {

namespace {
constexpr std::size_t kMaxNameLength = 100;
constexpr std::size_t kMaxShownRefusal = 200;
}  // namespace

namespace {

JoinAnswer Join(const RelayEndpoint& relay, int code, const std::string& codeSegment, std::string_view name) {
  std::string bytes = Utf8ToCp1252(name);
  // The cut is made on the 1252 bytes, so at most 100 characters reach the server.
  if (bytes.size() > kMaxNameLength) bytes.resize(kMaxNameLength);
  const std::string hexName = ToHex(bytes);

  THTTPKomm komm;
  komm.SetProxyDefinition(relay.ProxyDefinition);
  std::string raw;
  komm.Request(false, THTTPKomm::kGetText, raw, nullptr,
               protocol::RelayUrl(relay.Server, relay.Port, "0", code, {codeSegment, hexName}));
  // The deciphered answer is turned back to UTF-8 before parsing, so a refusal is shown in the
  // console's text encoding.
  std::string answer = Cp1252ToUtf8(DecryptFromHex(raw));

  const auto ticket = protocol::ParseJoinAnswer(answer);
  if (!ticket) {
    // A refusal is shown as the server words it; an answer that only looks like a join
    // (identifier, number or direction unusable) is no join either.
    if (answer.rfind("0|", 0) == 0) throw RoomRequestError("noint unusable join answer");
    // Long refusals are cut to 200 bytes before being shown.
    if (answer.size() > kMaxShownRefusal) answer.resize(kMaxShownRefusal);
    throw RoomRequestError(answer);
  }
  JoinAnswer result;
  result.SessionId = ticket->SessionId;
  result.SessionNumber = ticket->SessionNumber;
  result.Presenting = ticket->Presenting;
  return result;
}

}  // namespace

JoinAnswer JoinRoom(const RelayEndpoint& relay, std::string_view joinCode, std::string_view partnerName) {
  // A malformed join code is refused locally, with no request sent.
  if (!IsJoinCode(joinCode)) throw RoomRequestError(std::string(protocol::kUnknownJoinCodeText));
  return Join(relay, protocol::cmd::kPartnerJoin, std::string(joinCode), partnerName);
}

JoinAnswer JoinConferenceRoom(const RelayEndpoint& relay, std::string_view accessCode,
                              std::string_view participantName) {
  const std::string code = Utf8ToCp1252(accessCode);
  if (!protocol::IsAccessCode(code)) throw RoomRequestError(std::string(protocol::kUnknownAccessCodeText));
  // Unlike the join code, the access code travels as hex of its 1252 bytes.
  return Join(relay, protocol::cmd::kConferenceJoin, ToHex(code), participantName);
}

}  // namespace qep
