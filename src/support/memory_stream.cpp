#include "support/memory_stream.h"

#include <cstring>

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
  const std::size_t take = n < Remaining() ? n : Remaining();
  if (take > 0) {
    std::memcpy(dst, data_.data() + pos_, take);
    pos_ += take;
  }
  return take;
}

void MemoryStream::ReadExact(void* dst, std::size_t n) {
  if (n > Remaining()) {
    throw FormatError("stream ends after " + std::to_string(Remaining()) + " of " +
                      std::to_string(n) + " expected bytes");
  }
  Read(dst, n);
}

void MemoryStream::Write(const void* src, std::size_t n) {
  if (n == 0) return;
  if (pos_ + n > data_.size()) data_.resize(pos_ + n);
  std::memcpy(data_.data() + pos_, src, n);
  pos_ += n;
}

std::int32_t MemoryStream::ReadInt32LE() {
  std::uint8_t b[4];
  ReadExact(b, 4);
  const std::uint32_t v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                          std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  return static_cast<std::int32_t>(v);
}

void MemoryStream::WriteInt32LE(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                             std::uint8_t(v >> 24)};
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
