// The file lists of the clipboard: no path may hold a NUL byte, and every path is absolute.
#include <cstdlib>

#include "fuzz_input.h"
#include "platform/services/clipboard_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& paths : {qep::ParseUriList(text), qep::ParseGnomeCopiedFiles(text)}) {
    for (const auto& path : paths) {
      if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) std::abort();
    }
  }
  return 0;
}
