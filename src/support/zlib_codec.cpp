#include "support/zlib_codec.h"

#include <zlib.h>

#include <limits>
#include <string>

#include "support/errors.h"

namespace qep {

namespace {

// zlib counts in uInt; feed larger buffers in slices.
constexpr std::size_t kSlice = 1u << 30;

}  // namespace

std::optional<std::vector<std::uint8_t>> ZlibCompressAtMost(std::initializer_list<ByteSpan> pieces, int level,
                                                            std::size_t maxSize) {
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK)
    throw FormatError("zlib refused compression level " + std::to_string(level));
  std::size_t total = 0;
  for (const ByteSpan& p : pieces) total += p.size();
  // deflateBound is enough for any input, so the buffer only runs out when the result
  // would exceed maxSize: compression then stops at once.
  const std::size_t bound = deflateBound(&zs, uLong(std::min<std::size_t>(total, kSlice))) + 64 + total / 1000;
  const bool limited = maxSize < bound;
  std::vector<std::uint8_t> out(limited ? maxSize + 1 : bound);
  std::size_t produced = 0;
  const ByteSpan* const last = pieces.end() - (pieces.size() > 0 ? 1 : 0);
  int rc = Z_OK;
  for (const ByteSpan* p = pieces.begin(); p <= last && rc != Z_STREAM_END; ++p) {
    const ByteSpan piece = p == pieces.end() ? ByteSpan() : *p;
    std::size_t done = 0;
    for (;;) {
      const std::size_t take = std::min(piece.size() - done, kSlice);
      const bool finish = p == last && done + take == piece.size();
      zs.next_in = const_cast<Bytef*>(piece.data() + done);
      zs.avail_in = uInt(take);
      zs.next_out = out.data() + produced;
      zs.avail_out = uInt(std::min(out.size() - produced, kSlice));
      const std::size_t before = zs.avail_out;
      rc = deflate(&zs, finish ? Z_FINISH : Z_NO_FLUSH);
      produced += before - zs.avail_out;
      done += take - zs.avail_in;
      if (rc == Z_STREAM_ERROR) {
        deflateEnd(&zs);
        throw FormatError("zlib compression failed");
      }
      if (rc == Z_STREAM_END || (!finish && done == piece.size())) break;
      if (produced == out.size()) {
        if (limited) {
          deflateEnd(&zs);
          return std::nullopt;
        }
        out.resize(out.size() * 2);
      }
    }
  }
  deflateEnd(&zs);
  // The buffer holds one byte beyond the limit so that running out of room can be told
  // from finishing exactly at it; a stream that ended in that byte is still too long.
  if (produced > maxSize) return std::nullopt;
  out.resize(produced);
  return out;
}

std::vector<std::uint8_t> ZlibCompress(std::initializer_list<ByteSpan> pieces, int level) {
  return *ZlibCompressAtMost(pieces, level, std::numeric_limits<std::size_t>::max());
}

std::vector<std::uint8_t> ZlibCompress(ByteSpan data, int level) { return ZlibCompress({data}, level); }

std::vector<std::uint8_t> ZlibInflate(ByteSpan data, std::size_t maxSize) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw FormatError("zlib refused to start inflating");
  std::vector<std::uint8_t> out;
  // A first guess from the input size, never above the ceiling; grows by doubling.
  out.resize(std::min<std::size_t>(maxSize, std::max<std::size_t>(data.size() * 4, 4096)));
  std::size_t produced = 0;
  std::size_t consumed = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (produced == out.size()) {
      if (out.size() >= maxSize) {
        inflateEnd(&zs);
        throw FormatError("inflated data exceeds " + std::to_string(maxSize) + " bytes");
      }
      out.resize(std::min(maxSize, out.size() * 2));
    }
    const std::size_t inTake = std::min(data.size() - consumed, kSlice);
    const std::size_t outTake = std::min(out.size() - produced, kSlice);
    zs.next_in = const_cast<Bytef*>(data.data() + consumed);
    zs.avail_in = uInt(inTake);
    zs.next_out = out.data() + produced;
    zs.avail_out = uInt(outTake);
    rc = inflate(&zs, Z_NO_FLUSH);
    consumed += inTake - zs.avail_in;
    produced += outTake - zs.avail_out;
    const bool stalled = rc == Z_BUF_ERROR && zs.avail_in == 0 && consumed == data.size() && zs.avail_out > 0;
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR || stalled ||
        (rc == Z_OK && consumed == data.size() && zs.avail_out > 0)) {
      inflateEnd(&zs);
      throw FormatError(rc == Z_OK || stalled ? "zlib stream ends before its end marker"
                                              : "zlib stream is damaged");
    }
  }
  inflateEnd(&zs);
  if (consumed != data.size()) throw FormatError("bytes follow the end of the zlib stream");
  out.resize(produced);
  return out;
}

}  // namespace qep
