// Taking a fuzzer's bytes apart: pieces of a length the input chooses, and the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "protocol/record_reader.h"
#include "support/errors.h"

namespace qep::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  // A byte (0 when none is left).
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // A piece whose length (0 to 255) the input's next byte says.
  std::string Piece() {
    const std::size_t n = std::min<std::size_t>(Byte(), rest_.size());
    std::string piece(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return piece;
  }
  // The same with a length of two bytes (low byte first), for pieces up to 65535 bytes.
  std::string Piece16() {
    const std::size_t low = Byte();
    const std::size_t n = std::min<std::size_t>(low | std::size_t(Byte()) << 8, rest_.size());
    std::string piece(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return piece;
  }
  std::string Rest() {
    std::string all(rest_);
    rest_ = {};
    return all;
  }
  std::string_view Peek() const { return rest_; }

 private:
  std::string_view rest_;
};

// A ReadExactFn over bytes in memory: raises SystemError past the end, as a closed
// connection does.
class Reader {
 public:
  explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}
  protocol::ReadExactFn Fn() {
    return [this](void* data, std::size_t size) {
      if (size > bytes_.size() - at_) throw SystemError("closed");
      std::memcpy(data, bytes_.data() + at_, size);
      at_ += size;
    };
  }
  bool Done() const { return at_ == bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace qep::fuzz
