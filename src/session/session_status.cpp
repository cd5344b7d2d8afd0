#include "session/session_status.h"

#include <algorithm>

#include "crypto/crypt_rijndael.h"
#include "support/utilities.h"
#include "transport/relay_commands.h"

namespace qep {

namespace {

// Position is counted from 1, as the status string's table counts.
std::string At(std::string_view text, std::size_t position, std::size_t length = 1) {
  if (position == 0 || text.size() < position - 1 + length) return {};
  return std::string(text.substr(position - 1, length));
}

}  // namespace

StatusFields ParseStatus(std::string_view answer) {
  StatusFields fields;
  if (answer == kUnknownCommandAnswer) return fields;
  fields.RoomTag = At(answer, 1, 5);
  fields.FileFlag = At(answer, 6);
  fields.SnapshotFlag = At(answer, 8);
  fields.Backlog = At(answer, 10);
  fields.JoinFlag = At(answer, 12);
  fields.AliveFlag = At(answer, 13);
  fields.OwnDirection = At(answer, 15);
  fields.FullScreenFlag = At(answer, 17);
  return fields;
}

std::string JoinCodeOf(std::int64_t sessionNumber) { return ReversedLastDigits(sessionNumber); }

int BacklogImageIndex(std::string_view digit, std::size_t localQueueCount) {
  if (digit.size() != 1 || digit[0] < '0' || digit[0] > '9') return -1;
  const std::size_t sum = static_cast<std::size_t>(digit[0] - '0') + localQueueCount + 6;
  return static_cast<int>(std::min<std::size_t>(sum, 11));
}

int ParticipantNumberFromArgument(const std::string* argument) {
  if (argument == nullptr) return 1;
  const std::string plain = DecryptFromHex(*argument);  // ConversionError for non-hex
  const std::int64_t number = NumberOr(plain, 1);
  if (number < 1 || number > 1000000) return 1;
  return static_cast<int>(number);
}

int SessionModeFromText(std::string_view text) {
  const std::int64_t mode = NumberOr(text, kModeSupport);
  return mode < kModeSupport || mode > kModeConference ? kModeSupport : static_cast<int>(mode);
}

std::string RoomTagOf(std::string_view sessionId) { return std::string(sessionId.substr(0, 5)); }

}  // namespace qep
