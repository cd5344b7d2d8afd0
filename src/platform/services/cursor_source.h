// The pointer's cursor on the presenting desktop: its picture (32-bit ARGB, alpha
// premultiplied as the X server hands it out), its hot spot, its position, and a serial
// number that changes whenever the shape changes, so a shape is read and sent once per
// change. One object per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qep {

struct CursorImage {
  int x = 0;  // pointer position on the screen
  int y = 0;
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::uint64_t serial = 0;
  std::vector<std::uint32_t> argb;  // width * height pixels, rows top-down
  // A cursor whose every pixel is fully transparent is not showing.
  bool Visible() const;
};

class CursorSource {
 public:
  virtual ~CursorSource() = default;
  // The current cursor, or nothing when it cannot be read.
  virtual std::optional<CursorImage> Read() = 0;
};

}  // namespace qep
