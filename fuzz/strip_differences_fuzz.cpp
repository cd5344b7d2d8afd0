// Strip differences: records from the network applied to a base must either fit it or be
// refused with the result left alone; a difference the encoder makes between two
// versions must turn the older into the newer.
#include <cstdlib>

#include "fuzz_input.h"
#include "screen/diff.h"
#include "support/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qep::fuzz::Input input(data, size);
  const std::uint8_t what = input.Byte();
  qep::TDiff diff;
  if (what % 2 == 0) {
    const std::string base = input.Piece16();
    diff.OldData.Write(base.data(), base.size());
    const std::string records = input.Rest();
    diff.DiffData.Write(records.data(), records.size());
    diff.DiffData.Rewind();
    diff.NewData.Write("untouched", 9);
    try {
      diff.Apply();
      if (diff.NewData.Size() != base.size()) std::abort();
    } catch (const qep::FormatError&) {
      if (diff.NewData.ToString() != "untouched") std::abort();
    }
  } else {
    diff.MinRun = static_cast<std::uint8_t>(what >> 1);
    const std::string both = input.Rest();
    const std::string older = both.substr(0, both.size() / 2);
    const std::string newer = both.substr(both.size() / 2, older.size());
    diff.OldData.Write(older.data(), older.size());
    diff.NewData.Write(newer.data(), newer.size());
    diff.Encode();
    diff.NewData.Clear();
    diff.Apply();
    if (diff.NewData.ToString() != newer) std::abort();
  }
  return 0;
}
