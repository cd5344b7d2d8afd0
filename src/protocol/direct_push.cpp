/*
 * Writes and reads the records of the direct listener. Each record starts with a big-endian 32-bit
 * command, followed by either one integer or a length and that many bytes.
 */
#include "protocol/direct_push.h"

namespace qep::protocol {

std::string BuildDirectPortQuery() { return Be32(direct::kQueryPort) + Be32(0); }

std::string BuildDirectScreenHeight(std::int32_t height) { return Be32(direct::kScreenHeight) + Be32(height); }

std::string BuildDirectPayloadRecord(std::int32_t command, std::string_view payload) {
  std::string out;
  out.reserve(8 + payload.size());
  out += Be32(command);
  out += Be32(static_cast<std::int32_t>(payload.size()));
  out += payload;
  return out;
}

// Commands outside 1 to 4 read nothing past the command, so the next record is taken to start
// right after it.
DirectRecord ReadDirectRecord(const ReadExactFn& read, std::size_t maxPayload) {
  DirectRecord record;
  record.command = ReadBe32(read);
  switch (record.command) {
    case direct::kQueryPort:
    case direct::kScreenHeight:
      record.value = ReadBe32(read);
      break;
    case direct::kScreenPart:
      record.payload = ReadBe32Payload(read, maxPayload, "pushed screen part");
      break;
    case direct::kCursorRecord:
      record.payload = ReadBe32Payload(read, maxPayload, "pushed cursor record");
      break;
    default:
      break;  // carries nothing
  }
  return record;
}

}  // namespace qep::protocol
