// Conversion between the program's UTF-8 texts and code page 1252, the byte form of every
// text on the wire and in stored files. Used only at those boundaries.
#pragma once

#include <string>
#include <string_view>

namespace qep {

// Every byte has a meaning: the five bytes that code page 1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 control characters of the same value, so
// any byte string survives a round trip through UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);

// Characters that code page 1252 cannot hold become '?'; invalid UTF-8 bytes too.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace qep
