#include "support/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "support/errors.h"

namespace qep {

namespace {

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenIconv(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw SystemError(std::string("iconv cannot convert from ") + from + " to " + to);
  }
  return IconvHandle(cd);
}

bool IsUndefinedCp1252(unsigned char c) { return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D; }

void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out.push_back(char(code));
  } else {
    out.push_back(char(0xC0 | (code >> 6)));
    out.push_back(char(0x80 | (code & 0x3F)));
  }
}

// Runs iconv over the input; `onInvalid` handles the bytes iconv refuses and returns how
// many input bytes it consumed.
template <typename OnInvalid>
std::string Convert(const char* to, const char* from, std::string_view in, OnInvalid onInvalid) {
  IconvHandle cd = OpenIconv(to, from);
  std::string out;
  out.reserve(in.size() * 2);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buffer[4096];
  while (srcLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t rc = iconv(static_cast<iconv_t>(cd.get()), &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, std::size_t(dst - buffer));
    if (rc == std::size_t(-1) && (errno == EILSEQ || errno == EINVAL)) {
      const std::size_t used = onInvalid(out, std::string_view(src, srcLeft));
      src += used;
      srcLeft -= used;
    } else if (rc == std::size_t(-1) && errno != E2BIG) {
      throw SystemError("iconv failed while converting to " + std::string(to));
    }
  }
  return out;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
  return Convert("UTF-8", "CP1252", bytes, [](std::string& out, std::string_view rest) {
    const auto c = static_cast<unsigned char>(rest.front());
    AppendUtf8(out, IsUndefinedCp1252(c) ? c : 0xFFFD);
    return std::size_t(1);
  });
}

std::string Utf8ToCp1252(std::string_view text) {
  return Convert("CP1252", "UTF-8", text, [](std::string& out, std::string_view rest) {
    // A C1 control character that stands for an undefined byte goes back to that byte.
    const auto c0 = static_cast<unsigned char>(rest[0]);
    if (c0 == 0xC2 && rest.size() >= 2 && IsUndefinedCp1252(static_cast<unsigned char>(rest[1]))) {
      out.push_back(rest[1]);
      return std::size_t(2);
    }
    out.push_back('?');
    // Skip the whole UTF-8 sequence of the character that has no place in 1252.
    std::size_t len = 1;
    if (c0 >= 0xC0 && c0 < 0xE0)
      len = 2;
    else if (c0 >= 0xE0 && c0 < 0xF0)
      len = 3;
    else if (c0 >= 0xF0 && c0 < 0xF8)
      len = 4;
    std::size_t used = 1;
    while (used < len && used < rest.size() && (static_cast<unsigned char>(rest[used]) & 0xC0) == 0x80) ++used;
    return used;
  });
}

}  // namespace qep
