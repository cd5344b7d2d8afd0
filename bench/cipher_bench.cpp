// Throughput of the payload cipher (EncryptStreamCopy, CBC with tail on the AES block
// primitive) next to one plain OpenSSL AES-256-CBC pass over the same buffer and next to
// memcpy, for a strip-sized part and for a file-transfer part.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "crypto/aes_block.h"
#include "crypto/crypt_rijndael.h"

namespace qep {
namespace {

MemoryStream Payload(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char(i * 31 + 7);
  return MemoryStream(s);
}

// Bytes processed counts the plaintext length `range(0)` per iteration, so the reported rate
// compares directly with the OpenSSL and memcpy peers on the same input.
void BM_EncryptStreamCopy(benchmark::State& state) {
  const MemoryStream in = Payload(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(EncryptStreamCopy(in));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// The input is the plain `Payload` buffer, not an encrypted stream, so this measures the
// decryption pass over those bytes whatever they decode to.
void BM_DecryptStreamCopy(benchmark::State& state) {
  const MemoryStream in = Payload(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(DecryptStreamCopy(in));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// Uses the same SHA-256-derived key and one AES-256-CBC pass, re-initialised every iteration so
// each pass starts a fresh chain from the same IV. Padding is off, so the length is rounded down
// to whole 16-byte blocks: 345660 becomes 21603 × 16 = 345648 bytes. The bytes counted stay at
// `range(0)`.
void BM_OpensslCbcPeer(benchmark::State& state) {
  const MemoryStream in = Payload(std::size_t(state.range(0)));
  const Key256 key = Sha256(kSharedPassphrase);
  const unsigned char iv[16] = {};
  std::vector<unsigned char> out(in.Size() + 32);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &len, in.Data(), int(in.Size() / 16 * 16));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// The floor for any pass over the buffer: one copy of the same bytes, with no cipher work.
void BM_MemcpyPeer(benchmark::State& state) {
  const MemoryStream in = Payload(std::size_t(state.range(0)));
  std::vector<unsigned char> out(in.Size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.Data(), in.Size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// Short texts of 8 or 64 'k' characters; no byte counter is set, so only the time per call is
// reported.
void BM_EncryptToHex(benchmark::State& state) {
  const std::string text(std::size_t(state.range(0)), 'k');
  for (auto _ : state) benchmark::DoNotOptimize(EncryptToHex(text));
}

BENCHMARK(BM_EncryptStreamCopy)->Arg(345660)->Arg(100000);
BENCHMARK(BM_DecryptStreamCopy)->Arg(345660)->Arg(100000);
BENCHMARK(BM_OpensslCbcPeer)->Arg(345660)->Arg(100000);
BENCHMARK(BM_MemcpyPeer)->Arg(345660)->Arg(100000);
BENCHMARK(BM_EncryptToHex)->Arg(8)->Arg(64);

}  // namespace
}  // namespace qep

BENCHMARK_MAIN();
