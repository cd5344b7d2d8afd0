// Small pure pieces of session control that need neither a window nor the network: the
// fields of the relay server's status answer, the join code a partner types, the image of
// the backlog display, the participant argument of the command line and the stored
// session mode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/commands.h"
#include "protocol/status.h"

namespace qep {

// Session states of the main window.
inline constexpr std::uint8_t kSessionIdle = 0;
inline constexpr std::uint8_t kSessionWaiting = 1;
inline constexpr std::uint8_t kSessionLive = 2;

// Session modes, equal to the mode buttons' Tag values.
inline constexpr int kModeSupport = 1;
inline constexpr int kModePresent = 2;
inline constexpr int kModeRemote = 3;
inline constexpr int kModeConference = 4;

// The positions of a status answer (command 32) that the communication loop reads.
using protocol::ParseStatus;
using protocol::StatusFields;

// The code a partner enters: the last six digits of the session number, reversed
// (1234567 gives "765432", 42 gives "24").
std::string JoinCodeOf(std::int64_t sessionNumber);

// The image of the backlog display: the partner's backlog digit plus the local queue plus
// 6, at most 11; -1 when the character is not a digit.
int BacklogImageIndex(std::string_view digit, std::size_t localQueueCount);

// The participant number of the command line's first argument: the number in its
// deciphered text, 1 when there is no argument or the deciphered text is not a number
// (or not one of 1 to kMaxParticipantNumber).
inline constexpr int kMaxParticipantNumber = 1000000;
// Raises ConversionError when the argument is not hex text.
int ParticipantNumberFromArgument(const std::string* argument);

// The stored session mode: a number 1 to 4, anything else selects Support.
int SessionModeFromText(std::string_view text);

// The five characters a room's status starts with.
using protocol::RoomTagOf;

}  // namespace qep
