#include "crypto/crypt_rijndael.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "crypto/aes_block.h"
#include "support/errors.h"

namespace qep {

namespace {

// Key schedule and initial vector of one operation; wiped when the operation ends.
class OperationKey {
 public:
  explicit OperationKey(std::string_view passphrase) : cipher_(DeriveKey(passphrase)) {
    iv_.fill(0);
    cipher_.EncryptBlock(iv_.data(), iv_.data());
  }
  ~OperationKey() { OPENSSL_cleanse(iv_.data(), iv_.size()); }
  OperationKey(const OperationKey&) = delete;
  OperationKey& operator=(const OperationKey&) = delete;

  AesBlockCipher& Cipher() { return cipher_; }
  const Block& InitialVector() const { return iv_; }

 private:
  static Key256 DeriveKey(std::string_view passphrase) {
    Key256 key = Sha256(passphrase);
    return key;
  }
  AesBlockCipher cipher_;
  Block iv_{};
};

// CFB with 8-bit feedback and a 128-bit shift register. `decrypt` decides whether the
// input or the output byte is the cipher byte fed back.
void Cfb8(OperationKey& key, const std::uint8_t* in, std::uint8_t* out, std::size_t n, bool decrypt) {
  Block cv = key.InitialVector();
  Block stream{};
  for (std::size_t i = 0; i < n; ++i) {
    key.Cipher().EncryptBlock(cv.data(), stream.data());
    const std::uint8_t inByte = in[i];
    const std::uint8_t outByte = inByte ^ stream[0];
    out[i] = outByte;
    std::memmove(cv.data(), cv.data() + 1, 15);
    cv[15] = decrypt ? inByte : outByte;
  }
  OPENSSL_cleanse(cv.data(), cv.size());
  OPENSSL_cleanse(stream.data(), stream.size());
}

void XorBlock(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b, std::size_t n = 16) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = a[i] ^ b[i];
}

// CBC over the whole blocks; a last partial block of r bytes is XORed with the first r
// bytes of AES(CV), CV being the last cipher block (or the initial vector). `in` and
// `out` do not overlap.
void CbcTailEncrypt(OperationKey& key, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  Block cv = key.InitialVector();
  const std::size_t whole = n / 16;
  for (std::size_t b = 0; b < whole; ++b) {
    XorBlock(cv.data(), cv.data(), in + b * 16);
    key.Cipher().EncryptBlock(cv.data(), cv.data());
    std::memcpy(out + b * 16, cv.data(), 16);
  }
  if (const std::size_t r = n % 16; r != 0) {
    key.Cipher().EncryptBlock(cv.data(), cv.data());
    XorBlock(out + whole * 16, in + whole * 16, cv.data(), r);
  }
  OPENSSL_cleanse(cv.data(), cv.size());
}

void CbcTailDecrypt(OperationKey& key, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  const std::size_t whole = n / 16;
  // The inverse cipher of every block is independent of the others, so all blocks go
  // through it in one call; the chaining XOR follows.
  key.Cipher().DecryptBlocks(in, out, whole);
  if (whole > 0) XorBlock(out, out, key.InitialVector().data());
  for (std::size_t b = 1; b < whole; ++b) XorBlock(out + b * 16, out + b * 16, in + (b - 1) * 16);
  if (const std::size_t r = n % 16; r != 0) {
    Block cv = key.InitialVector();
    if (whole > 0) std::memcpy(cv.data(), in + (whole - 1) * 16, 16);
    key.Cipher().EncryptBlock(cv.data(), cv.data());
    XorBlock(out + whole * 16, in + whole * 16, cv.data(), r);
    OPENSSL_cleanse(cv.data(), cv.size());
  }
}

std::string Base64Encode(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(std::size_t(len));
  return out;
}

// Decoding never fails: groups of four characters, a trailing short group dropped, "=" in
// the third or fourth place ending the group after one or two bytes. Characters outside
// the alphabet count as zero bits (damaged text gives wrong output, as everywhere in this
// cipher). OpenSSL's decoder rejects such input, so this small table does the work.
std::string Base64Decode(std::string_view text) {
  static const auto kValues = [] {
    std::array<std::uint8_t, 256> v{};
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = std::uint8_t(i);
    return v;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t g = 0; g + 4 <= text.size(); g += 4) {
    const auto c = [&](int k) { return static_cast<unsigned char>(text[g + std::size_t(k)]); };
    const std::uint32_t bits = std::uint32_t(kValues[c(0)]) << 18 | std::uint32_t(kValues[c(1)]) << 12 |
                               std::uint32_t(kValues[c(2)]) << 6 | std::uint32_t(kValues[c(3)]);
    out.push_back(char(bits >> 16));
    if (c(2) == '=') continue;
    out.push_back(char(bits >> 8));
    if (c(3) == '=') continue;
    out.push_back(char(bits));
  }
  return out;
}

std::uint8_t* U8(std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); }

void EncryptBytes(std::string_view passphrase, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  if (n == 0) return;
  OperationKey key(passphrase);
  CbcTailEncrypt(key, in, out, n);
}

void DecryptBytes(std::string_view passphrase, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  if (n == 0) return;
  OperationKey key(passphrase);
  CbcTailDecrypt(key, in, out, n);
}

// Writes the transformed whole of `from` into `to` at its position, with no copy of the
// input in between.
void TransformStream(const MemoryStream& from, MemoryStream& to, std::string_view passphrase, bool encrypt) {
  const std::size_t n = from.Size();
  const std::size_t at = to.Position();
  if (to.Size() < at + n) to.SetSize(at + n);
  (encrypt ? EncryptBytes : DecryptBytes)(passphrase, from.Data(), to.Data() + at, n);
  to.Seek(at + n);
}

}  // namespace

TCryptRijndael::~TCryptRijndael() { OPENSSL_cleanse(Passphrase.data(), Passphrase.size()); }

void TCryptRijndael::EncryptText() {
  std::string cipher(PlainIn.size(), '\0');
  if (!PlainIn.empty()) {
    OperationKey key(Passphrase);
    Cfb8(key, U8(PlainIn), U8(cipher), cipher.size(), false);
  }
  CipherBase64 = Base64Encode(cipher);
  CipherHexOut = BytesToHex(CipherBase64);
}

void TCryptRijndael::DecryptText() {
  CipherBase64 = HexToBytes(CipherHexIn);
  std::string cipher = Base64Decode(CipherBase64);
  PlainOut.assign(cipher.size(), '\0');
  if (!cipher.empty()) {
    OperationKey key(Passphrase);
    Cfb8(key, U8(cipher), U8(PlainOut), cipher.size(), true);
  }
}

void TCryptRijndael::EncryptStream() { TransformStream(PlainStream, CipherStream, Passphrase, true); }

void TCryptRijndael::DecryptStream() { TransformStream(CipherStream, PlainStream, Passphrase, false); }

std::string TCryptRijndael::BytesToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    hex[2 * i] = kDigits[b >> 4];
    hex[2 * i + 1] = kDigits[b & 15];
  }
  return hex;
}

std::string TCryptRijndael::HexToBytes(std::string_view hex) {
  std::string bytes;
  bytes.reserve((hex.size() + 1) / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::size_t len = i + 1 < hex.size() ? 2 : 1;
    const int hi = HexDigit(hex[i]);
    const int lo = len == 2 ? HexDigit(hex[i + 1]) : 0;
    if (hi < 0 || lo < 0) {
      throw ConversionError("'" + std::string(hex.substr(i, len)) + "' is not a valid hexadecimal number");
    }
    bytes.push_back(char(len == 2 ? hi * 16 + lo : hi));
  }
  return bytes;
}

std::string EncryptToHex(std::string_view plain) {
  TCryptRijndael crypt;
  crypt.SetPassphrase(kSharedPassphrase);
  crypt.SetPlainIn(plain);
  crypt.EncryptText();
  return crypt.CipherHexOut;
}

std::string DecryptFromHex(std::string_view hex) {
  TCryptRijndael crypt;
  crypt.SetPassphrase(kSharedPassphrase);
  crypt.SetCipherHexIn(hex);
  crypt.DecryptText();
  return crypt.PlainOut;
}

std::unique_ptr<MemoryStream> EncryptStreamCopy(const MemoryStream& source) {
  auto result = std::make_unique<MemoryStream>();
  TransformStream(source, *result, kSharedPassphrase, true);
  return result;
}

std::unique_ptr<MemoryStream> DecryptStreamCopy(const MemoryStream& source) {
  auto result = std::make_unique<MemoryStream>();
  TransformStream(source, *result, kSharedPassphrase, false);
  return result;
}

std::string ToHex(std::string_view bytes) { return TCryptRijndael::BytesToHex(bytes); }

std::string FromHex(std::string_view hex) { return TCryptRijndael::HexToBytes(hex); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace qep
