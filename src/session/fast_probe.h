// The search for the relay server's fast port at start-up and at the session start: can a
// TCP connection be opened to it within the time-out? The search is abortable: the
// caller's check is asked between short waits (a click on the status line, a closing
// console). The live channels' own
// fast-channel connections are not made here. It blocks its thread: the console calls it
// on a relay worker.
#pragma once

#include <functional>
#include <string>

namespace qep {

// True when a connection to host:port was accepted within `timeoutMs`. `keepGoing` is
// called about every 20 ms; returning false ends the search with false. A port text that
// is not a number 1 to 65535 gives false at once.
bool ProbeFastPort(const std::string& host, const std::string& port, int timeoutMs,
                   const std::function<bool()>& keepGoing = {});

}  // namespace qep
