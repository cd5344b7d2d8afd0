// Known-answer vectors were produced with the openssl command-line tool, independently of
// this code:
//   KEY = printf 5820417396 | openssl dgst -sha256
//       = 7b524d3143c505b1972d94fc309d831bddc9f94dc17cb952fb961ab7c51f5410
//   IV  = head -c16 /dev/zero | openssl enc -aes-256-ecb -K $KEY -nopad
//       = 2faeb6beb01ace1dff1bacf936bd1195
//   text:  printf '%s' TEXT | openssl enc -aes-256-cfb8 -K $KEY -iv $IV
//                           | openssl base64 -A | xxd -p
//   whole blocks: openssl enc -aes-256-cbc -nopad -K $KEY -iv $IV
//   tail of r bytes: the first r bytes of AES(CV) are the first r bytes of the OFB key
//   stream with IV = CV, so: openssl enc -aes-256-ofb -K $KEY -iv CV (CV = last cipher
//   block, or IV for streams shorter than 16 bytes)
// Stream inputs are the pattern byte i = (i * 7 + 3) mod 256.
#include "crypto/crypt_rijndael.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/aes_block.h"
#include "support/errors.h"

namespace qep {
namespace {

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 7 + 3) % 256);
  return s;
}

std::string AllByteValues() {
  std::string s(256, '\0');
  for (int i = 0; i < 256; ++i) s[std::size_t(i)] = char(i);
  return s;
}

std::string Sha256Hex(std::string_view bytes) {
  const Key256 d = Sha256(bytes);
  return ToHex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

std::string EncryptedStreamHex(const std::string& plain) {
  MemoryStream in(plain);
  auto out = EncryptStreamCopy(in);
  return ToHex(out->View());
}

TEST(CipherKey, PassphraseDigestMatchesOpenssl) {
  EXPECT_EQ(Sha256Hex(kSharedPassphrase), "7b524d3143c505b1972d94fc309d831bddc9f94dc17cb952fb961ab7c51f5410");
}

struct TextVector {
  std::string plain;
  std::string hex;
};

TEST(CipherText, KnownAnswersFromOpenssl) {
  const TextVector vectors[] = {
      {"", ""},
      {"A", "73413d3d"},
      {"abc", "6b446c49"},
      {"abcd", "6b446c497a773d3d"},
      {"Hallo Welt, 123!", "75625a707467736a65656e707248694e4775664678673d3d"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(EncryptToHex(v.plain), v.hex) << v.plain;
    EXPECT_EQ(DecryptFromHex(v.hex), v.plain) << v.plain;
  }
}

TEST(CipherText, AllByteValuesMatchOpensslAndRoundTrip) {
  const std::string hex = EncryptToHex(AllByteValues());
  // printf all 256 byte values | openssl enc -aes-256-cfb8 ... | base64 -A | xxd -p | sha256
  EXPECT_EQ(Sha256Hex(hex), "48ae257538d532c1b033c2e4a809b9555206bec0c246582da3580902347cf058");
  EXPECT_EQ(DecryptFromHex(hex), AllByteValues());
}

TEST(CipherText, HexLengthIsEightPerStartedGroupOfThree) {
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string hex = EncryptToHex(Pattern(n));
    EXPECT_EQ(hex.size(), 8 * ((n + 2) / 3)) << n;
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << n;
    EXPECT_EQ(DecryptFromHex(hex), Pattern(n)) << n;
  }
}

TEST(CipherText, SameTextGivesSameCipherEveryTime) {
  EXPECT_EQ(EncryptToHex("PIN 4711"), EncryptToHex("PIN 4711"));
}

TEST(CipherText, NonHexInputRaisesAndOtherDamageDoesNot) {
  EXPECT_THROW(DecryptFromHex("zz"), ConversionError);
  EXPECT_THROW(DecryptFromHex("73413d3g"), ConversionError);
  // Hex that is not Base64 of anything we wrote deciphers to something, without error.
  EXPECT_NO_THROW(DecryptFromHex("2a2a2a2a2a2a"));
  // A trailing group shorter than four characters is dropped.
  EXPECT_EQ(DecryptFromHex("73413d3d" + ToHex("ab")), "A");
}

TEST(CipherText, WrongPassphraseGivesOtherTextWithoutError) {
  TCryptRijndael crypt;
  crypt.SetPassphrase("not the shared one");
  crypt.SetCipherHexIn(EncryptToHex("secret"));
  crypt.DecryptText();
  EXPECT_EQ(crypt.PlainOut.size(), 6u);
  EXPECT_NE(crypt.PlainOut, "secret");
}

TEST(CipherText, ObjectKeepsBase64WorkingValue) {
  TCryptRijndael crypt;
  crypt.SetPassphrase(kSharedPassphrase);
  crypt.SetPlainIn("A");
  crypt.EncryptText();
  EXPECT_EQ(crypt.CipherBase64, "sA==");
  EXPECT_EQ(crypt.CipherHexOut, "73413d3d");
}

struct StreamVector {
  std::size_t length;
  std::string cipherHex;
};

TEST(CipherStream, KnownAnswersFromOpenssl) {
  const StreamVector vectors[] = {
      {0, ""},
      // tail rule only, CV = IV: openssl enc -aes-256-ofb -iv $IV
      {15, "f204ac213e72aa8befe7392aa53b36"},
      // one CBC block: openssl enc -aes-256-cbc -nopad
      {16, "34cd4aabc65294badff50d7bc53f78a1"},
      {32, "34cd4aabc65294badff50d7bc53f78a16531140d209f9180c1fb91901e3932a2"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(EncryptedStreamHex(Pattern(v.length)), v.cipherHex) << v.length;
  }
}

TEST(CipherStream, LongStreamEqualsOnePassOverChunks) {
  // 8192 bytes through openssl aes-256-cbc -nopad, then the last byte through
  // aes-256-ofb with IV = the last cipher block; sha256 of the 8193 bytes.
  MemoryStream in(Pattern(8193));
  auto out = EncryptStreamCopy(in);
  ASSERT_EQ(out->Size(), 8193u);
  EXPECT_EQ(Sha256Hex(out->View()), "6714ac86b0023882752d672f492dd75a4798663cc2014f2590f154c0c59c2130");
}

TEST(CipherStream, RoundTripKeepsLengthAtEveryTailSize) {
  for (std::size_t n : {1u, 15u, 16u, 17u, 31u, 33u, 255u, 8191u, 8192u, 8193u, 100000u}) {
    MemoryStream plain(Pattern(n));
    auto cipher = EncryptStreamCopy(plain);
    EXPECT_EQ(cipher->Size(), n);
    EXPECT_EQ(cipher->Position(), n) << "result is positioned at its end";
    auto back = DecryptStreamCopy(*cipher);
    EXPECT_EQ(back->ToString(), Pattern(n)) << n;
  }
}

TEST(CipherStream, SourcePositionDoesNotMatter) {
  MemoryStream plain(Pattern(40));
  plain.Seek(23);
  EXPECT_EQ(ToHex(EncryptStreamCopy(plain)->View()), EncryptedStreamHex(Pattern(40)));
  EXPECT_EQ(plain.Position(), 23u);
}

TEST(CipherStream, ObjectWritesAtTargetPosition) {
  TCryptRijndael crypt;
  crypt.SetPassphrase(kSharedPassphrase);
  crypt.PlainStream.Write(Pattern(16));
  crypt.CipherStream.Write(std::string_view("xy"));
  crypt.EncryptStream();
  EXPECT_EQ(crypt.CipherStream.ToString(), "xy" + FromHex("34cd4aabc65294badff50d7bc53f78a1"));
  EXPECT_EQ(crypt.CipherStream.Position(), 18u);
}

struct HexCase {
  std::string hex;
  std::string bytes;
};

TEST(KeylessHex, Conversions) {
  EXPECT_EQ(ToHex("A"), "41");
  EXPECT_EQ(ToHex(std::string(1, char(171))), "ab");
  EXPECT_EQ(ToHex(""), "");
  const HexCase cases[] = {{"41", "A"}, {"4", std::string(1, '\x04')}, {"4a", "J"},
                           {"4A", "J"}, {"414", std::string("A\x04")}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(FromHex(c.hex), c.bytes) << c.hex;
  for (const char* bad : {"zz", "4g", "g", " 1", "41-2"}) EXPECT_THROW(FromHex(bad), ConversionError) << bad;
  EXPECT_EQ(FromHex(ToHex(AllByteValues())), AllByteValues());
}

}  // namespace
}  // namespace qep
