// Writes the seed corpus of every fuzz target with the project's own writers: one file a
// seed under FOLDER/<target>/, values at the edges of each field included (longest
// numbers, largest lengths, far dates). Usage: fuzz_make_corpus FOLDER
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "crypto/crypt_rijndael.h"
#include "protocol/direct_push.h"
#include "protocol/fast_framing.h"
#include "protocol/records.h"
#include "screen/screen_part.h"
#include "screen/strip_image.h"
#include "support/customisation_block.h"
#include "support/memory_stream.h"
#include "support/utilities.h"
#include "support/zlib_codec.h"

namespace {

namespace fs = std::filesystem;
using namespace qep::protocol;

void Write(const fs::path& folder, const std::string& target, const std::vector<std::string>& seeds) {
  fs::create_directories(folder / target);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream out(folder / target / ("seed-" + std::to_string(i)), std::ios::binary);
    out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
  }
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_make_corpus FOLDER\n";
    return 2;
  }
  const fs::path folder = argv[1];
  const std::string id(32, 'a');
  const std::string step = std::string(1, '\x03') + std::string(1, '\x02');
  std::vector<std::string> fast;
  for (Channel channel :
       {Channel::Pointer, Channel::Clicks, Channel::Keys, Channel::ScreenParts, Channel::Cursor}) {
    fast.push_back(step + BuildFastAttach(1234567, id) + BuildFastPost(channel, 1234567, "payload") +
                   BuildFastFetch(channel, 1234567));
    fast.push_back(step + BuildFastAnswer(channel, FetchedItem{"answer", 3}));
  }
  fast.push_back(step + BuildFastAttach(9999999999, std::string(fast::kMaxAttachPayload, 'f')));
  fast.push_back(step + BuildFastPost(Channel::ScreenParts, 0, std::string(4096, 'p')));
  fast.push_back(step + BuildFastHeader(fast::kPostParts, 42) + "\r\n" + Be32(-1));
  Write(folder, "fast_framing", fast);

  Write(folder, "direct_records",
        {BuildDirectPortQuery(), BuildDirectScreenHeight(65535), BuildDirectScreenHeight(-1),
         BuildDirectPayloadRecord(2, std::string(1000, 'p')) + BuildDirectPayloadRecord(4, std::string(16, 'c')),
         BuildDirectPayloadRecord(2, "")});

  const std::string pointer(8, '\x01');
  Write(folder, "relay_requests",
        {Request(false, 2, "/19/1"), Request(false, 2, "/31/47000016/1"), Request(false, 0, "/32/CO/1"),
         Request(false, 1, "/32/CO/1"), Request(true, 0, "/42/1", pointer), Request(true, 1, "/48/1", "part"),
         Request(false, 0, "/44/1"), Request(false, 1, "/49/1"), Request(true, 1, "/61/1", pointer + "shape"),
         Request(false, 3, std::string("4131/1/4711/-1/0/-1/1")), Request(false, 2, "/70/123456/00/1"),
         Request(false, 0, "/66/-1/1"), Request(false, 0, "/35/1"), Request(false, 0, "/38/1920/1080/1"),
         Request(true, 0, "/3/1", "snapshot"), Request(false, 1, "/4/1"), Request(false, 0, "/6/1"),
         Request(false, 0, "/41/1"), Request(false, 2, "/63/1")});

  const std::string text = "Text, der sich gut packen l\xe4sst, " + std::string(500, 'x');
  const auto packed = qep::ZlibCompress({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 9);
  qep::MemoryStream lens;
  qep::WriteLenString("name", lens);
  qep::WriteLenString(std::string(300, 'n'), lens);
  std::vector<std::string> support = {std::string(1, '\0') + std::string(packed.begin(), packed.end()),
                                      std::string(1, '\1') + lens.ToString()};
  for (double date : {-657434.0, -109419.0, 25569.5, 132220.0, 2958465.99, std::nan(""),
                      std::numeric_limits<double>::infinity(), 1e300}) {
    support.push_back(std::string(1, '\2') + Double(date));
  }
  Write(folder, "support_decoders", support);

  // Screen parts made by the encoder: a whole strip, and a difference between two strips.
  qep::StripImage older(64, 16, qep::PixelFormat::Rgb565);
  qep::StripImage newer(64, 16, qep::PixelFormat::Rgb565);
  auto pixels = newer.MutablePixels();
  for (std::size_t i = 0; i < pixels.size(); i += 7) pixels[i] = static_cast<std::uint8_t>(i);
  std::vector<std::string> screen;
  for (bool difference : {false, true}) {
    if (auto part = qep::EncodeScreenPart(2, newer, older, difference)) {
      screen.push_back(std::string(1, '\0') + part->ToString());
    }
  }
  const qep::StripImage palette(40, 8, qep::PixelFormat::Palette8);
  const auto bmp = palette.Bmp();
  screen.push_back(std::string(1, '\2') + std::string(bmp.begin(), bmp.end()));
  const auto bmp16 = older.Bmp();
  screen.push_back(std::string(1, '\3') + std::string(bmp16.begin(), bmp16.end()));
  screen.push_back(std::string(1, '\4') + qep::EncryptToHex("Ok"));
  qep::CustomisationRecord record;
  record.fastPort = "443";
  screen.push_back(std::string(1, '\5') + qep::EncodeCustomisationBlock(record).ToString());
  Write(folder, "screen_and_cipher", screen);

  Write(folder, "clipboard_files",
        {"file:///home/u/a.txt\r\nfile:///home/u/b%20c.pdf\r\n", "copy\nfile:///a\nfile:///b",
         "# comment\nfile://localhost/tmp/x\nhttps://example.org/y\n",
         std::string("file:///etc/passwd\0/r.pdf\n", 26), "cut\nfile:///%C3%BC%00x\n"});
  return 0;
}
