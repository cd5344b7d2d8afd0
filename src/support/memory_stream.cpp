/*
 * Implements the byte buffer and its cursor. Reads copy from the position and advance it, clamped
 * to what is left. Writes overwrite at the position and grow the vector when they run past its
 * end. ReadExact checks the length before it calls Read, so a failed read moves nothing. Assign
 * and Release set the position back to zero along with the content.
 */
#include "support/memory_stream.h"

#include <cstring>

#include "support/byte_order.h"
#include "support/errors.h"

namespace qep {

MemoryStream::MemoryStream(std::string_view bytes) { Assign(bytes); }

MemoryStream::MemoryStream(std::span<const std::uint8_t> bytes) { Assign(bytes); }

void MemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

void MemoryStream::SetSize(std::size_t size) { data_.resize(size); }

std::size_t MemoryStream::Read(void* dst, std::size_t n) {
  // After a Seek past the end, Remaining is 0, so take is 0 and neither dst nor the position is
  // touched.
  const std::size_t take = n < Remaining() ? n : Remaining();
  if (take > 0) {
    std::memcpy(dst, data_.data() + pos_, take);
    pos_ += take;
  }
  return take;
}

void MemoryStream::ReadExact(void* dst, std::size_t n) {
  if (n > Remaining()) {
    throw FormatError("stream ends after " + std::to_string(Remaining()) + " of " + std::to_string(n) +
                      " expected bytes");
  }
  Read(dst, n);
}

void MemoryStream::Write(const void* src, std::size_t n) {
  if (n == 0) return;
  // Example: with size 4 and position 6, writing 2 bytes resizes to 8. Bytes 4 and 5 are
  // value-initialised to zero.
  if (pos_ + n > data_.size()) data_.resize(pos_ + n);
  std::memcpy(data_.data() + pos_, src, n);
  pos_ += n;
}

std::int32_t MemoryStream::ReadInt32LE() {
  std::uint8_t b[4];
  ReadExact(b, 4);
  return le::GetSigned32(b);
}

void MemoryStream::WriteInt32LE(std::int32_t value) {
  std::uint8_t b[4];
  le::Put32(b, static_cast<std::uint32_t>(value));
  Write(b, 4);
}

void MemoryStream::Assign(std::span<const std::uint8_t> bytes) {
  data_.assign(bytes.begin(), bytes.end());
  pos_ = 0;
}

void MemoryStream::Assign(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  data_.assign(p, p + bytes.size());
  pos_ = 0;
}

std::vector<std::uint8_t> MemoryStream::Release() {
  std::vector<std::uint8_t> out;
  out.swap(data_);
  pos_ = 0;
  return out;
}

}  // namespace qep
