// What the proxy search reads from outside: a configuration script and its answer, proxy
// addresses and no_proxy lists from the environment, URL hosts. A script runs with a tight
// budget; whatever it does, the run must end with an answer or a PacError.
#include <chrono>
#include <cstdlib>

#include "fuzz_input.h"
#include "transport/pac_script.h"
#include "transport/system_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qep::fuzz::Input input(data, size);
  const std::uint8_t what = input.Byte() % 4;
  switch (what) {
    case 0: {
      const std::string answer = input.Rest();
      for (const qep::PacEntry& entry : qep::ParseAutoConfigEntries(answer)) {
        if (entry.Type == qep::PacEntry::Kind::Proxy && (entry.Host.empty() || entry.Port.empty())) std::abort();
      }
      qep::ParseAutoConfigAnswer(answer);
      break;
    }
    case 1: {
      const std::string list = input.Piece();
      const std::string host = input.Rest();
      qep::NoProxyMatches(list, host);
      qep::UrlHost(host);
      break;
    }
    case 2: {
      const auto address = qep::ParseProxyAddress(input.Rest());
      if (address && (address->Host.empty() || address->Port.empty())) std::abort();
      break;
    }
    default: {
      qep::PacLimits limits;
      limits.Time = std::chrono::milliseconds(100);
      limits.MemoryBytes = 4u << 20;
      const std::string host = input.Piece();
      try {
        const std::string answer =
            qep::EvaluateAutoConfigScript(input.Rest(), "http://" + host + "/", host, limits);
        if (answer.size() > limits.AnswerBytes) std::abort();
      } catch (const qep::PacError&) {
        // A broken or hostile script is refused.
      }
      break;
    }
  }
  return 0;
}
