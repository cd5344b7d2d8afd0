// The Qt side of the test kit: tests of windows and session control reach their
// conditions through queued signals and timers, so their waits must run the event loop.
#pragma once

namespace qep::test {

// From now on WaitUntil on this thread (the one that owns the application) runs the Qt
// event loop between two looks at its condition instead of sleeping.
void RunEventLoopWhileWaiting();

}  // namespace qep::test
