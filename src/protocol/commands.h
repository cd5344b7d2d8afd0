// The relay protocol's command set, written once for the console and the server. A
// request is an HTTP GET or POST of /first/code/segments.../suffix: `first` is "0"
// outside a session, the hex operator text for a room request and the caller's session
// identifier inside a session. The table below says, for every code, what its first
// segment carries, how many further segments it takes, its method and the form of its
// answer; the server dispatches and the console builds its requests from it.
//
// The live channels (pointer, clicks, keys, screen parts, cursor) each have a pair of
// HTTP codes and a pair of fast-port codes; `CodesOf` gives them by channel, and the
// reverse look-ups say which channel a code posts to or fetches from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qep::protocol {

// The version a console sends with command 31 and the server names in its answer.
inline constexpr std::string_view kProtocolVersion = "47000016";
inline constexpr std::string_view kVersionCaption = "V4.70 Build:47000016";

// Answers of the server that the console shows or compares.
inline constexpr std::string_view kConnectionOk = "Ok";
inline constexpr std::string_view kUnknownCommandText = "Unbekannter Befehl";
inline constexpr std::string_view kUnknownOperatorText = "Unbekannter Operator";
inline constexpr std::string_view kServerFullText = "QEPServer ausgelastet";
inline constexpr std::string_view kUnknownJoinCodeText = "Unbekannter Sitzungscode";
inline constexpr std::string_view kRoomTakenText = "Sitzung bereits belegt";
inline constexpr std::string_view kTooManyJoinsText = "Zu viele Fehlversuche";
inline constexpr std::string_view kUnknownAccessCodeText = "Unbekannte Zugangskennung";
inline constexpr std::string_view kConferenceFullText = "Keine freie Teilnehmersitzung";

// Command codes. 70 is our own partner join, 71 and 72 the host agent's calls, 73 the
// conference participant's join (docs/protocol.md).
namespace cmd {
inline constexpr int kRoomRequest = 1;
inline constexpr int kPostSnapshot = 3;
inline constexpr int kFetchSnapshot = 4;
inline constexpr int kLeave = 5;
inline constexpr int kAnnounceFile = 6;
inline constexpr int kReadAnnouncement = 7;
inline constexpr int kReceiverReady = 8;
inline constexpr int kPostFilePart = 9;
inline constexpr int kFetchFilePart = 10;
inline constexpr int kPartHandedOn = 11;
inline constexpr int kFilePartWaiting = 12;
inline constexpr int kConfirmFiles = 13;
inline constexpr int kFilesConfirmed = 14;
inline constexpr int kReadPin = 15;
inline constexpr int kSetPin = 16;
inline constexpr int kSaveSessionProtocol = 17;
inline constexpr int kLoadSessionProtocol = 18;
inline constexpr int kConnectionTest = 19;
inline constexpr int kVersion = 31;
inline constexpr int kStatus = 32;
inline constexpr int kAnnounceOwnScreen = 33;
inline constexpr int kQueryPartnerScreen = 34;
inline constexpr int kSwitchDirection = 35;
inline constexpr int kPresenterState = 36;
inline constexpr int kAnnouncePresenterScreen = 38;
inline constexpr int kWaitPartnerScreen = 39;
inline constexpr int kCloseRoom = 41;
inline constexpr int kPostPointer = 42;   // '*'
inline constexpr int kPostClicks = 43;    // '+'
inline constexpr int kFetchParts = 44;    // ','
inline constexpr int kPostKeys = 45;      // '-'
inline constexpr int kFetchPointer = 46;  // '.'
inline constexpr int kFetchClicks = 47;   // '/'
inline constexpr int kPostParts = 48;     // '0'
inline constexpr int kFetchKeys = 49;     // '1'
inline constexpr int kRemoteHostList = 51;
inline constexpr int kRequestFiles = 52;
inline constexpr int kRemoteLogin = 53;
inline constexpr int kConferenceSetup = 56;
inline constexpr int kParticipantName = 60;
inline constexpr int kPostCursor = 61;   // '='
inline constexpr int kFetchCursor = 62;  // '>'
inline constexpr int kOperatorList = 63;
inline constexpr int kAnnounceDirectPort = 66;
inline constexpr int kPartnerJoin = 70;
inline constexpr int kHostAgentRegister = 71;
inline constexpr int kHostAgentCall = 72;
inline constexpr int kConferenceJoin = 73;
}  // namespace cmd

// Fast-port codes of the live channels: even codes post, odd codes fetch.
namespace fast {
inline constexpr int kPostPointer = 20;
inline constexpr int kFetchPointer = 21;
inline constexpr int kPostClicks = 22;
inline constexpr int kFetchClicks = 23;
inline constexpr int kPostParts = 24;
inline constexpr int kFetchParts = 25;
inline constexpr int kPostKeys = 26;
inline constexpr int kFetchKeys = 27;
inline constexpr int kPostCursor = 32;
inline constexpr int kFetchCursor = 33;
// Our own: the first record of every connection, proving the side's session identifier.
inline constexpr int kAttach = 10;
}  // namespace fast

// What the first path segment of a command carries.
enum class First {
  Zero,          // "0": outside a session
  OperatorText,  // the operator's text, code page 1252, as hex
  SessionId,     // the caller's session identifier
};

enum class Method { Get, Post };

// The form of a command's answer body.
enum class AnswerKind {
  Plain,           // a bare text ("Ok" of the connection test)
  Enciphered,      // a text enciphered and written as hex
  LengthPrefixed,  // a length-prefixed text (the lists of 51 and 63, the session protocol of 18)
  Binary,          // bytes as they are (fetches of the live channels, snapshot, file part)
  Empty,           // nothing (posts of the live channels)
};

struct CommandInfo {
  int code;
  std::string_view name;
  First first;
  int segments;  // segments after the code that the command reads (the suffix not counted)
  Method method;
  AnswerKind answer;
};

// Every command of the relay protocol, in the order of their codes.
std::span<const CommandInfo> Commands();
// Nothing for a code that is not in the table.
const CommandInfo* FindCommand(int code);

// --- live channels ----------------------------------------------------------------------

enum class Channel { Pointer, Clicks, Keys, ScreenParts, Cursor };

struct ChannelCodes {
  Channel channel;
  std::string_view name;
  int httpPost, httpFetch;  // command codes
  int fastPost, fastFetch;  // fast-port codes
};

const ChannelCodes& CodesOf(Channel channel);
const char* ChannelName(Channel channel);
std::optional<Channel> ChannelPostedBy(int httpCode);
std::optional<Channel> ChannelFetchedBy(int httpCode);

}  // namespace qep::protocol
