// A fresh folder under the system's temporary folder for one test, removed with all it
// holds when the object goes, even files a test made unreadable on purpose.
#pragma once

#include <filesystem>
#include <string>

namespace qep::test {

class TempFolder {
 public:
  // Raises std::runtime_error when no folder could be made.
  explicit TempFolder(const std::string& prefix = "qep-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace qep::test
