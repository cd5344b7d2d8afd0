/*
 * Reads 32-bit big-endian lengths and length-prefixed payloads through a caller's exact-read
 * function, and writes the 4-byte form. ReadBe32Payload rejects a bad length before reading, then
 * grows the payload in steps of at most 64 KiB.
 */
#include "protocol/record_reader.h"

#include <algorithm>

#include "support/byte_order.h"
#include "support/errors.h"

namespace qep::protocol {

namespace {
// Bytes read into a payload at a time.
constexpr std::size_t kReadChunk = 64 * 1024;
}  // namespace

std::int32_t ReadBe32(const ReadExactFn& read) {
  std::uint8_t bytes[4];
  read(bytes, 4);
  return be::GetSigned32(bytes);
}

std::string ReadBe32Payload(const ReadExactFn& read, std::size_t maxPayload, const char* what) {
  const std::int32_t length = ReadBe32(read);
  if (length < 0) throw FormatError(std::string(what) + ": negative length");
  if (static_cast<std::size_t>(length) > maxPayload) {
    throw FormatError(std::string(what) + ": length " + std::to_string(length) + " above the limit");
  }
  std::string payload;
  const auto total = static_cast<std::size_t>(length);
  while (payload.size() < total) {
    const std::size_t have = payload.size();
    // A 150000-byte payload is read as 65536, 65536 and 18928 bytes.
    const std::size_t take = std::min(kReadChunk, total - have);
    payload.resize(have + take);
    read(payload.data() + have, take);
  }
  return payload;
}

std::string Be32(std::int32_t value) {
  std::string out(4, '\0');
  // The unsigned cast keeps the bit pattern, so -1 gives four 0xFF bytes.
  be::Put32(reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::uint32_t>(value));
  return out;
}

}  // namespace qep::protocol
