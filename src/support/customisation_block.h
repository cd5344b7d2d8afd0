// The customisation block that an installation appends to the console's program file:
// relay server addresses and ports, three accent colours, a link, a logo and an optional
// fixed operator list. This module finds the block through the 32-byte trailer at the
// end of the file, unscrambles it and checks its checksum (ReadCustomisationBlock), and
// defines the 66008-byte record at its start and the operator list text behind it, which
// the console reads and the branding tool writes (one definition for both).
//
// Trailer (little-endian): block offset, block length N, checksum (sum of the plain
// block's bytes modulo 2^32), magic 0xA39FE723, 16 reserved bytes. Byte i of the block is
// stored as plain byte XOR ((i + 1 + 62) mod 256).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/errors.h"
#include "support/memory_stream.h"

namespace qep {

// The block is damaged, or its trailer points outside the file. The checksum mismatch
// carries the message "ZORB exe error".
class CustomisationError : public FormatError {
 public:
  using FormatError::FormatError;
};

inline constexpr std::uint32_t kCustomisationMagic = 0xA39FE723u;
inline constexpr std::size_t kCustomisationTrailerSize = 32;
inline constexpr int kCustomisationKey = 62;
inline constexpr std::size_t kCustomisationRecordSize = 66008;
inline constexpr std::size_t kCustomisationLogoSize = 65536;

enum class ScrambleDirection { Scramble, Unscramble };

// Rewrites every byte of the stream in place and returns the sum of the plain bytes (the
// input when scrambling, the output when unscrambling). The position ends at the size.
std::uint32_t ScrambleBlock(MemoryStream& stream, int key, ScrambleDirection direction);

// Fills `block` with the unscrambled block of the program file. Leaves it empty when the
// file ends without a trailer that carries the magic. Raises CustomisationError when the
// file is shorter than a trailer, when the trailer's offset or length points outside the
// part of the file before the trailer, and ("ZORB exe error") when the checksum differs;
// SystemError when the file cannot be read.
void ReadCustomisationBlock(const std::filesystem::path& programFile, MemoryStream& block);

// The 32-byte trailer for a block of `length` bytes at `offset` with the given checksum.
std::string CustomisationTrailer(std::uint32_t offset, std::uint32_t length, std::uint32_t checksum);

// Writes `target` as a copy of `source` with the plain block appended, scrambled, and
// its trailer. A block already appended to `source` (directly before a valid trailer) is
// replaced, not stacked. The copy is renamed into place once complete; `target` must not
// be `source` itself. Raises SystemError when a file cannot be read or written and
// CustomisationError when the source's own trailer is damaged.
void WriteCustomisedProgram(const std::filesystem::path& source, const std::filesystem::path& target,
                            const MemoryStream& plainBlock);

// The contents of the block. Texts are UTF-8 here and code page 1252 in the block.
struct CustomisationRecord {
  std::string primaryServer;      // at most 161 bytes in the block
  std::string alternativeServer;  // at most 80
  std::string httpPort;           // decimal text, at most 5
  std::string fastPort;           // decimal text, at most 6
  std::uint32_t selectedBorderColour = 0;
  std::uint32_t selectedFillColour = 0;
  std::uint32_t panelColour = 0;
  std::string linkCaption;   // at most 100
  std::string linkTarget;    // at most 100
  std::string logo;          // a BMP file image ("BM"), at most 65536 bytes; empty for none
  std::string operatorList;  // lines "name" or "name@code"; empty for none

  bool operator==(const CustomisationRecord&) const = default;
};

// The plain block: the 66008-byte record and the operator list text. Raises
// CustomisationError when a text is longer than its field or the logo is not a bitmap
// file that fits.
MemoryStream EncodeCustomisationBlock(const CustomisationRecord& record);

// Reads the record and the operator list from the plain block (from position 0). Raises
// CustomisationError when the block is shorter than the record, a length byte runs past
// its field, or the logo field holds a bitmap header whose size does not fit the field.
CustomisationRecord DecodeCustomisationBlock(const MemoryStream& block);

}  // namespace qep
