/*
 * Holds the text forms of remote access: host keys joining segment and host with a backslash, the
 * "@"-separated host list, the login proof, and the agent's registration and call answers. Each
 * form has a formatter and a parser, so console, agent and server spell it the same way.
 * IsUsableHostPart keeps "@" and "\" out of names, so keys and list lines split back into the
 * parts they were built from.
 */
#include "protocol/remote_access.h"

#include "crypto/crypt_rijndael.h"

namespace qep::protocol {

bool IsUsableHostPart(std::string_view text) {
  if (text.empty() || text.size() > kMaxHostPartLength) return false;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes below 0x20 and DEL are rejected as control characters; bytes from 0x80 up pass, since
    // code page 1252 uses them for letters.
    if (b < 0x20 || b == 0x7f || c == '@' || c == '\\') return false;
  }
  return true;
}

std::optional<std::string> PasswordFromFileText(std::string_view text) {
  // With no newline, find gives npos and substr takes the whole text.
  std::string_view line = text.substr(0, text.find('\n'));
  // Dropping the CR gives the same password for CR LF and LF files.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

std::string HostKey(std::string_view segment, std::string_view host) {
  std::string key(segment);
  key += '\\';
  key += host;
  return key;
}

std::optional<std::pair<std::string, std::string>> SplitHostKey(std::string_view key) {
  const std::size_t slash = key.find('\\');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view segment = key.substr(0, slash);
  const std::string_view host = key.substr(slash + 1);
  // Checking both parts refuses "\host" (empty segment) and "seg\a\b" (the host then holds a
  // backslash).
  if (!IsUsableHostPart(segment) || !IsUsableHostPart(host)) return std::nullopt;
  return std::make_pair(std::string(segment), std::string(host));
}

std::string FormatHostLine(const RemoteHostLine& line) {
  // Fields 0 and 3 are always written as "0", and ParseHostLine skips them.
  return "0@" + line.Segment + "@" + line.Host + "@0@" + line.TimeText + "@" + line.State;
}

std::string FormatHostList(const std::vector<RemoteHostLine>& lines) {
  std::string text;
  for (const RemoteHostLine& line : lines) text += FormatHostLine(line) + "\r\n";
  return text;
}

std::vector<std::string> HostLineFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = line.find('@', start);
    // Adjacent or trailing "@" produce empty fields, so a line always has one field more than it
    // has separators.
    fields.emplace_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return fields;
}

std::optional<RemoteHostLine> ParseHostLine(std::string_view line) {
  const auto fields = HostLineFields(line);
  // Fields past the sixth are ignored, and the parsed texts are not checked with IsUsableHostPart
  // here.
  if (fields.size() < 6) return std::nullopt;
  return RemoteHostLine{fields[1], fields[2], fields[4], fields[5]};
}

std::vector<std::string> SplitHostListLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // When the last line has no newline, end is text.size(), so start passes the size and the loop
  // stops.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string LoginProof(std::string_view hostKey) {
  // Example: key "a\b" becomes the bytes "b\a" before ToHex.
  return qep::ToHex(std::string(hostKey.rbegin(), hostKey.rend()));
}

std::string FormatAgentRegistered(std::string_view token) { return "0|" + std::string(token); }

std::optional<std::string> ParseAgentRegistered(std::string_view answer) {
  // substr on a shorter answer returns the whole answer, so the comparison fails rather than
  // reading past the end.
  if (answer.substr(0, 2) != "0|") return std::nullopt;
  const std::string_view token = answer.substr(2);
  if (!IsUsableSessionId(token)) return std::nullopt;
  return std::string(token);
}

std::string FormatAgentRoom(const RoomTicket& ticket) { return FormatJoinAnswer(ticket); }

AgentCallAnswer ParseAgentCall(std::string_view answer) {
  // The exact answers "1" and "-1" are tested before ParseJoinAnswer, so they never reach the join
  // parser.
  if (answer == kAgentNothing) return {AgentCallKind::Nothing, {}};
  if (answer == kAgentUnknownToken) return {AgentCallKind::UnknownToken, {}};
  if (const auto ticket = ParseJoinAnswer(answer)) return {AgentCallKind::Room, *ticket};
  return {AgentCallKind::Malformed, {}};
}

}  // namespace qep::protocol
