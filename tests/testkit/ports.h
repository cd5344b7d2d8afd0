// Loopback ports for tests: one that is free now, and waiting until something listens.
#pragma once

#include <chrono>

namespace qep::test {

// A port nobody listens on: the system hands one out and it is released at once, so a
// test can give it to a listener it starts or use it as an address that never answers.
// It is free on every address, loopback included.
unsigned short FreePort();

// Waits until something accepts connections on the loopback port.
bool WaitForPort(unsigned short port, std::chrono::milliseconds timeout);

}  // namespace qep::test
