// ProbeFastChannel: the main window's search for the relay server's fast port, with what
// the window shows while it runs. Up to three attempts of a TCP connection; between them
// the window breathes and a click on the status line (the caller's abort flag) ends the
// search. A success shows the fast-channel symbol; a failed attempt shows the connected
// symbol and the hint that a click aborts, with the warning mark; an aborted search says
// so, waits a moment and takes the warning mark away.
#pragma once

#include <functional>
#include <string>

namespace qep {

struct FastProbeView {
  std::function<void()> ProcessPendingEvents;
  std::function<bool()> Aborted;  // ProbeAborted, set by a click on the status line
  // Hides ImgQepSpeed, ImSymVerb and ImSymVerbUnterbr.
  std::function<void()> HideConnectionSymbols;
  std::function<void()> ShowFastSymbol;       // ImgQepSpeed at (176, 83)
  std::function<void()> ShowConnectedSymbol;  // ImSymVerb
  std::function<void(const std::string& text)> SetStatusText;
  std::function<void(bool show)> ShowStatusWarning;
  std::function<void(int milliseconds)> Wait;
};

struct FastProbeTimings {
  int Attempts = 3;
  int AttemptTimeoutMs = 2000;
  int AbortWaitMs = 1000;
};

// True when the fast port at host:port answered. Missing callbacks are skipped.
bool ProbeFastChannel(const std::string& host, const std::string& port, const FastProbeView& view,
                      const FastProbeTimings& timings = {});

}  // namespace qep
