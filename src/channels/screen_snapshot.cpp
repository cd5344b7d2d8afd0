/*
 * Builds and posts the screen snapshot and writes plain BMP files: a captured frame is converted
 * to a 16-bit or palette picture, its BMP bytes are compressed as one zlib stream and enciphered
 * whole, then posted with a one-off HTTP request to the session's snapshot command. Bmp32File
 * separately serialises 32-bit pixels as an uncompressed BMP.
 */
#include "channels/screen_snapshot.h"

#include <zlib.h>

#include "crypto/crypt_rijndael.h"
#include "protocol/commands.h"
#include "protocol/relay_url.h"
#include "screen/strip_image.h"
#include "support/errors.h"
#include "support/zlib_codec.h"
#include "transport/http_komm.h"

namespace qep {

MemoryStream BuildSnapshotPayload(const FrameView& frame, bool trueColor) {
  // A null or non-positive-sized frame raises instead of producing an empty payload.
  if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0) throw SystemError("empty screen picture");
  StripImage picture;
  ConvertXrgb32(frame.pixels, frame.width, frame.height, frame.stride,
                trueColor ? PixelFormat::Rgb565 : PixelFormat::Palette8, picture);
  if (picture.Empty()) throw SystemError("the screen picture could not be built");
  const std::vector<std::uint8_t> packed = ZlibCompress(picture.Bmp(), Z_DEFAULT_COMPRESSION);
  MemoryStream plain(std::span<const std::uint8_t>(packed.data(), packed.size()));
  // Only the enciphered copy is returned; the compressed plain stream ends with the function.
  return std::move(*EncryptStreamCopy(plain));
}

std::string PostScreenSnapshot(const SessionEndpoint& endpoint, const MemoryStream& payload) {
  THTTPKomm http;
  http.SetProxyDefinition(endpoint.ProxyDefinition);
  MemoryStream body(payload.Bytes());
  std::string answer;
  http.Request(
      false, THTTPKomm::kPostStream, answer, &body,
      protocol::RelayUrl(endpoint.Server, endpoint.Port, endpoint.SessionId, protocol::cmd::kPostSnapshot));
  // A transport error takes precedence; otherwise the relay's unknown-command text means it does
  // not know the session, and an empty result means the snapshot was stored.
  if (!http.LastError().empty()) return http.LastError();
  if (answer == protocol::kUnknownCommandText) return "the relay server does not know the session";
  return {};
}

std::string Bmp32File(const std::uint32_t* pixels, int width, int height, std::size_t stride) {
  const std::size_t imageBytes = std::size_t(width) * std::size_t(height) * 4;
  std::string file;
  auto put16 = [&](std::uint16_t v) { file += char(v & 0xFF), file += char(v >> 8); };
  auto put32 = [&](std::uint32_t v) { put16(std::uint16_t(v & 0xFFFF)), put16(std::uint16_t(v >> 16)); };
  file += "BM";
  put32(std::uint32_t(54 + imageBytes));
  put32(0);
  // 54 is the pixel data offset: 14 bytes of file header plus 40 of info header.
  put32(54);
  put32(40);
  put32(std::uint32_t(width));
  put32(std::uint32_t(height));
  put16(1);
  put16(32);
  put32(0);  // no compression
  put32(std::uint32_t(imageBytes));
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  file.reserve(54 + imageBytes);
  // Rows are written last to first, so the file is bottom-up as a positive height requires; stride
  // is counted in bytes, and the top byte of each pixel is cleared.
  for (int y = height - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(pixels) +
                                                             std::size_t(y) * stride);
    for (int x = 0; x < width; ++x) put32(row[x] & 0x00FFFFFFu);
  }
  return file;
}

}  // namespace qep
