#include "temp_folder.h"

#include <stdlib.h>

#include <iostream>
#include <stdexcept>

namespace qep::test {

TempFolder::TempFolder(const std::string& prefix) {
  // mkdtemp picks a name nobody holds, so parallel test programs never share a folder.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder " + pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  namespace fs = std::filesystem;
  std::error_code error;
  // A test may have taken away the owner's rights to provoke an error; give them back, or
  // remove_all could not enter or delete what lies below.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code ignored;  // a file that vanished meanwhile needs no rights
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, error);
  if (error) std::cerr << "testkit: could not remove " << path_ << ": " << error.message() << "\n";
}

}  // namespace qep::test
