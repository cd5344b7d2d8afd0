// What arrives enciphered or as pictures: screen parts (enciphered and as recordings
// store them) applied to a strip, strip BMPs, cursor pictures, enciphered texts and
// streams, and the customisation block of a program file.
#include <cstdlib>

#include "crypto/crypt_rijndael.h"
#include "fuzz_input.h"
#include "screen/cursor_picture.h"
#include "screen/screen_part.h"
#include "screen/strip_image.h"
#include "support/customisation_block.h"
#include "support/memory_stream.h"

namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qep::fuzz::Input input(data, size);
  const std::uint8_t what = input.Byte() % 6;
  const std::string bytes = input.Rest();
  try {
    switch (what) {
      case 0:
      case 1: {
        const auto part = what == 0 ? qep::DecodeScreenPart(qep::MemoryStream(bytes))
                                    : qep::DecodeStoredScreenPart(Bytes(bytes));
        if (part) {
          qep::StripImage strip(64, 16, qep::PixelFormat::Rgb565);
          qep::ApplyScreenPart(*part, strip);
        }
        break;
      }
      case 2:
        (void)qep::StripImage::FromBmp(Bytes(bytes));
        break;
      case 3:
        (void)qep::ReadCursorPicture(Bytes(bytes));
        break;
      case 4:
        (void)qep::DecryptFromHex(bytes);
        (void)qep::DecryptStreamCopy(qep::MemoryStream(bytes));
        break;
      case 5:
        (void)qep::DecodeCustomisationBlock(qep::MemoryStream(bytes));
        break;
    }
  } catch (const std::exception&) {
    // Refused with a typed error: what every caller handles.
  }
  return 0;
}
