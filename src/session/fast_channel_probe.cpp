#include "session/fast_channel_probe.h"

#include "config/language.h"
#include "session/fast_probe.h"

namespace qep {

namespace {

template <typename F, typename... A>
void Call(const F& f, A&&... args) {
  if (f) f(std::forward<A>(args)...);
}

}  // namespace

bool ProbeFastChannel(const std::string& host, const std::string& port, const FastProbeView& view,
                      const FastProbeTimings& timings) {
  auto aborted = [&] { return view.Aborted && view.Aborted(); };
  bool stopped = false;
  for (int attempt = 0; attempt < timings.Attempts; ++attempt) {
    Call(view.ProcessPendingEvents);
    if (aborted()) {
      stopped = true;
      break;
    }
    Call(view.HideConnectionSymbols);
    const bool answered = ProbeFastPort(host, port, timings.AttemptTimeoutMs, [&] {
      Call(view.ProcessPendingEvents);
      return !aborted();
    });
    if (answered) {
      Call(view.ShowFastSymbol);
      return true;
    }
    Call(view.ShowConnectedSymbol);
    Call(view.ProcessPendingEvents);
    if (aborted()) {
      stopped = true;
      break;
    }
    Call(view.SetStatusText, LookupText("ConStat101"));
    Call(view.ShowStatusWarning, true);
  }
  if (stopped) {
    Call(view.SetStatusText, LookupText("ConStat102"));
    Call(view.Wait, timings.AbortWaitMs);
  }
  Call(view.ShowStatusWarning, false);
  return false;
}

}  // namespace qep
