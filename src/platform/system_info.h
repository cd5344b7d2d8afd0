// What the console asks the operating system about the user and its libraries: the login
// name of the user running it and whether a shared library exports a symbol (the probe
// behind the console's platform generation, see support/utilities.h).
#pragma once

#include <string>

namespace qep {

// The login name of the user running the program (at most 260 bytes).
std::string CurrentUserName();

// True when the shared object `module` (as dlopen names it) exports `name`.
bool HasExport(const std::string& module, const std::string& name);

}  // namespace qep
