#include "crypto/aes_block.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace qep {

namespace {

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

CtxPtr MakeEcbContext(const Key256& key, bool encrypt) {
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1) {
    throw std::runtime_error("OpenSSL refused to set up AES-256");
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  return ctx;
}

}  // namespace

Key256 Sha256(std::string_view bytes) {
  Key256 digest{};
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != digest.size()) {
    throw std::runtime_error("OpenSSL refused to compute SHA-256");
  }
  return digest;
}

struct AesBlockCipher::Contexts {
  CtxPtr encrypt;
  CtxPtr decrypt;  // made on first use: most operations only encipher
  Key256 key{};
};

AesBlockCipher::AesBlockCipher(const Key256& key) : ctx_(std::make_unique<Contexts>()) {
  ctx_->encrypt = MakeEcbContext(key, true);
  ctx_->key = key;
}

AesBlockCipher::~AesBlockCipher() {
  // Freeing an EVP context cleanses its key schedule; our copy of the key is wiped here.
  OPENSSL_cleanse(ctx_->key.data(), ctx_->key.size());
}

void AesBlockCipher::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) {
  int len = 0;
  EVP_EncryptUpdate(ctx_->encrypt.get(), out, &len, in, 16);
}

void AesBlockCipher::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  if (!ctx_->decrypt) ctx_->decrypt = MakeEcbContext(ctx_->key, false);
  // EVP takes an int length; feed large inputs in slices.
  constexpr std::size_t kSliceBlocks = 1u << 20;
  while (blocks > 0) {
    const std::size_t take = blocks < kSliceBlocks ? blocks : kSliceBlocks;
    int len = 0;
    EVP_DecryptUpdate(ctx_->decrypt.get(), out, &len, in, static_cast<int>(take * 16));
    in += take * 16;
    out += take * 16;
    blocks -= take;
  }
}

}  // namespace qep
