// A growable byte buffer with a read/write position: the in-memory stream that screen
// parts, cipher payloads, file packages and relay answers travel in. Reads never run past
// the end (they return what is there); writes past the end grow the buffer, writes
// behind a position beyond the end fill the gap with zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qep {

class MemoryStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string_view bytes);
  explicit MemoryStream(std::span<const std::uint8_t> bytes);

  std::size_t Size() const { return data_.size(); }
  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
  void Seek(std::size_t pos) { pos_ = pos; }
  void Rewind() { pos_ = 0; }
  void Clear();
  // Resizes the buffer (new bytes are zero); the position is kept.
  void SetSize(std::size_t size);
  void Reserve(std::size_t size) { data_.reserve(size); }

  // Copies up to n bytes from the position on; returns how many were copied.
  std::size_t Read(void* dst, std::size_t n);
  // Copies exactly n bytes or raises FormatError without moving the position.
  void ReadExact(void* dst, std::size_t n);
  void Write(const void* src, std::size_t n);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

  std::int32_t ReadInt32LE();  // raises FormatError when fewer than 4 bytes remain
  void WriteInt32LE(std::int32_t value);

  std::uint8_t* Data() { return data_.data(); }
  const std::uint8_t* Data() const { return data_.data(); }
  std::span<const std::uint8_t> Bytes() const { return {data_.data(), data_.size()}; }
  std::string_view View() const { return {reinterpret_cast<const char*>(data_.data()), data_.size()}; }
  std::string ToString() const { return std::string(View()); }

  // Replaces the whole content by the given bytes (position 0).
  void Assign(std::span<const std::uint8_t> bytes);
  void Assign(std::string_view bytes);
  // Hands the buffer over and leaves the stream empty.
  std::vector<std::uint8_t> Release();

  bool operator==(const MemoryStream& other) const { return data_ == other.data_; }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace qep
