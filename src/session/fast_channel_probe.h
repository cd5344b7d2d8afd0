// ProbeFastChannel: the main window's search for the relay server's fast port, with what
// the window shows while it runs. Up to three attempts of a TCP connection, each on a
// relay worker while the window stays responsive; a click on the status line (the
// caller's abort request) ends the search, also in the middle of an attempt. A success
// shows the fast-channel symbol; a failed attempt shows the connected symbol and the hint
// that a click aborts, with the warning mark; an aborted search says so, waits a moment
// and takes the warning mark away.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "session/ui_task.h"

namespace qep {

struct FastProbeView {
  // Set by a click on the status line (ProbeAborted); read on the worker as well.
  std::shared_ptr<std::atomic<bool>> AbortRequest;
  // Hides ImgQepSpeed, ImSymVerb and ImSymVerbUnterbr.
  std::function<void()> HideConnectionSymbols;
  std::function<void()> ShowFastSymbol;       // ImgQepSpeed at (176, 83)
  std::function<void()> ShowConnectedSymbol;  // ImSymVerb
  std::function<void(const std::string& text)> SetStatusText;
  std::function<void(bool show)> ShowStatusWarning;
};

struct FastProbeTimings {
  int Attempts = 3;
  int AttemptTimeoutMs = 2000;
  int AbortWaitMs = 1000;
};

// True when the fast port at host:port answered. Missing callbacks are skipped. The view's
// callbacks run on the UI thread; they must stay valid while the sequence runs (its owner's
// TaskScope ends it with them).
UiTask<bool> ProbeFastChannel(std::string host, std::string port, FastProbeView view,
                              FastProbeTimings timings = {});

}  // namespace qep
