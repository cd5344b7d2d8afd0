// The strip difference: whether a strip changed, and the byte-run difference between two
// versions of a strip's BMP file. A difference is a sequence of records (offset, length,
// bytes) that turn the older file into the newer one. A run of differing bytes swallows
// equal bytes while it is at most MinRun bytes long, so small gaps do not cost a record
// header each; a run still open at the end of the data is closed untrimmed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "screen/strip_image.h"
#include "support/memory_stream.h"

namespace qep {

// True when the newer strip differs from the older by more than one pixel's worth of
// bytes. Strips of different size or format always count as changed.
bool StripChangedTest(const StripImage& older, const StripImage& newer);

class TDiff {
 public:
  // Records of the difference between OldData and NewData (equal length) into DiffData,
  // positioned at 0. Raises std::invalid_argument when the lengths differ.
  void Encode();
  // OldData with the records of DiffData (from its position) applied into NewData,
  // positioned at 0. Raises FormatError, leaving NewData untouched, when a record is
  // cut short, has a negative or zero length or a negative offset, or would write past
  // the end of the base: the difference came from the network and is not trusted.
  void Apply();

  MemoryStream DiffData;
  MemoryStream NewData;
  MemoryStream OldData;
  std::uint8_t FieldWidth = 4;
  std::uint8_t MinRun = 8;
};

// The run encoding on plain byte ranges, for callers that hold the data elsewhere.
// Record offsets are shifted by `offsetBase`.
void EncodeDiff(std::span<const std::uint8_t> older, std::span<const std::uint8_t> newer, int minRun,
                std::size_t offsetBase, MemoryStream& out);
// Checks every record against a base of `baseSize` bytes; raises FormatError on the first
// bad one. Nothing is written.
void ValidateDiff(std::span<const std::uint8_t> diff, std::size_t baseSize);
// Writes the records into `target` (the base, modified in place). Validate first.
void ApplyValidatedDiff(std::span<const std::uint8_t> diff, std::span<std::uint8_t> target);

// The difference records between the BMP files of two strips, in a new stream.
std::unique_ptr<MemoryStream> DiffStrips(const StripImage& older, const StripImage& newer);

}  // namespace qep
