/*
 * Encodes and decodes the pieces of the operator services: the save answer of command 17, the
 * length-framed body of 17 and 18, and the partner-and-notes text inside it. A parsed body yields
 * its text only when its length field matches exactly.
 */
#include "protocol/operator_services.h"

#include <cstdint>

namespace qep::protocol {

ProtocolSaveResult ParseProtocolSaveResult(std::string_view answer) {
  // Matched as exact texts, so an empty answer or one with trailing whitespace is Other.
  if (answer == kProtocolSaved) return ProtocolSaveResult::Saved;
  if (answer == kProtocolNotSaved) return ProtocolSaveResult::NotSaved;
  if (answer == kProtocolNotSetUp) return ProtocolSaveResult::NotSetUp;
  if (answer == kProtocolNotEntitled) return ProtocolSaveResult::NotEntitled;
  return ProtocolSaveResult::Other;
}

std::string BuildSessionProtocolBody(std::string_view cipherText) {
  const auto length = static_cast<std::uint32_t>(cipherText.size());
  std::string body;
  body.reserve(4 + cipherText.size());
  // Low byte first: 5 bytes of text give the bytes 05 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<char>((length >> shift) & 0xFF));
  body.append(cipherText);
  return body;
}

std::optional<std::string> ParseSessionProtocolBody(std::string_view body) {
  // Requiring four bytes first also keeps body.size() - 4 below from wrapping.
  if (body.size() < 4) return std::nullopt;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(static_cast<unsigned char>(body[i])) << (8 * i);
  // The length is signed on the wire: a negative one reads as a huge one and is refused here.
  if (length > kMaxSessionProtocolCipher || length != body.size() - 4) return std::nullopt;
  return std::string(body.substr(4));
}

std::string JoinSessionProtocol(const SessionProtocol& protocol) {
  return protocol.Partner + "|" + protocol.Notes;
}

std::optional<SessionProtocol> SplitSessionProtocol(std::string_view text) {
  // Only the first bar splits, so the notes may hold bars but the partner may not: "A|b|c" gives
  // "A" and "b|c".
  const std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return SessionProtocol{std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))};
}

}  // namespace qep::protocol
