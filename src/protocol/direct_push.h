// The records the relay server writes to a console's direct listener. A record is a
// 32-bit big-endian command and what the command carries:
//   1  one integer (0); the listener answers with one integer, its port
//   2  length and that many bytes: one screen part
//   3  one integer: the partner's screen height
//   4  length and that many bytes: one cursor record
// Other commands carry nothing; a listener ignores them and keeps the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/record_reader.h"

namespace qep::protocol {

namespace direct {
inline constexpr std::int32_t kQueryPort = 1;
inline constexpr std::int32_t kScreenPart = 2;
inline constexpr std::int32_t kScreenHeight = 3;
inline constexpr std::int32_t kCursorRecord = 4;
}  // namespace direct

std::string BuildDirectPortQuery();
std::string BuildDirectScreenHeight(std::int32_t height);
// Command 2 or 4 with its payload.
std::string BuildDirectPayloadRecord(std::int32_t command, std::string_view payload);

struct DirectRecord {
  std::int32_t command = 0;
  std::int32_t value = 0;  // commands 1 and 3
  std::string payload;     // commands 2 and 4
};

// One record from the stream. Raises FormatError for a negative length or one above
// `maxPayload`; the connection is then to be closed.
DirectRecord ReadDirectRecord(const ReadExactFn& read, std::size_t maxPayload);

}  // namespace qep::protocol
