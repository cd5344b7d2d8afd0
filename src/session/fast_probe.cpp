#include "session/fast_probe.h"

#include "support/errors.h"
#include "support/log.h"
#include "transport/relay_commands.h"
#include "transport/tcp_client.h"

namespace qep {

bool ProbeFastPort(const std::string& host, const std::string& port, int timeoutMs,
                   const std::function<bool()>& keepGoing) {
  const std::int64_t number = NumberOr(port, 0);
  if (host.empty() || number < 1 || number > 65535 || timeoutMs <= 0) return false;
  TcpConnection connection({timeoutMs, timeoutMs, timeoutMs});
  try {
    connection.Connect(host, int(number), keepGoing);
    return true;
  } catch (const SystemError& failure) {
    // No fast port is an answer, not a fault: the session takes HTTP.
    LogInfo(logcat::kSession, std::string("fast port search: ") + failure.what());
    return false;
  }
}

}  // namespace qep
