// What the transfer tests share: a private temporary folder, a message-box recorder, the
// translation store with the console's message tables (German current), and small file
// helpers.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "config/language.h"
#include "support/user_report.h"
#include "temp_folder.h"

namespace qep::test {

// Reads in binary, so bytes come back unchanged, CR LF pairs included.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the modification time as seconds with a nanosecond fraction, so times can be compared to
// within milliseconds; -1 when stat fails.
inline double ModifiedSeconds(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
}

// Sets access and modification time to the same value; a failure is ignored.
inline void SetModified(const std::filesystem::path& path, long seconds, long nanos) {
  timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class TransferTest : public ::testing::Test {
 protected:
  // Every test gets a fresh language store switched to German, so box texts compare against German
  // strings; the destructor frees it.
  TransferTest() {
    TLanguage& store = CreateLanguageStore();
    FillLanguageStore(store);
    store.SetLanguage("DE");
  }
  ~TransferTest() override { FreeLanguageStore(); }

  const std::filesystem::path& Folder() const { return folder_.Path(); }
  std::filesystem::path WriteFile(const std::string& name, const std::string& content) {
    const std::filesystem::path path = folder_.Path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Each test writes into its own temporary folder.
  TempFolder folder_{"qep-transfer"};
  MessageBoxRecorder boxes_;
};

}  // namespace qep::test
