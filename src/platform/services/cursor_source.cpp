/*
 * Decides whether a cursor picture has any pixel with nonzero alpha.
 */
#include "platform/services/cursor_source.h"

#include <algorithm>

namespace qep {

bool CursorImage::Visible() const {
  return std::any_of(argb.begin(), argb.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
}

}  // namespace qep
