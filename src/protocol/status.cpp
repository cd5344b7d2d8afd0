/*
 * Converts the fixed-position status string of command 32 into StatusFields and back, using the
 * 1-based positions from status.h. Parsing accepts short answers by leaving the missing fields
 * empty. Formatting always yields kLength characters, with "|" wherever no field is written.
 */
#include "protocol/status.h"

#include "protocol/commands.h"

namespace qep::protocol {

namespace {

std::string At(std::string_view text, std::size_t position, std::size_t length = 1) {
  // Positions are 1-based, so 0 gives an empty field; a 19-character answer holds position 19
  // because 19 >= 18 + 1.
  if (position == 0 || text.size() < position - 1 + length) return {};
  return std::string(text.substr(position - 1, length));
}

void Put(std::string& line, std::size_t position, const std::string& flag) {
  // Only a flag's first character is written; every position constant is within kLength.
  line[position - 1] = flag.empty() ? '1' : flag[0];
}

}  // namespace

StatusFields ParseStatus(std::string_view answer) {
  StatusFields fields;
  // "Unbekannter Befehl" gives all fields empty, the same result as an empty answer.
  if (answer == kUnknownCommandText) return fields;
  fields.RoomTag = At(answer, status::kRoomTag, status::kRoomTagLength);
  fields.FileFlag = At(answer, status::kFile);
  fields.SnapshotFlag = At(answer, status::kSnapshot);
  fields.Backlog = At(answer, status::kBacklog);
  fields.JoinFlag = At(answer, status::kJoin);
  fields.AliveFlag = At(answer, status::kAlive);
  fields.OwnDirection = At(answer, status::kOwnDirection);
  fields.FullScreenFlag = At(answer, status::kFullScreen);
  fields.RemoteControl = At(answer, status::kRemoteControl);
  return fields;
}

std::string FormatStatus(const StatusFields& fields) {
  std::string line(status::kLength, '|');
  std::string tag = fields.RoomTag.substr(0, status::kRoomTagLength);
  // Example: "ab" becomes "ab---", and "abcdefg" is cut to "abcde".
  tag.resize(status::kRoomTagLength, '-');
  line.replace(0, status::kRoomTagLength, tag);
  Put(line, status::kFile, fields.FileFlag);
  Put(line, status::kSnapshot, fields.SnapshotFlag);
  Put(line, status::kBacklog, fields.Backlog);
  Put(line, status::kJoin, fields.JoinFlag);
  Put(line, status::kAlive, fields.AliveFlag);
  Put(line, status::kOwnDirection, fields.OwnDirection);
  Put(line, status::kFullScreen, fields.FullScreenFlag);
  Put(line, status::kRemoteControl, fields.RemoteControl);
  return line;
}

std::string RoomTagOf(std::string_view sessionId) {
  return std::string(sessionId.substr(0, status::kRoomTagLength));
}

}  // namespace qep::protocol
