// qepconsole --diagnose: the start-up's connection search without a window. It prints, one
// line each, what it tried and what it found: the relay server it asks, the fast port, the
// stored proxy settings, the system's proxy and where it came from, the connection test
// (through which proxy, with which authentication scheme) and whether the direct listener
// can be opened. Warnings that the console would show in a box are printed as lines too,
// in the language of the user's locale.
// Like the start-up it may store a proxy it detected. The result is 0 when the relay server
// answered the connection test, 1 otherwise.
#pragma once

#include <ostream>
#include <string>

namespace qep {

struct DiagnoseTarget {
  std::string Server;
  std::string Port;
  std::string FastPort;
};

int RunDiagnosis(const DiagnoseTarget& target, std::ostream& out);

}  // namespace qep
