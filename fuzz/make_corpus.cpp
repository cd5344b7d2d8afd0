// Writes the seed corpus of every fuzz target with the project's own writers: one file a
// seed under FOLDER/<target>/, values at the edges of each field included (longest
// numbers, largest lengths, far dates). Usage: fuzz_make_corpus FOLDER
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "crypto/crypt_rijndael.h"
#include "protocol/commands.h"
#include "protocol/direct_push.h"
#include "protocol/fast_framing.h"
#include "protocol/file_transfer.h"
#include "protocol/records.h"
#include "protocol/relay_url.h"
#include "recording/qep_aufz.h"
#include "relay_world.h"
#include "screen/diff.h"
#include "screen/screen_part.h"
#include "screen/strip_image.h"
#include "support/customisation_block.h"
#include "support/memory_stream.h"
#include "support/utilities.h"
#include "support/zlib_codec.h"
#include "transfer/datei_transfer.h"

namespace {

namespace fs = std::filesystem;
using namespace qep::protocol;

// Creates FOLDER/target and writes each seed to its own file, named seed-0, seed-1 and so on by
// its index in the vector. A seed is written byte for byte, so embedded NULs are kept. Running
// again overwrites files of the same name.
void Write(const fs::path& folder, const std::string& target, const std::vector<std::string>& seeds) {
  fs::create_directories(folder / target);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream out(folder / target / ("seed-" + std::to_string(i)), std::ios::binary);
    out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
  }
}

// Gives the double's raw bytes in the machine's byte order, sizeof(double) of them, so NaN,
// infinity and 1e300 reach a decoder unchanged.
std::string Double(double value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The relay target's layout: method, whose identifier comes first, a piece, the address
// byte, the body.
std::string Request(bool post, int who, const std::string& piece, const std::string& body = {}) {
  return std::string(1, post ? 1 : 0) + std::string(1, static_cast<char>(who)) +
         std::string(1, static_cast<char>(piece.size())) + piece + std::string(1, '\x07') + body;
}

// An HTTP/1.1 request as the console's transport sends it, for the placeholder side.
std::string HttpRequest(const std::string& method, const std::string& first, int code,
                        std::initializer_list<std::string_view> segments, const std::string& body = {},
                        const std::string& extraHeaders = {}) {
  // "/4711" is appended after the URL that RelayUrl builds for host "relay" and port "80".
  const std::string url = RelayUrl("relay", "80", first, code, segments) + "/4711";
  const std::string target = url.substr(url.find('/', std::string("http://").size()));
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: relay\r\n" + extraHeaders;
  // Only POST gets a Content-Length. GET requests end at the blank line unless extraHeaders adds
  // more.
  if (method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return request + "\r\n" + body;
}

// One record of a file package, written as the packer writes it, with a date and a
// length the packer would never write.
std::string PackageRecord(const std::string& name, double date, const std::string& content,
                          std::int64_t claimedLength = -1) {
  // Lays out name, date, length and compressed content. The name is a length-prefixed string, the
  // date is the raw double, and the length is an int64 in machine byte order, followed by the zlib
  // bytes at level 6. The default claimedLength of -1 writes the true compressed size. Any value
  // of 0 or more replaces it, as INT64 max does for the "big" seed.
  qep::MemoryStream record;
  qep::WriteLenString(name, record);
  record.Write(&date, sizeof date);
  const auto packed =
      qep::ZlibCompress({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, 6);
  const std::int64_t length = claimedLength >= 0 ? claimedLength : static_cast<std::int64_t>(packed.size());
  record.Write(&length, sizeof length);
  record.Write(packed.data(), packed.size());
  return record.ToString();
}

// A package packed from real files with the given names, contents and last-write times.
std::string PackedFiles(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& files,
                        std::int64_t mtime) {
  // Writes each file into folder and stamps both its access and modification times with mtime
  // seconds. It then lets TDateiTransfer pack the paths and deletes the files again, so the
  // package carries the stamped dates. Names repeat across calls, so each call overwrites the
  // files of the last one.
  std::vector<std::string> paths;
  for (const auto& [name, content] : files) {
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary) << content;
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    paths.push_back(path.string());
  }
  qep::TDateiTransfer transfer;
  transfer.PackFileList(paths);
  for (const auto& path : paths) fs::remove(path);
  return transfer.Package.ToString();
}

// Two bytes, low byte first: 1000 gives 0xE8 then 0x03. Only the lowest 16 bits of n survive.
std::string Length16(std::size_t n) { return {static_cast<char>(n & 0xff), static_cast<char>(n >> 8)}; }

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the output folder, is accepted. Anything else exits with status 2.
  if (argc != 2) {
    std::cerr << "usage: fuzz_make_corpus FOLDER\n";
    return 2;
  }
  const fs::path folder = argv[1];
  const std::string id(32, 'a');
  // The same two leading bytes, 0x03 then 0x02, precede every fast_framing seed.
  const std::string step = std::string(1, '\x03') + std::string(1, '\x02');
  std::vector<std::string> fast;
  // Each of the five channels yields two seeds. One is attach, post and fetch under session
  // 1234567; the other is a lone answer. That makes ten seeds before the three edge cases below.
  for (Channel channel :
       {Channel::Pointer, Channel::Clicks, Channel::Keys, Channel::ScreenParts, Channel::Cursor}) {
    fast.push_back(step + BuildFastAttach(1234567, id) + BuildFastPost(channel, 1234567, "payload") +
                   BuildFastFetch(channel, 1234567));
    fast.push_back(step + BuildFastAnswer(channel, FetchedItem{"answer", 3}));
  }
  // The session number 9999999999 needs more than 32 bits, and the attach payload is at
  // kMaxAttachPayload.
  fast.push_back(step + BuildFastAttach(9999999999, std::string(fast::kMaxAttachPayload, 'f')));
  fast.push_back(step + BuildFastPost(Channel::ScreenParts, 0, std::string(4096, 'p')));
  // A post-parts header followed by Be32(-1) as its length field, with no payload after it.
  fast.push_back(step + BuildFastHeader(fast::kPostParts, 42) + "\r\n" + Be32(-1));
  Write(folder, "fast_framing", fast);

  // The screen heights 65535 and -1 sit at the edges of the field. A payload record follows
  // another in one seed, and one record has an empty payload.
  Write(folder, "direct_records",
        {BuildDirectPortQuery(), BuildDirectScreenHeight(65535), BuildDirectScreenHeight(-1),
         BuildDirectPayloadRecord(2, std::string(1000, 'p')) + BuildDirectPayloadRecord(4, std::string(16, 'c')),
         BuildDirectPayloadRecord(2, "")});

  // Eight bytes of 0x01, used as a pointer body here and in the HTTP seeds.
  const std::string pointer(8, '\x01');
  Write(folder, "relay_requests",
        {Request(false, 2, "/19/1"), Request(false, 2, "/31/47000016/1"), Request(false, 0, "/32/CO/1"),
         Request(false, 1, "/32/CO/1"), Request(true, 0, "/42/1", pointer), Request(true, 1, "/48/1", "part"),
         Request(false, 0, "/44/1"), Request(false, 1, "/49/1"), Request(true, 1, "/61/1", pointer + "shape"),
         Request(false, 3, std::string("4131/1/4711/-1/0/-1/1")), Request(false, 2, "/70/123456/00/1"),
         Request(false, 0, "/66/-1/1"), Request(false, 0, "/35/1"), Request(false, 0, "/38/1920/1080/1"),
         Request(true, 0, "/3/1", "snapshot"), Request(false, 1, "/4/1"), Request(false, 0, "/6/1"),
         Request(false, 0, "/41/1"), Request(false, 2, "/63/1")});

  // The byte \xe4 is a single non-ASCII byte. The 500 repeated characters make the text compress
  // well at level 9.
  const std::string text = "Text, der sich gut packen l\xe4sst, " + std::string(500, 'x');
  const auto packed = qep::ZlibCompress({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 9);
  qep::MemoryStream lens;
  qep::WriteLenString("name", lens);
  qep::WriteLenString(std::string(300, 'n'), lens);
  // Selector 0 carries a zlib stream and selector 1 two length strings. The second string is 300
  // characters, more than one byte can count.
  std::vector<std::string> support = {std::string(1, '\0') + std::string(packed.begin(), packed.end()),
                                      std::string(1, '\1') + lens.ToString()};
  // Each date becomes its own seed under selector 2, from negative values through NaN, infinity
  // and 1e300.
  for (double date : {-657434.0, -109419.0, 25569.5, 132220.0, 2958465.99, std::nan(""),
                      std::numeric_limits<double>::infinity(), 1e300}) {
    support.push_back(std::string(1, '\2') + Double(date));
  }
  Write(folder, "support_decoders", support);

  // The proxy search: a script's answer, a no_proxy list and a host, an address, a script.
  Write(folder, "proxy_settings",
        {std::string(1, '\0') + "PROXY a:3128; PROXY [::1]:8080; DIRECT",
         std::string("\x01\x1e.example.com, 10.0.0.0/8, ::1relay.example.com"),
         std::string("\x02http://dom%5Cu:p@proxy:3128/"),
         std::string("\x03\x07relay.x") +
             "function FindProxyForURL(u, h) { if (isInNet(dnsResolve(h), '10.0.0.0', '255.0.0.0') || "
             "shExpMatch(h, '*.x') || weekdayRange('MON', 'FRI') || timeRange(8, 18)) return 'DIRECT'; "
             "return 'PROXY p:1'; }"});

  // Screen parts made by the encoder: a whole strip, and a difference between two strips.
  qep::StripImage older(64, 16, qep::PixelFormat::Rgb565);
  // Both strips start alike; only newer is changed, so a difference between them exists.
  qep::StripImage newer(64, 16, qep::PixelFormat::Rgb565);
  auto pixels = newer.MutablePixels();
  // Every seventh byte is set to the low byte of its index, e.g. byte 14 becomes 14.
  for (std::size_t i = 0; i < pixels.size(); i += 7) pixels[i] = static_cast<std::uint8_t>(i);
  std::vector<std::string> screen;
  // One pass encodes a whole part and the other a difference. A seed is pushed only when
  // EncodeScreenPart returns a part.
  for (bool difference : {false, true}) {
    if (auto part = qep::EncodeScreenPart(2, newer, older, difference)) {
      screen.push_back(std::string(1, '\0') + part->ToString());
    }
  }
  // An 8-bit palette strip and the 16-bit strip each give a BMP, under selectors 2 and 3.
  const qep::StripImage palette(40, 8, qep::PixelFormat::Palette8);
  const auto bmp = palette.Bmp();
  screen.push_back(std::string(1, '\2') + std::string(bmp.begin(), bmp.end()));
  const auto bmp16 = older.Bmp();
  screen.push_back(std::string(1, '\3') + std::string(bmp16.begin(), bmp16.end()));
  // Selector 4 holds the hex cipher text of "Ok". Selector 5 holds a customisation block whose
  // only set field is fastPort.
  screen.push_back(std::string(1, '\4') + qep::EncryptToHex("Ok"));
  qep::CustomisationRecord record;
  record.fastPort = "443";
  screen.push_back(std::string(1, '\5') + qep::EncodeCustomisationBlock(record).ToString());
  Write(folder, "screen_and_cipher", screen);

  // Whole HTTP connections: single and pipelined requests, bodies with a length or chunked,
  // an expected "100 Continue", a body that announces more than it brings, the largest
  // body and header, and no request at all.
  namespace cmd = qep::protocol::cmd;
  using qep::fuzz::kConsoleId;
  using qep::fuzz::kPartnerId;
  // Keeps the connection open so that the requests joined after it are read as a pipeline on one
  // connection.
  const std::string keepAlive = "Connection: keep-alive\r\n";
  // kConsoleId and kPartnerId are spelled here as placeholders. RelayWorld::Substitute replaces
  // them with the live room's identifiers before the bytes are sent. Content-Length 65536 equals
  // the HTTP target's maxBodyBytes and 65537 is one past it. 18446744073709551615 is the largest
  // unsigned 64-bit value. The 2000-byte target and the 3000-byte header sit near and past the
  // 2048-byte header limit. The empty seed makes Converse shut its writing side at once.
  std::vector<std::string> http = {
      HttpRequest("GET", "0", cmd::kConnectionTest, {}),
      HttpRequest("GET", "0", cmd::kVersion, {qep::protocol::kProtocolVersion}),
      HttpRequest("GET", kConsoleId, cmd::kStatus, {"CO"}, {}, keepAlive) +
          HttpRequest("POST", kConsoleId, cmd::kPostPointer, {}, pointer, keepAlive) +
          HttpRequest("GET", kPartnerId, cmd::kFetchPointer, {}),
      HttpRequest("POST", kPartnerId, cmd::kPostParts, {}, std::string(4000, 'p'), "Expect: 100-continue\r\n"),
      "POST /" + kConsoleId + "/45/1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nkeys\r\n0\r\n\r\n",
      "POST /" + kConsoleId + "/48/1 HTTP/1.1\r\nContent-Length: 65536\r\n\r\nshort",
      "POST /" + kConsoleId + "/48/1 HTTP/1.1\r\nContent-Length: 65537\r\n\r\n",
      "POST /" + kConsoleId + "/48/1 HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n",
      "GET /" + std::string(2000, 'x') + " HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.0\r\nX: " + std::string(3000, 'h') + "\r\n\r\n",
      HttpRequest("POST", kConsoleId, cmd::kAnnounceFile, {"100|1|CO|100"}, {}, keepAlive) +
          HttpRequest("GET", kPartnerId, cmd::kReadAnnouncement, {}),
      "",
  };
  Write(folder, "http_connection", http);

  // Whole fast connections: attach then records for the attached side, a record for the
  // other side, a second attach, a wrong identifier, no attach, the largest payload.
  using qep::fuzz::kConsoleNumber;
  using qep::fuzz::kPartnerNumber;
  // Both attach records use the placeholder number and identifier of their side, which Substitute
  // later swaps for the live values.
  const std::string attachConsole = BuildFastAttach(kConsoleNumber, kConsoleId);
  const std::string attachPartner = BuildFastAttach(kPartnerNumber, kPartnerId);
  std::vector<std::string> sessions;
  // For each channel, the console posts then fetches. The partner fetches before and after a
  // 300-byte post, so the same channel is read while empty and while filled.
  for (Channel channel :
       {Channel::Pointer, Channel::Clicks, Channel::Keys, Channel::ScreenParts, Channel::Cursor}) {
    sessions.push_back(attachConsole + BuildFastPost(channel, kConsoleNumber, "payload") +
                       BuildFastFetch(channel, kConsoleNumber));
    sessions.push_back(attachPartner + BuildFastFetch(channel, kPartnerNumber) +
                       BuildFastPost(channel, kPartnerNumber, std::string(300, 'q')) +
                       BuildFastFetch(channel, kPartnerNumber));
  }
  // The console, once attached, posts with the partner's number.
  sessions.push_back(attachConsole + BuildFastPost(Channel::Keys, kPartnerNumber, "foreign"));
  sessions.push_back(attachConsole + attachConsole);
  // The console's number is paired with the partner's identifier.
  sessions.push_back(BuildFastAttach(kConsoleNumber, kPartnerId) + BuildFastFetch(Channel::Keys, kConsoleNumber));
  sessions.push_back(BuildFastFetch(Channel::Keys, kConsoleNumber));
  // 64 << 10 is a 65536-byte payload, posted by the partner and fetched under the console's
  // number.
  sessions.push_back(attachPartner +
                     BuildFastPost(Channel::ScreenParts, kPartnerNumber, std::string(64 << 10, 's')) +
                     BuildFastFetch(Channel::ScreenParts, kConsoleNumber));
  // A post-parts header announces 65537 bytes and brings none.
  sessions.push_back(attachPartner + BuildFastHeader(fast::kPostParts, kPartnerNumber) + "\r\n" + Be32(65537));
  // 9999999999 is not a placeholder, so Substitute leaves it and no live session matches it.
  sessions.push_back(attachPartner + BuildFastHeader(fast::kPostParts, 9999999999) + "\r\n");
  Write(folder, "fast_sessions", sessions);

  // File packages: packed from real files (an ordinary date, the earliest and the latest a
  // file system gives), records with far dates, the longest names, a length larger than
  // the package, contents that unpack to much; joined parts; announcements; names.
  const fs::path scratch = fs::temp_directory_path() / ("qep-corpus-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  std::vector<std::string> packages;
  // The last-write times span an ordinary time, zero, a large negative value and a far future one.
  for (std::int64_t mtime :
       {std::int64_t(1700000000), std::int64_t(0), -std::int64_t(1) << 40, std::int64_t(253402300799)}) {
    // Each package holds "a.txt" and a file with a 255-character name and no content.
    packages.push_back(std::string(1, '\0') +
                       PackedFiles(scratch, {{"a.txt", "Inhalt"}, {std::string(255, 'n'), ""}}, mtime));
  }
  fs::remove_all(scratch);
  for (double date : {-657434.0, 2958465.99999, -1e300, 1e300, std::nan(""), 0.0}) {
    packages.push_back(std::string(1, '\0') + PackageRecord("datum.txt", date, "x"));
  }
  // A 304-character name, then "a.txt" twice with different contents.
  packages.push_back(std::string(1, '\0') + PackageRecord(std::string(300, 'L') + ".txt", 45000.0, "long") +
                     PackageRecord("a.txt", 45000.0, "same name") + PackageRecord("a.txt", 45000.0, "again"));
  // The std::string(ptr, 9) constructor keeps the embedded NUL. The count is "C:" plus three bytes
  // plus "name", nine in all.
  packages.push_back(std::string(1, '\0') + PackageRecord("..\\..\\etc/passwd", 45000.0, "root") +
                     PackageRecord(std::string("C:\xc2\x00\x93name", 9), 45000.0, "c1") +
                     PackageRecord("..", 45000.0, "dots") + PackageRecord(" . ", 45000.0, "blank"));
  packages.push_back(std::string(1, '\0') +
                     PackageRecord("big", 45000.0, "x", std::numeric_limits<std::int64_t>::max()));
  // 2 << 20 zero bytes, two mebibytes, that compress to a small record and unpack to much.
  packages.push_back(std::string(1, '\0') + PackageRecord("zeros", 45000.0, std::string(2 << 20, '\0')));
  {
    // One record is split by SplitIntoParts. Each part is cut into pieces of at most 255 bytes,
    // each preceded by its length byte. A 600-byte part gives pieces of 255, 255 and 90.
    qep::TDateiTransfer transfer;
    transfer.Package.Write(PackageRecord("teil.txt", 45000.0, std::string(500, 't')));
    transfer.SplitIntoParts();
    std::string parts(1, '\1');
    for (const auto& part : transfer.Parts) {
      const std::string bytes = part->ToString();
      for (std::size_t at = 0; at < bytes.size(); at += 255) {
        const std::string piece = bytes.substr(at, 255);
        parts += std::string(1, static_cast<char>(piece.size())) + piece;
      }
    }
    packages.push_back(parts);
  }
  using qep::protocol::FileAnnouncement;
  // Each announcement is written both as a file announcement and as a read announcement. The
  // largest uses kMaxFilePackageBytes and the part count FilePartCount gives for it.
  for (const FileAnnouncement& a :
       {FileAnnouncement{0, 0, "CO"}, FileAnnouncement{100000, 1, "PA"},
        FileAnnouncement{qep::protocol::kMaxFilePackageBytes,
                         qep::protocol::FilePartCount(qep::protocol::kMaxFilePackageBytes), "ABCDEFGH"}}) {
    packages.push_back(std::string(1, '\2') + qep::protocol::FormatFileAnnouncement(a));
    packages.push_back(std::string(1, '\2') + qep::protocol::FormatReadAnnouncement(a));
  }
  // Hand-written, with one separator escaped as "%7C" and the last as lowercase "%7c".
  packages.push_back(std::string(1, '\2') + "100001%7C2%7CCO%7c100001");
  for (const std::string& name :
       {std::string("C:\\Users\\a\\b.txt"), std::string("\xc2\x00\x93", 3), std::string(300, '\xe4'),
        std::string(". .. ."), std::string("\xc3\xa4\x7f\xc2")}) {
    packages.push_back(std::string(1, '\3') + name);
  }
  Write(folder, "file_packages", packages);

  // Strip differences: the encoder's records between two strips applied to the older
  // strip's file, records at the edges of offset and length, and encoder round trips.
  {
    // Every fifth byte of after is set to 0xff, so DiffStrips has changes to record.
    qep::StripImage before(16, 4, qep::PixelFormat::Rgb565);
    qep::StripImage after(16, 4, qep::PixelFormat::Rgb565);
    auto changed = after.MutablePixels();
    for (std::size_t i = 0; i < changed.size(); i += 5) changed[i] = 0xff;
    const auto base = before.Bmp();
    const std::string baseBytes(base.begin(), base.end());
    const std::string records = qep::DiffStrips(before, after)->ToString();
    qep::MemoryStream edges;
    // Each value is written twice as a little-endian int32, so each pair carries the same number
    // twice.
    for (std::int32_t value : {std::numeric_limits<std::int32_t>::max(), -1, 0, 1}) {
      edges.WriteInt32LE(value);
      edges.WriteInt32LE(value);
    }
    const auto afterBmp = after.Bmp();
    Write(folder, "strip_differences",
          {std::string(1, '\0') + Length16(baseBytes.size()) + baseBytes + records,
           std::string(1, '\0') + Length16(baseBytes.size()) + baseBytes + edges.ToString(),
           std::string(1, '\x11') + baseBytes + std::string(afterBmp.begin(), afterBmp.end()),
           std::string(1, '\1') + baseBytes + std::string(afterBmp.begin(), afterBmp.end())});
  }

  // Recordings written by the recorder: whole and difference frames with sound, the same
  // file cut inside its last frame, and one frame alone.
  {
    // The recording is written into the output folder only long enough to be read back, then
    // deleted.
    const fs::path file = folder / "seed.doda";
    qep::TQepAufz recorder;
    recorder.SetFileName(file);
    // All pixels start equal. Each frame then adds 0x010203 to every 97th pixel from a start of
    // frame, so consecutive frames differ and the recorder has differences to write.
    qep::XrgbPicture picture{1024, 768, std::vector<std::uint32_t>(1024 * 768, 0x204080)};
    for (int frame = 0; frame < 3; ++frame) {
      for (std::size_t i = std::size_t(frame); i < picture.Pixels.size(); i += 97) picture.Pixels[i] += 0x010203;
      recorder.SourceImage = picture;
      auto sound = std::make_unique<qep::MemoryStream>();
      // 2 * 65 = 130 bytes of sound per frame, each byte the frame's index.
      sound->Write(std::string(2 * 65, static_cast<char>(frame)));
      recorder.PendingAudio.push_back(std::move(sound));
      recorder.RecordFrame();
    }
    recorder.SaveToFile();
    std::ifstream in(file, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    // A second recorder records one frame with no source picture or sound set, and saves it on its
    // own.
    qep::TQepAufz single;
    single.SetFileName(file);
    single.RecordFrame();
    single.SaveToFile();
    std::ifstream oneIn(file, std::ios::binary);
    const std::string one((std::istreambuf_iterator<char>(oneIn)), std::istreambuf_iterator<char>());
    fs::remove(file);
    // The middle seed drops the last 100 bytes of the whole file.
    Write(folder, "recording_file", {whole, whole.substr(0, whole.size() - 100), one});
  }

  Write(folder, "clipboard_files",
        {"file:///home/u/a.txt\r\nfile:///home/u/b%20c.pdf\r\n", "copy\nfile:///a\nfile:///b",
         "# comment\nfile://localhost/tmp/x\nhttps://example.org/y\n",
         std::string("file:///etc/passwd\0/r.pdf\n", 26), "cut\nfile:///%C3%BC%00x\n"});
  // Every target's folder has been written at this point. No return value reports a failure.
  return 0;
}
