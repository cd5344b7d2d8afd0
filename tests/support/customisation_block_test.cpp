#include "support/customisation_block.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_folder.h"

namespace qep {
namespace {

namespace fs = std::filesystem;

std::string Bitmap(std::size_t size) {
  std::string bmp(size, '\x11');
  bmp[0] = 'B';
  bmp[1] = 'M';
  for (int i = 0; i < 4; ++i) bmp[2 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return bmp;
}

CustomisationRecord SampleRecord() {
  CustomisationRecord r;
  r.primaryServer = "relay.example.net";
  r.alternativeServer = "192.0.2.10";
  r.httpPort = "8080";
  r.fastPort = "44300";
  r.selectedBorderColour = 0x00663300;
  r.selectedFillColour = 0x00EA8500;
  r.panelColour = 0xFFF4EEED;
  r.linkCaption = "Support Müller & Söhne";
  r.linkTarget = "https://support.example.net/";
  r.logo = Bitmap(1000);
  r.operatorList = "Anna@A1\r\nBernd@B2";
  return r;
}

class CustomisationFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = dir_ / "qepconsole";
    std::string image(5000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13);
    WriteFile(program_, image);
  }

  static void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::TempFolder folder_{"qep-brand"};
  const fs::path dir_ = folder_.Path();
  fs::path program_;
};

TEST(ScrambleBlockTest, KeyStartsAtSixtyThreeAndWrapsAround) {
  std::string plain(300, '\0');
  MemoryStream stream(plain);
  EXPECT_EQ(ScrambleBlock(stream, 62, ScrambleDirection::Scramble), 0u);
  EXPECT_EQ(stream.Data()[0], 63);  // (0 + 1 + 62)
  EXPECT_EQ(stream.Data()[192], 255);
  EXPECT_EQ(stream.Data()[193], 0);  // (193 + 1 + 62) mod 256
  EXPECT_EQ(stream.Data()[299], 106);
  EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(ScrambleBlockTest, UnscramblingRestoresTheBytesAndBothSumsArePlainSums) {
  std::string plain;
  for (int i = 0; i < 1000; ++i) plain.push_back(static_cast<char>(255 - i % 256));
  std::uint32_t sum = 0;
  for (unsigned char c : plain) sum += c;
  MemoryStream stream(plain);
  EXPECT_EQ(ScrambleBlock(stream, kCustomisationKey, ScrambleDirection::Scramble), sum);
  EXPECT_NE(stream.ToString(), plain);
  EXPECT_EQ(ScrambleBlock(stream, kCustomisationKey, ScrambleDirection::Unscramble), sum);
  EXPECT_EQ(stream.ToString(), plain);
}

TEST_F(CustomisationFileTest, BrandedCopyReadsBackTheRecord) {
  const fs::path branded = dir_ / "branded";
  WriteCustomisedProgram(program_, branded, EncodeCustomisationBlock(SampleRecord()));
  EXPECT_EQ(ReadFile(program_), ReadFile(branded).substr(0, 5000));  // the image is kept
  MemoryStream block;
  ReadCustomisationBlock(branded, block);
  ASSERT_EQ(block.Size(), kCustomisationRecordSize + SampleRecord().operatorList.size());
  EXPECT_EQ(DecodeCustomisationBlock(block), SampleRecord());

  // Branding a branded file again replaces its block instead of stacking a second one.
  CustomisationRecord other = SampleRecord();
  other.operatorList.clear();
  const fs::path again = dir_ / "again";
  WriteCustomisedProgram(branded, again, EncodeCustomisationBlock(other));
  EXPECT_EQ(fs::file_size(again), 5000 + kCustomisationRecordSize + kCustomisationTrailerSize);
  MemoryStream second;
  ReadCustomisationBlock(again, second);
  EXPECT_EQ(DecodeCustomisationBlock(second), other);
}

TEST_F(CustomisationFileTest, ProgramFileIsNeverBrandedInPlace) {
  const std::string before = ReadFile(program_);
  EXPECT_THROW(WriteCustomisedProgram(program_, program_, EncodeCustomisationBlock(SampleRecord())), SystemError);
  EXPECT_THROW(
      WriteCustomisedProgram(program_, dir_ / "." / "qepconsole", EncodeCustomisationBlock(SampleRecord())),
      SystemError);
  EXPECT_EQ(ReadFile(program_), before);
}

TEST_F(CustomisationFileTest, FileWithoutBlockGivesAnEmptyStream) {
  MemoryStream block;
  EXPECT_NO_THROW(ReadCustomisationBlock(program_, block));
  EXPECT_EQ(block.Size(), 0u);
}

TEST_F(CustomisationFileTest, AlteredLastByteIsAChecksumError) {
  const fs::path branded = dir_ / "branded";
  WriteCustomisedProgram(program_, branded, EncodeCustomisationBlock(SampleRecord()));
  std::string bytes = ReadFile(branded);
  bytes[bytes.size() - kCustomisationTrailerSize - 1] ^= 0x01;
  WriteFile(branded, bytes);
  MemoryStream block;
  try {
    ReadCustomisationBlock(branded, block);
    FAIL() << "no error";
  } catch (const CustomisationError& e) {
    EXPECT_STREQ(e.what(), "ZORB exe error");
  }
}

TEST_F(CustomisationFileTest, TrailersPointingOutsideTheFileAreErrors) {
  struct Case {
    std::uint32_t offset;
    std::uint32_t length;
  };
  // The file holds 5000 bytes before the trailer.
  const Case cases[] = {{5001, 0}, {0, 5001}, {4000, 1001}, {0xFFFFFFF0u, 0x20}, {16, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    WriteFile(dir_ / "bad", ReadFile(program_) + CustomisationTrailer(c.offset, c.length, 0));
    MemoryStream block;
    EXPECT_THROW(ReadCustomisationBlock(dir_ / "bad", block), CustomisationError) << c.offset << "+" << c.length;
  }
  // Exactly up to the trailer is fine (an empty block sums to 0).
  WriteFile(dir_ / "edge", ReadFile(program_) + CustomisationTrailer(5000, 0, 0));
  MemoryStream block;
  EXPECT_NO_THROW(ReadCustomisationBlock(dir_ / "edge", block));
}

TEST_F(CustomisationFileTest, ShortOrMissingFilesAreErrors) {
  WriteFile(dir_ / "short", std::string(31, 'x'));
  MemoryStream block;
  EXPECT_THROW(ReadCustomisationBlock(dir_ / "short", block), CustomisationError);
  EXPECT_THROW(ReadCustomisationBlock(dir_ / "missing", block), SystemError);
}

TEST(CustomisationRecordTest, FieldsSitWhereTheRecordPutsThem) {
  const std::string bytes = EncodeCustomisationBlock(SampleRecord()).ToString();
  EXPECT_EQ(bytes.substr(0, 18), "\x11relay.example.net");
  EXPECT_EQ(bytes.substr(162, 11),
            "\x0A"
            "192.0.2.10");
  EXPECT_EQ(bytes.substr(243, 5),
            "\x04"
            "8080");
  EXPECT_EQ(bytes.substr(249, 6),
            "\x05"
            "44300");
  EXPECT_EQ(bytes.substr(256, 12), std::string("\x00\x33\x66\x00\x00\x85\xEA\x00\xED\xEE\xF4\xFF", 12));
  EXPECT_EQ(bytes.substr(268, 23), "\x16Support M\xFCller & S\xF6hne");  // code page 1252
  EXPECT_EQ(bytes.substr(369, 1), "\x1C");
  EXPECT_EQ(bytes.substr(470, 2), "BM");
  EXPECT_EQ(bytes.substr(kCustomisationRecordSize), "Anna@A1\r\nBernd@B2");
}

TEST(CustomisationRecordTest, TextsLongerThanTheirFieldsAreRefused) {
  struct Case {
    std::string CustomisationRecord::*field;
    std::size_t longest;
  };
  const Case cases[] = {
      {&CustomisationRecord::primaryServer, 161}, {&CustomisationRecord::alternativeServer, 80},
      {&CustomisationRecord::httpPort, 5},        {&CustomisationRecord::fastPort, 6},
      {&CustomisationRecord::linkCaption, 100},   {&CustomisationRecord::linkTarget, 100},
  };
  for (const auto& c : cases) {
    CustomisationRecord r;
    r.*c.field = std::string(c.longest, '9');
    EXPECT_EQ(DecodeCustomisationBlock(EncodeCustomisationBlock(r)).*c.field, r.*c.field);
    r.*c.field += "9";
    EXPECT_THROW(EncodeCustomisationBlock(r), CustomisationError) << c.longest;
  }
}

TEST(CustomisationRecordTest, DamagedRecordsAreErrors) {
  const std::string good = EncodeCustomisationBlock(SampleRecord()).ToString();
  auto decode = [](std::string bytes) { return DecodeCustomisationBlock(MemoryStream(bytes)); };
  EXPECT_THROW(decode(good.substr(0, kCustomisationRecordSize - 1)), CustomisationError);
  std::string longLength = good;
  longLength[243] = 6;  // the HTTP port field holds at most 5 characters
  EXPECT_THROW(decode(longLength), CustomisationError);
  std::string bigLogo = good;
  bigLogo[470 + 4] = 0x01;  // the bitmap header announces 65536 + 1000 bytes
  EXPECT_THROW(decode(bigLogo), CustomisationError);
  std::string noLogo = good;
  noLogo[470] = 0;
  EXPECT_EQ(decode(noLogo).logo, "");

  CustomisationRecord r;
  for (const std::string& logo : {std::string("GIF89a..........................."), Bitmap(65537), Bitmap(10)}) {
    r.logo = logo;
    EXPECT_THROW(EncodeCustomisationBlock(r), CustomisationError);
  }
  r.logo = Bitmap(65536);
  EXPECT_EQ(DecodeCustomisationBlock(EncodeCustomisationBlock(r)).logo, r.logo);
}

}  // namespace
}  // namespace qep
