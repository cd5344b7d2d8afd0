// The recording file loader and the rebuilding of its pictures: whatever the bytes, the
// loader keeps to the file's size, and every frame either gives an 800 by 600 picture or
// is refused with FormatError.
#include <cstdlib>
#include <sstream>

#include "recording/qep_aufz.h"
#include "support/errors.h"
#include "support/user_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The version message goes nowhere.
  static const bool quiet = [] {
    qep::SetMessageBoxInterceptor([](const qep::MessageBoxCall&) { return qep::MessageBoxAnswer::Ok; });
    return true;
  }();
  (void)quiet;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  qep::TQepAufz store;
  store.LoadFrom(in, size);
  std::unique_ptr<qep::StripImage> shown;
  for (int k = 0; k < int(store.Frames.size()); ++k) {
    try {
      std::unique_ptr<qep::StripImage> next = store.FrameBitmap(k, shown.get());
      if (next && (next->Width() != qep::kRecordingWidth || next->Height() != qep::kRecordingHeight)) std::abort();
      if (next) shown = std::move(next);
    } catch (const qep::FormatError&) {
      // A damaged picture is refused.
    }
  }
  return 0;
}
