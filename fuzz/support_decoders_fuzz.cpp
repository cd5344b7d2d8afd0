// Decoders of the support layer: zlib input with a ceiling, length-prefixed texts, file
// dates of received packages.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "support/memory_stream.h"
#include "support/utilities.h"
#include "support/zlib_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qep::fuzz::Input input(data, size);
  // The first byte modulo 3 picks one of three decoders, and the rest of the input goes to that
  // decoder.
  const std::uint8_t what = input.Byte() % 3;
  const std::string bytes = input.Rest();
  switch (what) {
    case 0: {
      try {
        // Inflation is capped at 65536 bytes. Output longer than the cap aborts the run, while a
        // stream that throws counts as correctly refused.
        const auto out =
            qep::ZlibInflate({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 1 << 16);
        if (out.size() > (1u << 16)) std::abort();
      } catch (const std::exception&) {
        // A damaged stream is refused.
      }
      // The limit is half the input, so 100 bytes give a limit of 50. The compressor may return no
      // result, but any result it does return must fit the limit.
      const auto limit = bytes.size() / 2;
      const auto small =
          qep::ZlibCompressAtMost({{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}}, 6, limit);
      if (small && small->size() > limit) std::abort();
      break;
    }
    case 1: {
      qep::MemoryStream stream(bytes);
      try {
        // At most 16 texts are read. A decoded text can never be longer than the whole stream that
        // held it.
        for (int i = 0; i < 16; ++i) {
          const std::string text = qep::ReadLenString(stream);
          if (text.size() > bytes.size()) std::abort();
        }
      } catch (const std::exception&) {
        // A length beyond the stream is refused.
      }
      break;
    }
    case 2: {
      double date = 0;
      // The date needs eight raw bytes (one double); shorter input skips the case.
      if (bytes.size() < sizeof date) break;
      std::memcpy(&date, bytes.data(), sizeof date);
      if (const auto when = qep::LocalDateToUnixTime(date)) {
        // Even for NaN or infinite doubles built from raw bytes, any time returned must keep its
        // nanoseconds within [0, 1e9).
        if (when->nanos < 0 || when->nanos >= 1'000'000'000) std::abort();
      }
      break;
    }
  }
  return 0;
}
