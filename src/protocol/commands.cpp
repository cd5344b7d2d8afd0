/*
 * Holds the relay protocol's two constant tables, one row per command and one per live channel,
 * and answers look-ups on them. FindCommand binary-searches the command table by code, which is
 * why a compile-time check keeps its rows sorted. CodesOf indexes the channel table directly by
 * the Channel value, and a second compile-time check keeps that table in enum order. The reverse
 * look-ups scan the five channel rows one by one. Both tables are constexpr, so every pointer and
 * reference handed out stays valid for the whole run.
 */
#include "protocol/commands.h"

#include <algorithm>
#include <array>

#include "protocol/file_window.h"

namespace qep::protocol {

namespace {

using enum First;
using enum Method;
using enum AnswerKind;

// The codes have gaps (no 2, nothing from 20 to 30), so look-up searches instead of indexing. A
// new row must go at its code's place in rising order, not at the end, or the static_assert below
// stops the build.
constexpr std::array kCommands{
    CommandInfo{cmd::kRoomRequest, "room request", OperatorText, 4, Get, Enciphered},
    CommandInfo{cmd::kPostSnapshot, "post snapshot", SessionId, 0, Post, Enciphered},
    CommandInfo{cmd::kFetchSnapshot, "fetch snapshot", SessionId, 0, Get, Binary},
    CommandInfo{cmd::kLeave, "leave", SessionId, 0, Get, Enciphered},
    CommandInfo{cmd::kAnnounceFile, "announce file", SessionId, 2, Get, Enciphered},
    CommandInfo{cmd::kReadAnnouncement, "read announcement", SessionId, 1, Get, Enciphered},
    CommandInfo{cmd::kReceiverReady, "receiver ready", SessionId, 2, Get, Enciphered},
    CommandInfo{cmd::kPostFilePart, "post file part", SessionId, 1, Post, Empty},
    CommandInfo{cmd::kFetchFilePart, "fetch file part", SessionId, 1, Get, Binary},
    CommandInfo{cmd::kPartHandedOn, "part handed on", SessionId, 2, Get, Enciphered},
    CommandInfo{cmd::kFilePartWaiting, "file part waiting", SessionId, 2, Get, Enciphered},
    CommandInfo{cmd::kConfirmFiles, "confirm files", SessionId, 1, Get, Enciphered},
    CommandInfo{cmd::kFilesConfirmed, "files confirmed", SessionId, 2, Get, Enciphered},
    CommandInfo{cmd::kReadPin, "read PIN", OperatorText, 0, Get, Enciphered},
    CommandInfo{cmd::kSetPin, "set PIN", OperatorText, 1, Get, Enciphered},
    CommandInfo{cmd::kSaveSessionProtocol, "save session protocol", SessionId, 0, Post, Enciphered},
    CommandInfo{cmd::kLoadSessionProtocol, "load session protocol", SessionId, 0, Get, LengthPrefixed},
    CommandInfo{cmd::kConnectionTest, "connection test", Zero, 0, Get, Plain},
    CommandInfo{cmd::kVersion, "version", Zero, 1, Get, Enciphered},
    CommandInfo{cmd::kStatus, "status", SessionId, 2, Get, Enciphered},
    CommandInfo{cmd::kAnnounceOwnScreen, "announce own screen", SessionId, 3, Get, Enciphered},
    CommandInfo{cmd::kQueryPartnerScreen, "query partner screen", SessionId, 0, Get, Enciphered},
    CommandInfo{cmd::kSwitchDirection, "switch direction", SessionId, 0, Get, Enciphered},
    CommandInfo{cmd::kPresenterState, "presenter state", SessionId, 1, Get, Enciphered},
    CommandInfo{cmd::kAnnouncePresenterScreen, "announce presenter screen", SessionId, 2, Get, Enciphered},
    CommandInfo{cmd::kWaitPartnerScreen, "wait for partner screen", SessionId, 0, Get, Enciphered},
    CommandInfo{cmd::kCloseRoom, "close room", SessionId, 0, Get, Enciphered},
    CommandInfo{cmd::kPostPointer, "post pointer", SessionId, 0, Post, Empty},
    CommandInfo{cmd::kPostClicks, "post clicks", SessionId, 0, Post, Empty},
    CommandInfo{cmd::kFetchParts, "fetch screen part", SessionId, 0, Get, Binary},
    CommandInfo{cmd::kPostKeys, "post keys", SessionId, 0, Post, Empty},
    CommandInfo{cmd::kFetchPointer, "fetch pointer", SessionId, 0, Get, Binary},
    CommandInfo{cmd::kFetchClicks, "fetch clicks", SessionId, 0, Get, Binary},
    CommandInfo{cmd::kPostParts, "post screen part", SessionId, 0, Post, Empty},
    CommandInfo{cmd::kFetchKeys, "fetch keys", SessionId, 0, Get, Binary},
    CommandInfo{cmd::kRemoteHostList, "remote host list", Zero, 0, Get, LengthPrefixed},
    CommandInfo{cmd::kRequestFiles, "request files", SessionId, 1, Get, Enciphered},
    CommandInfo{cmd::kRemoteLogin, "remote login", Zero, 3, Get, Enciphered},
    CommandInfo{cmd::kConferenceSetup, "conference set-up", SessionId, 0, Post, Enciphered},
    CommandInfo{cmd::kParticipantName, "participant name", SessionId, 0, Get, Enciphered},
    CommandInfo{cmd::kPostCursor, "post cursor", SessionId, 0, Post, Empty},
    CommandInfo{cmd::kFetchCursor, "fetch cursor", SessionId, 0, Get, Binary},
    CommandInfo{cmd::kOperatorList, "operator list", Zero, 0, Get, LengthPrefixed},
    CommandInfo{cmd::kAnnounceDirectPort, "announce direct port", SessionId, 1, Get, Enciphered},
    CommandInfo{cmd::kPartnerJoin, "partner join", Zero, 2, Get, Enciphered},
    CommandInfo{cmd::kHostAgentRegister, "host agent register", Zero, 2, Get, Enciphered},
    CommandInfo{cmd::kHostAgentCall, "host agent call", SessionId, 1, Get, Enciphered},
    CommandInfo{cmd::kConferenceJoin, "conference join", Zero, 2, Get, Enciphered},
    CommandInfo{cmd::kFileWindow, "file window", SessionId, 2, Get, Enciphered},
    CommandInfo{cmd::kPostFilePartAt, "post file part at", SessionId, 3, Post, Enciphered},
    CommandInfo{cmd::kFetchFilePartAt, "fetch file part at", SessionId, 3, Get, Binary},
};

// std::is_sorted is constexpr since C++20, so a row out of order fails to compile instead of
// making FindCommand miss codes.
static_assert(std::is_sorted(kCommands.begin(), kCommands.end(),
                             [](const CommandInfo& a, const CommandInfo& b) { return a.code < b.code; }));

// Row i must describe the Channel whose value is i. ScreenParts, for example, posts with 48 and
// fetches with 44 over HTTP, and uses 24 and 25 on the fast port.
constexpr std::array kChannels{
    ChannelCodes{Channel::Pointer, "pointer", cmd::kPostPointer, cmd::kFetchPointer, fast::kPostPointer,
                 fast::kFetchPointer},
    ChannelCodes{Channel::Clicks, "clicks", cmd::kPostClicks, cmd::kFetchClicks, fast::kPostClicks,
                 fast::kFetchClicks},
    ChannelCodes{Channel::Keys, "keys", cmd::kPostKeys, cmd::kFetchKeys, fast::kPostKeys, fast::kFetchKeys},
    ChannelCodes{Channel::ScreenParts, "screen parts", cmd::kPostParts, cmd::kFetchParts, fast::kPostParts,
                 fast::kFetchParts},
    ChannelCodes{Channel::Cursor, "cursor", cmd::kPostCursor, cmd::kFetchCursor, fast::kPostCursor,
                 fast::kFetchCursor},
};

// Swapping two rows would make CodesOf hand back another channel's codes; the static_assert below
// evaluates this at compile time.
constexpr bool ChannelsInEnumOrder() {
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    if (static_cast<std::size_t>(kChannels[i].channel) != i) return false;
  }
  return true;
}
static_assert(ChannelsInEnumOrder(), "CodesOf indexes the table by channel");

}  // namespace

std::span<const CommandInfo> Commands() { return kCommands; }

// lower_bound gives the first row whose code is not below the asked one, and that row counts only
// on an exact match. Code 2 lands on row 3 and gives nullptr; a code above 73 lands on end().
const CommandInfo* FindCommand(int code) {
  const auto it = std::lower_bound(kCommands.begin(), kCommands.end(), code,
                                   [](const CommandInfo& info, int c) { return info.code < c; });
  return it != kCommands.end() && it->code == code ? &*it : nullptr;
}

// There is no range check, so the argument must be one of the five enumerators.
const ChannelCodes& CodesOf(Channel channel) { return kChannels[static_cast<std::size_t>(channel)]; }

// name.data() works as a C string because every name in the table is a string literal, which ends
// in a null byte.
const char* ChannelName(Channel channel) { return CodesOf(channel).name.data(); }

// Only the five live-channel post codes map to a channel; other posting commands, such as 3 (post
// snapshot), give nothing.
std::optional<Channel> ChannelPostedBy(int httpCode) {
  for (const ChannelCodes& codes : kChannels) {
    if (codes.httpPost == httpCode) return codes.channel;
  }
  return std::nullopt;
}

// 44 gives ScreenParts and 46 gives Pointer, while 42 is a post code and gives nothing here.
std::optional<Channel> ChannelFetchedBy(int httpCode) {
  for (const ChannelCodes& codes : kChannels) {
    if (codes.httpFetch == httpCode) return codes.channel;
  }
  return std::nullopt;
}

}  // namespace qep::protocol
