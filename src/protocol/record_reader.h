// Reading framed records from a blocking stream: the console's fast-channel answers and
// the records the server pushes to its direct listener. The caller hands in a function
// that fills exactly the bytes asked for or raises (a closed or timed-out connection);
// the functions here check every length before they use it and let a payload grow with
// the bytes that have arrived, so a peer cannot make the reader reserve memory by
// announcing a large length and sending nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qep::protocol {

using ReadExactFn = std::function<void(void* data, std::size_t size)>;

// A 32-bit big-endian integer.
std::int32_t ReadBe32(const ReadExactFn& read);

// A 32-bit big-endian length and that many bytes. Raises FormatError for a negative
// length or one above `maxPayload`, before anything of the payload is read.
std::string ReadBe32Payload(const ReadExactFn& read, std::size_t maxPayload, const char* what);

// The four bytes of a 32-bit big-endian integer.
std::string Be32(std::int32_t value);

}  // namespace qep::protocol
