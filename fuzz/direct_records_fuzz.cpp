// The records the relay server pushes into a console's direct listener.
#include <cstdlib>

#include "fuzz_input.h"
#include "protocol/direct_push.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qep::fuzz::Reader reader(std::string(reinterpret_cast<const char*>(data), size));
  try {
    for (int i = 0; i < 64; ++i) {
      const auto record = qep::protocol::ReadDirectRecord(reader.Fn(), 1 << 16);
      if (record.payload.size() > (1u << 16)) std::abort();
    }
  } catch (const std::exception&) {
    // The connection ends, as the listener's does.
  }
  return 0;
}
