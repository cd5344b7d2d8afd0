// A ReadExactFn over bytes in memory, for the protocol tests: it hands out the bytes in
// order and raises SystemError when more are asked for than are left, as a closed
// connection does.
#pragma once

#include <cstring>
#include <string>

#include "protocol/record_reader.h"
#include "support/errors.h"

namespace qep::protocol::test {

class StringReader {
 public:
  explicit StringReader(std::string bytes) : bytes_(std::move(bytes)) {}
  ReadExactFn Fn() {
    return [this](void* data, std::size_t size) {
      if (size > bytes_.size() - at_) throw SystemError("closed");
      std::memcpy(data, bytes_.data() + at_, size);
      at_ += size;
    };
  }
  std::size_t Left() const { return bytes_.size() - at_; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace qep::protocol::test
