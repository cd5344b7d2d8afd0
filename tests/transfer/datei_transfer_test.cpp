// The file package: packing real files, parts, joining, unpacking into a real folder with
// safe names, kept times, and the failures a damaged or hostile package causes.
#include "transfer/datei_transfer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "crypto/crypt_rijndael.h"
#include "support/errors.h"
#include "support/utilities.h"
#include "support/zlib_codec.h"
#include "transfer_test_support.h"

namespace qep {
namespace {

namespace fs = std::filesystem;
using namespace qep::test;

// A package record written by hand, so tests can bend every field.
std::string Record(std::string_view name, double date, std::int64_t length, std::string_view content) {
  // Fields go in the order the unpacker reads them: the length-prefixed name, the date as an
  // 8-byte double, the length as an 8-byte signed integer, then the content. Nothing ties the
  // length to the content's real size, so a test can state any length it wants.
  MemoryStream s;
  WriteLenString(name, s);
  s.Write(&date, sizeof date);
  s.Write(&length, sizeof length);
  s.Write(content);
  return s.ToString();
}

// Level -1 asks zlib for its default compression level; the result is one complete zlib stream
// with header and checksum.
std::string Packed(std::string_view plain) {
  const auto z = ZlibCompress(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()), -1);
  return std::string(z.begin(), z.end());
}

// The length written is the exact size of the compressed content, so this record unpacks cleanly
// unless a test damages it.
std::string GoodRecord(std::string_view name, std::string_view plain, double date = 45000.5) {
  const std::string z = Packed(plain);
  return Record(name, date, static_cast<std::int64_t>(z.size()), z);
}

// Folder, WriteFile, SetModified and the message box recorder boxes_ come from TransferTest.
class DateiTransferTest : public TransferTest {};

TEST_F(DateiTransferTest, EmptyListAndMissingFilesGiveAnEmptyPackageWithoutParts) {
  TDateiTransfer t;
  t.PackFileList({});
  EXPECT_EQ(t.PackageSize, 0);
  // A missing path and a folder are both skipped without an error, so nothing at all is packed.
  t.PackFileList({(Folder() / "nothing-here").string(), Folder().string()});
  EXPECT_EQ(t.PackageSize, 0);
  EXPECT_EQ(t.Package.Size(), 0u);
  // Splitting an empty package still succeeds; it just yields no parts.
  EXPECT_TRUE(t.SplitIntoParts());
  EXPECT_TRUE(t.Parts.empty());
}

// The date is read past only for its position; this test checks the length and the file time after
// unpacking.
TEST_F(DateiTransferTest, ZeroByteFileTravelsAsTheEmptyZlibStreamAndKeepsItsTime) {
  const fs::path file = WriteFile("leer.txt", "");
  SetModified(file, 1700000000, 250000000);
  TDateiTransfer t;
  t.PackFileList({file.string()});
  MemoryStream& p = t.Package;
  p.Rewind();
  EXPECT_EQ(ReadLenString(p), "leer.txt");
  double date = 0;
  std::int64_t length = 0;
  p.ReadExact(&date, 8);
  p.ReadExact(&length, 8);
  // An empty zlib stream is 8 bytes: two header bytes, the empty final block and the four-byte
  // checksum.
  EXPECT_EQ(length, 8);
  // Exactly those 8 bytes remain, so the package holds this one record and nothing after it.
  EXPECT_EQ(p.Remaining(), 8u);

  const fs::path out = Folder() / "out";
  fs::create_directories(out);
  EXPECT_TRUE(t.UnpackTo(out.string()));
  ASSERT_TRUE(fs::exists(out / "leer.txt"));
  EXPECT_EQ(fs::file_size(out / "leer.txt"), 0u);
  // 250000000 ns is 0.25 s, so the time must come back as 1700000000.25 to within 2 ms.
  EXPECT_NEAR(ModifiedSeconds(out / "leer.txt"), 1700000000.25, 0.002);
  // A clean unpack shows no message box.
  EXPECT_EQ(boxes_.Count(), 0u);
}

// A file system may hold times that nanoseconds since 1970 cannot (ext4 up to 2446): the
// package carries the date itself, and the receiver, whose file times stop at 2262,
// leaves the time of writing.
TEST_F(DateiTransferTest, AFileTimeBeyondYear2262TravelsAsItsDate) {
  const fs::path file = WriteFile("fern.txt", "x");
  constexpr long kYear2400 = 13569465600;  // 2400-01-01 00:00 UTC
  SetModified(file, kYear2400, 0);
  // Some file systems cannot hold this time and store another value; the test only makes sense
  // where the time was stored as set.
  if (ModifiedSeconds(file) != double(kYear2400)) GTEST_SKIP() << "the file system does not hold the year 2400";
  TDateiTransfer t;
  t.PackFileList({file.string()});
  t.Package.Rewind();
  EXPECT_EQ(ReadLenString(t.Package), "fern.txt");
  double date = 0;
  t.Package.ReadExact(&date, sizeof date);
  EXPECT_NEAR(date, 182623.0, 1.0);  // 2400-01-01 as an OLE date, whatever the time zone

  const fs::path out = Folder() / "out";
  fs::create_directories(out);
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(t.UnpackTo(out.string()));
  const double now = std::chrono::duration<double>(before.time_since_epoch()).count();
  // The time since 1970 is taken before unpacking; the written file's time must lie within a
  // minute of it, not in 2400.
  EXPECT_NEAR(ModifiedSeconds(out / "fern.txt"), now, 60.0);
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(DateiTransferTest, FilesRoundTripThroughPartsByteForByteWithTheirTimes) {
  // A fixed seed gives the same 350000 bytes on every run; random bytes barely compress, so the
  // package spans several parts.
  std::mt19937 random(7);
  std::string big(350000, '\0');
  for (char& c : big) c = static_cast<char>(random());
  const fs::path a = WriteFile("a.bin", big);
  const fs::path b = WriteFile("Übersicht ä.txt", std::string(200000, 'x'));
  SetModified(a, 1600000000, 0);
  SetModified(b, 1650000000, 500000000);

  TDateiTransfer sender;
  sender.PackFileList({a.string(), b.string()});
  sender.Package.Rewind();
  sender.SplitIntoParts();
  // The number of parts must match what FilePartCount computes from the package size alone.
  ASSERT_EQ(std::int64_t(sender.Parts.size()), FilePartCount(sender.PackageSize));

  TDateiTransfer receiver;
  // JoinParts checks the joined size against this expected value.
  receiver.SetExpectedSize(sender.PackageSize);
  // Each part is copied into a fresh stream, as it would arrive over the wire.
  for (auto& part : sender.Parts) receiver.Parts.push_back(std::make_unique<MemoryStream>(part->View()));
  ASSERT_TRUE(receiver.JoinParts());
  // After joining, the receiver's package must equal the sender's byte for byte.
  EXPECT_TRUE(receiver.Package == sender.Package);

  const fs::path out = Folder() / "out";
  fs::create_directories(out);
  ASSERT_TRUE(receiver.UnpackTo(out.string()));
  EXPECT_EQ(ReadFile(out / "a.bin"), big);
  EXPECT_EQ(ReadFile(out / "Übersicht ä.txt"), std::string(200000, 'x'));
  EXPECT_NEAR(ModifiedSeconds(out / "a.bin"), 1600000000.0, 0.002);
  // 500000000 ns gives the half second in 1650000000.5.
  EXPECT_NEAR(ModifiedSeconds(out / "Übersicht ä.txt"), 1650000000.5, 0.002);
  EXPECT_EQ(boxes_.Count(), 0u);
}

// Each chunk of a file is stored or compressed at level 1, whichever its samples call
// for; the content stays one zlib stream that any inflater reads back, also where the
// choice changes inside a file.
TEST_F(DateiTransferTest, ContentThatDoesNotCompressIsStoredAndTheRestIsCompressed) {
  std::mt19937 random(3);
  // Each call draws further from the same generator, so the two noise blocks in the mixed case
  // differ.
  const auto noise = [&random](std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
  };
  std::string text;
  while (text.size() < 1'000'000) text += "drwxr-xr-x  2 anna users 4096 Dez 13 14:02 Dokumente\n";
  struct Case {
    const char* what;
    std::string content;
    // The bound is checked against the whole package size; the extra 40 bytes in the check cover
    // the record header and the zlib framing.
    double mostPerByte;  // package bytes per content byte at most
  };
  // Stored random data may only grow by 0.1 %; the mixed case may take 0.51 because its 600001
  // noise bytes stay near their size while the zeros shrink to almost nothing.
  const Case cases[] = {
      {"random", noise(1'000'000), 1.001},
      {"zeros", std::string(1'000'000, '\0'), 0.01},
      {"a listing", text, 0.1},
      {"noise, then zeros, then noise", noise(300'000) + std::string(600'000, '\0') + noise(300'001), 0.51},
      {"one byte", "x", 20.0},
  };
  for (const Case& c : cases) {
    const fs::path file = WriteFile("content.bin", c.content);
    TDateiTransfer t;
    t.PackFileList({file.string()});
    t.Package.Rewind();
    ASSERT_EQ(ReadLenString(t.Package), "content.bin") << c.what;
    double date = 0;
    std::int64_t length = 0;
    t.Package.ReadExact(&date, 8);
    t.Package.ReadExact(&length, 8);
    // The record's length must cover exactly the rest of the package, as a single file was packed.
    ASSERT_EQ(std::uint64_t(length), t.Package.Remaining()) << c.what;
    EXPECT_LE(double(t.Package.Size()), c.mostPerByte * double(c.content.size()) + 40) << c.what;
    // Inflating from the current position checks that the mixed stored and compressed chunks still
    // form one valid zlib stream of the original size.
    const auto plain = ZlibInflate(t.Package.Bytes().subspan(t.Package.Position()), c.content.size());
    EXPECT_TRUE(std::string(plain.begin(), plain.end()) == c.content) << c.what;
  }
}

TEST_F(DateiTransferTest, PartsAreHundredThousandBytesEachEncipheredOnItsOwn) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> parts;
  };
  const Case cases[] = {
      {1, {1}}, {99999, {99999}}, {100000, {100000}}, {100001, {100000, 1}}, {250000, {100000, 100000, 50000}}};
  for (const Case& c : cases) {
    TDateiTransfer t;
    std::string plain(c.size, '\0');
    // Bytes i*31 make every slice different, so a part enciphered from the wrong offset would not
    // match.
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 31);
    t.Package.Assign(plain);
    t.SplitIntoParts();
    ASSERT_EQ(t.Parts.size(), c.parts.size()) << c.size;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(t.Parts[i]->Size(), c.parts[i]);
      // Each part must equal the encryption of its own slice alone, not a continuation of the
      // previous part's cipher state.
      const MemoryStream piece(std::string_view(plain).substr(i * kPartBytes, c.parts[i]));
      EXPECT_EQ(t.Parts[i]->View(), EncryptStreamCopy(piece)->View());
    }
    EXPECT_EQ(FilePartCount(std::int64_t(c.size)), std::int64_t(c.parts.size()));
  }
  // An empty package needs no parts.
  EXPECT_EQ(FilePartCount(0), 0);
}

// The sender splits 250000 bytes into three parts; the receiver gets only the first and third,
// 200000 bytes against an expected 250000.
TEST_F(DateiTransferTest, ALostPartGivesASizeMismatch) {
  TDateiTransfer sender;
  sender.Package.Assign(std::string(250000, 'q'));
  sender.SplitIntoParts();
  TDateiTransfer receiver;
  receiver.SetExpectedSize(250000);
  receiver.Parts.push_back(std::make_unique<MemoryStream>(sender.Parts[0]->View()));
  receiver.Parts.push_back(std::make_unique<MemoryStream>(sender.Parts[2]->View()));
  EXPECT_FALSE(receiver.JoinParts());
  // A failed join also discards the parts it was given.
  EXPECT_TRUE(receiver.Parts.empty());
}

TEST_F(DateiTransferTest, SameNameTwiceAndAnExistingFileAreNeverOverwritten) {
  const fs::path out = Folder() / "out";
  fs::create_directories(out);
  { std::ofstream(out / "doc.txt") << "was there before"; }
  TDateiTransfer t;
  // Two records share each name; later ones get " (2)", " (3)" in front of the extension, or at
  // the end when there is none.
  t.Package.Assign(GoodRecord("doc.txt", "first") + GoodRecord("doc.txt", "second") + GoodRecord("noext", "1") +
                   GoodRecord("noext", "2"));
  ASSERT_TRUE(t.UnpackTo(out.string()));
  EXPECT_EQ(ReadFile(out / "doc.txt"), "was there before");
  EXPECT_EQ(ReadFile(out / "doc (2).txt"), "first");
  EXPECT_EQ(ReadFile(out / "doc (3).txt"), "second");
  EXPECT_EQ(ReadFile(out / "noext"), "1");
  EXPECT_EQ(ReadFile(out / "noext (2)"), "2");
  // WrittenFiles lists only the names actually written, in order, leaving out the file that was
  // already there.
  EXPECT_EQ(t.WrittenFiles(), (std::vector<std::string>{"doc (2).txt", "doc (3).txt", "noext", "noext (2)"}));
}

TEST_F(DateiTransferTest, AFileDateNoDiskCarriesLeavesTheTimeOfWriting) {
  struct Case {
    const char* name;
    double date;
    bool kept;
  };
  const Case cases[] = {
      {"year100", -657434.0, false},  {"year1600", -109419.0, false}, {"year2263", 132585.0, false},
      {"year9999", 2958465.5, false}, {"nan", std::nan(""), false},   {"year2000", 36526.5, true},
  };
  // The file name doubles as the content, so each file can be checked against its own case.
  std::string package;
  for (const Case& c : cases) package += GoodRecord(c.name, c.name, c.date);
  TDateiTransfer t;
  t.Package.Assign(package);
  const fs::path out = Folder() / "dates";
  fs::create_directories(out);
  // Taken in whole seconds, hence the one-second slack when checking times of writing below.
  const double before =
      double(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count());
  ASSERT_TRUE(t.UnpackTo(out.string()));
  for (const Case& c : cases) {
    ASSERT_EQ(ReadFile(out / c.name), c.name);
    const double modified = ModifiedSeconds(out / c.name);
    if (c.kept) {
      // A kept date must lie well before now, at least a year back.
      EXPECT_LT(modified, before - 86400.0 * 365) << c.name;
    } else {
      EXPECT_GE(modified, before - 1.0) << c.name;
    }
  }
  EXPECT_EQ(boxes_.Count(), 0u);
}

TEST(SafeReceivedNameTest, OnlyASafeBaseNameIsKept) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\Windows\\win.ini", "win.ini"},
      {"C:\\Users\\x\\a.txt", "a.txt"},
      {"C:evil.txt", "evil.txt"},
      {"/abs/path/b.txt", "b.txt"},
      {"a\x01"
       "b\tc\x7f.txt",
       "abc.txt"},
      {"a\xc2\x85"
       "b",
       "ab"},
      {"", "FALLBACK"},
      {".", "FALLBACK"},
      {"..", "FALLBACK"},
      {"dir/", "FALLBACK"},
      {"...", "FALLBACK"},
      {"  name  ", "name"},
      {"trailing.", "trailing"},
      {".hidden", ".hidden"},
  };
  // Directory parts with either separator and drive prefixes are cut, control characters dropped,
  // surrounding spaces and trailing dots trimmed, and a name left empty or made only of dots
  // becomes the fallback.
  for (const auto& [in, expected] : cases) {
    EXPECT_EQ(SafeReceivedName(in, "FALLBACK"), expected) << in;
  }
  // C1 control characters, also when a dropped byte would let their two halves meet in
  // what is written.
  const std::pair<std::string, std::string> joined[] = {
      {std::string("\xc2\x00\x93", 3), ""},
      {std::string("a\xc2\x01\x93z", 5), "az"},
      {std::string("a\xc2\x7f\x9fz", 5), "az"},
      {std::string("a\xc2\xc2\x80\x80z", 6), "az"},
      {std::string("a\xc2\x00\xc2\x00\x80\x00\x85z", 9), "az"},
      {std::string("\xc2\xa0x", 3), "\xc2\xa0x"},  // no-break space is no control character
      {std::string("a\xc3\x00\x93", 4), "a\xc3\x93"},
  };
  // An empty fallback lets inputs that lose everything come out as the empty string.
  for (const auto& [in, expected] : joined) {
    const std::string out = SafeReceivedName(in, "");
    EXPECT_EQ(out, expected);
    // Scans adjacent byte pairs for 0xC2 followed by 0x80 to 0x9F, the UTF-8 form of a C1
    // character, which dropping a byte could otherwise create.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
      const auto a = static_cast<unsigned char>(out[i]);
      const auto b = static_cast<unsigned char>(out[i + 1]);
      EXPECT_FALSE(a == 0xC2 && b >= 0x80 && b <= 0x9F) << "a C1 character in the name written";
    }
  }
  const std::string longName = std::string(300, 'a') + ".txt";
  // 304 bytes of name are cut to 255.
  EXPECT_EQ(SafeReceivedName(longName, "x").size(), 255u);
  const std::string umlauts(200, 'x');
  // The limit is counted in bytes; with two-byte characters near the cut the result may come out
  // shorter than 255.
  EXPECT_LE(SafeReceivedName(umlauts + "äääääääääääääääääääääääääääääääääääääääää", "x").size(), 255u);
}

TEST_F(DateiTransferTest, HostileNamesNeverWriteOutsideTheFolder) {
  const fs::path out = Folder() / "deep" / "out";
  fs::create_directories(out);
  TDateiTransfer t;
  // Each name tries to leave the folder by a relative path, a backslash path, an absolute path or
  // a drive prefix, or is empty, only dots, or holds a newline.
  t.Package.Assign(GoodRecord("../escape1.txt", "1") + GoodRecord("..\\escape2.txt", "2") +
                   GoodRecord((Folder() / "escape3.txt").string(), "3") + GoodRecord("C:\\escape4.txt", "4") +
                   GoodRecord("", "5") + GoodRecord("..", "6") + GoodRecord("x\ny", "7"));
  ASSERT_TRUE(t.UnpackTo(out.string()));
  EXPECT_FALSE(fs::exists(Folder() / "deep" / "escape1.txt"));
  // escape3 named an absolute path in Folder; a file there with content 3 would mean the path was
  // followed.
  EXPECT_FALSE(fs::exists(Folder() / "escape3.txt") && ReadFile(Folder() / "escape3.txt") == "3");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename().string());
  // Only base names arrive in out; the empty name and ".." get the numbered fallback names, and
  // the newline is dropped.
  EXPECT_EQ(names, (std::set<std::string>{"escape1.txt", "escape2.txt", "escape3.txt", "escape4.txt", "Datei 1",
                                          "Datei 2", "xy"}));
  std::size_t count = 0;
  // Counting every regular file below Folder shows that no copy was written anywhere else.
  for (const auto& entry : fs::recursive_directory_iterator(Folder())) count += entry.is_regular_file();
  EXPECT_EQ(count, 7u);
}

TEST_F(DateiTransferTest, ASymlinkInTheFolderIsNotFollowed) {
  const fs::path out = Folder() / "out";
  fs::create_directories(out);
  const fs::path target = WriteFile("target.txt", "keep me");
  // out/link.txt is a symlink to a file outside out.
  fs::create_symlink(target, out / "link.txt");
  TDateiTransfer t;
  t.Package.Assign(GoodRecord("link.txt", "attack"));
  ASSERT_TRUE(t.UnpackTo(out.string()));
  EXPECT_EQ(ReadFile(target), "keep me");
  // The existing link counts as a taken name, so the content goes to a new file and the link's
  // target keeps its content.
  EXPECT_EQ(ReadFile(out / "link (2).txt"), "attack");
}

struct BrokenCase {
  const char* what;
  std::string tail;  // appended after one good record
};

TEST_F(DateiTransferTest, AnUnreadableRecordStopsUnpackingWithMessage107AndKeepsEarlierFiles) {
  const std::string good = GoodRecord("first.txt", "one");
  const std::string z = Packed("two");
  const BrokenCase cases[] = {
      {"truncated content", Record("second.txt", 45000, std::int64_t(z.size()), z).substr(0, 20 + 10 + 3)},
      {"negative length", Record("second.txt", 45000, -5, z)},
      {"length beyond the package", Record("second.txt", 45000, std::int64_t(1) << 40, z)},
      {"name length beyond", std::string("\xff\xff\x00\x00", 4) + "abc"},
      {"negative name length", std::string("\xfe\xff\xff\xff", 4) + "abc"},
      {"cut inside the date", Record("second.txt", 45000, 3, "abc").substr(0, 4 + 10 + 5)},
      {"three bytes only", std::string("\x01\x00\x00", 3)},
  };
  for (const BrokenCase& c : cases) {
    // The case's index gives each case its own folder, so files left by one case cannot satisfy
    // another.
    const fs::path out = Folder() / ("out-" + std::to_string(&c - cases));
    fs::create_directories(out);
    // Clearing the recorder makes the count below belong to this case alone.
    boxes_.Clear();
    TDateiTransfer t;
    t.Package.Assign(good + c.tail);
    // A record that cannot be read ends unpacking with false, but the good record before it has
    // already been written.
    EXPECT_FALSE(t.UnpackTo(out.string())) << c.what;
    EXPECT_EQ(ReadFile(out / "first.txt"), "one") << c.what;
    EXPECT_FALSE(fs::exists(out / "second.txt")) << c.what;
    const auto calls = boxes_.Calls();
    ASSERT_EQ(calls.size(), 1u) << c.what;
    EXPECT_EQ(calls[0].caption, "Hinweis");
    EXPECT_EQ(
        calls[0].text.rfind("Fehler im Dateiübertragungssystem.\r\n\r\nDie gelesenen Datenblöcke vom QEPServer "
                            "konnten nicht \r\nwiederhergestellt werden.\r\n\r\nTechnische Information:\r\n[",
                            0),
        0u)
        << calls[0].text;
    // The technical information closes with a bracket; only the text around it is fixed.
    EXPECT_EQ(calls[0].text.back(), ']');
    EXPECT_EQ(calls[0].icon, MessageBoxIcon::Warning);
  }
}

TEST_F(DateiTransferTest, AFileThatCannotBeRebuiltIsDeletedReportedAndTheNextOneFollows) {
  const fs::path out = Folder() / "out";
  fs::create_directories(out);
  std::string damaged = Packed(std::string(5000, 'd'));
  // Flipping a bit in the stream's last bytes breaks the trailing checksum while the header still
  // parses.
  damaged[damaged.size() - 2] ^= 0x55;  // the checksum no longer fits
  TDateiTransfer t;
  t.Package.Assign(Record("bad.txt", 45000, std::int64_t(damaged.size()), damaged) +
                   Record("garbage.txt", 45000, 4, "abcd") + GoodRecord("good.txt", "fine"));
  // A file that fails to inflate is reported and skipped; unpacking still returns true and carries
  // on with the next record.
  EXPECT_TRUE(t.UnpackTo(out.string()));
  EXPECT_FALSE(fs::exists(out / "bad.txt"));
  EXPECT_FALSE(fs::exists(out / "garbage.txt"));
  EXPECT_EQ(ReadFile(out / "good.txt"), "fine");
  const auto calls = boxes_.Calls();
  // One message for each damaged file, in package order.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text.rfind("Fehler im Dateiübertragungssystem.\r\nDie Datei bad.txt konnte nicht "
                                "wiederhergestellt werden.\r\nTechnische Information:\r\n[",
                                0),
            0u)
      << calls[0].text;
  EXPECT_NE(calls[1].text.find("Die Datei garbage.txt konnte"), std::string::npos);
}

TEST_F(DateiTransferTest, UnpackingStopsAtItsByteLimit) {
  const fs::path out = Folder() / "out";
  fs::create_directories(out);
  TransferLimits limits;
  // 1 MiB of unpacked output at most, while the first record inflates to 4 MiB of zeros from a
  // tiny compressed stream.
  limits.MaxUnpackedBytes = 1u << 20;
  TDateiTransfer t(nullptr, limits);
  t.Package.Assign(GoodRecord("bomb.bin", std::string(4u << 20, '\0')) + GoodRecord("small.txt", "ok"));
  // Hitting the limit drops that file with a message and lets the following small file through.
  EXPECT_TRUE(t.UnpackTo(out.string()));
  EXPECT_FALSE(fs::exists(out / "bomb.bin"));
  EXPECT_EQ(ReadFile(out / "small.txt"), "ok");
  ASSERT_EQ(boxes_.Count(), 1u);
}

TEST_F(DateiTransferTest, DatesACannotCarryLeaveTheTimeOfWriting) {
  const fs::path out = Folder() / "out";
  fs::create_directories(out);
  TDateiTransfer t;
  // NaN and 1e300 cannot become a file time, so both files keep their time of writing.
  t.Package.Assign(GoodRecord("nan.txt", "n", std::nan("")) + GoodRecord("huge.txt", "h", 1e300));
  EXPECT_TRUE(t.UnpackTo(out.string()));
  const double now = double(std::time(nullptr));
  EXPECT_NEAR(ModifiedSeconds(out / "nan.txt"), now, 60);
  EXPECT_NEAR(ModifiedSeconds(out / "huge.txt"), now, 60);
}

TEST_F(DateiTransferTest, SaveReceivedFilesUsesTheDesktopFolderAndOpensItOnlyWhenComplete) {
  std::vector<std::string> opened;
  TransferContext context;
  context.DesktopFolder = [this] { return (Folder() / "Desktop").string(); };
  context.OpenFolder = [&opened](const std::string& f) { opened.push_back(f); };
  const fs::path received = Folder() / "Desktop" / "DAVARIDAZ Empfangene Dateien";

  TDateiTransfer t(&context);
  // Asking for the folder creates it under the desktop folder the context supplies.
  EXPECT_EQ(t.ReceivedFilesFolder(), received.string());
  EXPECT_TRUE(fs::is_directory(received));
  t.Package.Assign(GoodRecord("x.txt", "x"));
  EXPECT_TRUE(t.SaveReceivedFiles());
  EXPECT_EQ(opened, std::vector<std::string>{received.string()});

  TDateiTransfer cut(&context);
  // The trailing byte starts a record that cannot be read.
  cut.Package.Assign(GoodRecord("y.txt", "y") + "\x05");
  EXPECT_FALSE(cut.SaveReceivedFiles());
  // A package that did not unpack completely does not open the folder, though the files before the
  // damage stay.
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(ReadFile(received / "y.txt"), "y");

  // An empty package still opens the folder.
  TDateiTransfer empty(&context);
  EXPECT_TRUE(empty.SaveReceivedFiles());
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(DateiTransferTest, ANonFileOnTheListIsSkippedAndAnUnreadableFileRaises) {
  const fs::path a = WriteFile("a.txt", "a");
  TDateiTransfer t;
  // The folder on the list is skipped, so the first record in the package is a.txt.
  t.PackFileList({Folder().string(), a.string()});
  t.Package.Rewind();
  EXPECT_EQ(ReadLenString(t.Package), "a.txt");
  // Root reads files whatever their permissions, so the unreadable case only applies to other
  // users.
  if (::geteuid() != 0) {
    const fs::path locked = WriteFile("locked.txt", "secret");
    fs::permissions(locked, fs::perms::none);
    EXPECT_THROW(t.PackFileList({locked.string()}), SystemError);
  }
  TransferLimits limits;
  limits.MaxPackageBytes = 100;
  TDateiTransfer small(nullptr, limits);
  const fs::path big = WriteFile("big.txt", std::string(1000, 'b'));
  // A 1000-byte file against a package limit of 100 bytes makes packing raise FormatError.
  EXPECT_THROW(small.PackFileList({big.string()}), FormatError);
}

}  // namespace
}  // namespace qep
