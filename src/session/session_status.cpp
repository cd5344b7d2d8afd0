/*
 * Implements the window-free session helpers: each turns raw input (session number, backlog digit,
 * command-line argument, stored text) into a value, falling back to a default on bad input.
 */
#include "session/session_status.h"

#include <algorithm>

#include "crypto/crypt_rijndael.h"
#include "support/utilities.h"
#include "transport/relay_commands.h"

namespace qep {

std::string JoinCodeOf(std::int64_t sessionNumber) { return ReversedLastDigits(sessionNumber); }

int BacklogImageIndex(std::string_view digit, std::size_t localQueueCount) {
  if (digit.size() != 1 || digit[0] < '0' || digit[0] > '9') return -1;
  // For example, digit "3" with 1 queued part gives 10; digit "9" with 4 parts gives 19, capped to
  // 11.
  const std::size_t sum = static_cast<std::size_t>(digit[0] - '0') + localQueueCount + 6;
  return static_cast<int>(std::min<std::size_t>(sum, 11));
}

int ParticipantNumberFromArgument(const std::string* argument) {
  if (argument == nullptr) return 1;
  const std::string plain = DecryptFromHex(*argument);  // ConversionError for non-hex
  const std::int64_t number = NumberOr(plain, 1);
  if (number < 1 || number > kMaxParticipantNumber) return 1;
  return static_cast<int>(number);
}

int SessionModeFromText(std::string_view text) {
  const std::int64_t mode = NumberOr(text, kModeSupport);
  // Non-numbers, 0 or 5 all fall back to Support.
  return mode < kModeSupport || mode > kModeConference ? kModeSupport : static_cast<int>(mode);
}

}  // namespace qep
