// Remote access to unattended hosts, written once for the console, the host agent and the
// server. A host is named by its host key: the network segment, "\", the host name.
//
//   51  host list       GET /0/51                 LEN32LE + the list text (not enciphered):
//                                                 one line per host, ending in CR LF,
//                                                 fields split at "@":
//                                                 "0@SEGMENT@HOST@0@TIME@STATE"
//   53  login check     GET /0/53/0/HEXKEY/CIPHERPASSWORD
//                                                 enciphered ToHex of the host key written
//                                                 backwards when the password is right,
//                                                 "-1" when it is not, "-2" after too many
//   71  agent register  GET /0/71/HEXKEY/CIPHERPASSWORD
//                                                 enciphered "0|TOKEN", or a refusal
//   72  agent call      GET /TOKEN/72/STATE       STATE "0" ready, "2" in a session;
//                                                 enciphered "1" nothing to do, the join
//                                                 answer "0|ID|NUMBER|DIRECTION" of a room
//                                                 opened for the host, "-1" unknown token
//
// Every text is code page 1252 on the wire; segments and host names are checked with
// `IsUsableHostPart` wherever they arrive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/answers.h"

namespace qep::protocol {

// The states of the host list's field 5.
inline constexpr std::string_view kHostReady = "0";
inline constexpr std::string_view kHostOffline = "1";
inline constexpr std::string_view kHostInSession = "2";

// Answers of 53 besides the proof.
inline constexpr std::string_view kLoginWrong = "-1";
inline constexpr std::string_view kLoginTooMany = "-2";

// Answers of 71 and 72 besides the token and the room.
inline constexpr std::string_view kAgentRefused = "-1";
inline constexpr std::string_view kAgentTooMany = "-2";
inline constexpr std::string_view kAgentNothing = "1";
inline constexpr std::string_view kAgentUnknownToken = "-1";

// Texts of a refused room request for a host (shown to the console's user as they are).
inline constexpr std::string_view kHostNoLoginText = "Keine gültige Anmeldung für diesen Remote Access Host";
inline constexpr std::string_view kHostNotReadyText = "Der Remote Access Host ist nicht bereit";

// Bounds of a segment or host name in bytes (code page 1252), and of a password.
inline constexpr std::size_t kMaxHostPartLength = 64;
inline constexpr std::size_t kMaxHostPasswordLength = 128;

// 1 to 64 bytes, no control character, no "@" (the list's separator) and no "\" (the
// key's separator).
bool IsUsableHostPart(std::string_view text);

// The password in a password file's text: its first line without the line end; nothing
// when that line is empty.
std::optional<std::string> PasswordFromFileText(std::string_view text);

// segment + "\" + host.
std::string HostKey(std::string_view segment, std::string_view host);
// Split at the first "\"; nothing unless both parts are usable.
std::optional<std::pair<std::string, std::string>> SplitHostKey(std::string_view key);

struct RemoteHostLine {
  std::string Segment;
  std::string Host;
  std::string TimeText;  // shown with the states "1" and "2"
  std::string State;     // "0", "1" or "2"
  bool operator==(const RemoteHostLine&) const = default;
};

std::string FormatHostLine(const RemoteHostLine& line);
// The lines of a list, each followed by CR LF.
std::string FormatHostList(const std::vector<RemoteHostLine>& lines);
// The fields of one line, split at every "@".
std::vector<std::string> HostLineFields(std::string_view line);
// Nothing for a line of fewer than six fields.
std::optional<RemoteHostLine> ParseHostLine(std::string_view line);
// The list text's lines (CR LF or LF), empty lines left out.
std::vector<std::string> SplitHostListLines(std::string_view text);

// What 53 answers for a right password: ToHex of the host key's bytes in reverse order.
std::string LoginProof(std::string_view hostKey);

// 71's answer.
std::string FormatAgentRegistered(std::string_view token);
// The token, or nothing for a refusal or an answer whose token is no usable identifier.
std::optional<std::string> ParseAgentRegistered(std::string_view answer);

// 72's answer.
enum class AgentCallKind { Nothing, Room, UnknownToken, Malformed };
struct AgentCallAnswer {
  AgentCallKind Kind = AgentCallKind::Malformed;
  RoomTicket Room;  // with Kind Room
};
std::string FormatAgentRoom(const RoomTicket& ticket);
AgentCallAnswer ParseAgentCall(std::string_view answer);

}  // namespace qep::protocol
