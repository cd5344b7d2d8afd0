// The AES-256 single-block primitive the cipher modes are built on, over OpenSSL's
// libcrypto (which uses the processor's AES instructions where present). One object
// holds one expanded key; it is not shared between threads. The key schedule is wiped
// when the object is destroyed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qep {

using Block = std::array<std::uint8_t, 16>;
using Key256 = std::array<std::uint8_t, 32>;

// SHA-256 of the bytes (the key derivation of the cipher: one pass, no salt).
Key256 Sha256(std::string_view bytes);

class AesBlockCipher {
 public:
  explicit AesBlockCipher(const Key256& key);
  ~AesBlockCipher();
  AesBlockCipher(const AesBlockCipher&) = delete;
  AesBlockCipher& operator=(const AesBlockCipher&) = delete;

  // One block: out = AES(in). `in` and `out` may be the same block.
  void EncryptBlock(const std::uint8_t* in, std::uint8_t* out);
  // n independent blocks through the inverse cipher (each 16 bytes, no chaining).
  void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);

 private:
  struct Contexts;
  std::unique_ptr<Contexts> ctx_;
};

}  // namespace qep
