/*
 * Runs up to Attempts probes of the fast port one after another, each on a worker via OnWorker
 * while the UI thread awaits it, and reports each step through the optional view callbacks. The
 * shared abort flag is polled before and after every attempt and inside the worker's keep-going
 * check, so a click or a transport stop ends the search.
 */
#include "session/fast_channel_probe.h"

#include "config/language.h"
#include "session/fast_probe.h"
#include "transport/http_komm.h"

namespace qep {

namespace {

template <typename F, typename... A>
void Call(const F& f, A&&... args) {
  // Skips callbacks the caller left empty.
  if (f) f(std::forward<A>(args)...);
}

}  // namespace

UiTask<bool> ProbeFastChannel(std::string host, std::string port, FastProbeView view, FastProbeTimings timings) {
  // Without a caller's flag a local one is made that nothing sets, so only a transport stop can
  // end an attempt early.
  const std::shared_ptr<std::atomic<bool>> abort =
      view.AbortRequest ? view.AbortRequest : std::make_shared<std::atomic<bool>>(false);
  const auto aborted = [abort] { return abort->load(); };
  bool stopped = false;
  for (int attempt = 0; attempt < timings.Attempts; ++attempt) {
    if (aborted()) {
      stopped = true;
      break;
    }
    Call(view.HideConnectionSymbols);
    const int timeoutMs = timings.AttemptTimeoutMs;
    auto attemptOnWorker = [host, port, timeoutMs, abort] {
      return ProbeFastPort(host, port, timeoutMs, [abort] { return !abort->load() && !TransportStopRequested(); });
    };
    const bool answered = co_await OnWorker(std::move(attemptOnWorker));
    if (answered) {
      Call(view.ShowFastSymbol);
      co_return true;
    }
    Call(view.ShowConnectedSymbol);
    if (aborted()) {
      stopped = true;
      break;
    }
    Call(view.SetStatusText, LookupText("ConStat101"));
    Call(view.ShowStatusWarning, true);
  }
  if (stopped) {
    Call(view.SetStatusText, LookupText("ConStat102"));
    co_await Delay(timings.AbortWaitMs);
  }
  Call(view.ShowStatusWarning, false);
  co_return false;
}

}  // namespace qep
