#include "platform/system_info.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qep {

namespace {

constexpr std::size_t kMaxUserName = 260;

}  // namespace

std::string CurrentUserName() {
  std::string name;
  long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(bufSize > 0 ? std::size_t(bufSize) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    name = found->pw_name;
  } else if (const char* env = std::getenv("USER"); env != nullptr) {
    name = env;
  } else {
    name = std::to_string(geteuid());
  }
  if (name.size() > kMaxUserName) name.resize(kMaxUserName);
  return name;
}

bool HasExport(const std::string& module, const std::string& name) {
  void* handle = dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return false;
  dlerror();
  void* symbol = dlsym(handle, name.c_str());
  const bool found = symbol != nullptr && dlerror() == nullptr;
  dlclose(handle);
  return found;
}

}  // namespace qep
