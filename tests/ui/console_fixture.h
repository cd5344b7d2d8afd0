// Helpers of the console's window tests on top of the test kit (which gives the real
// qepserver, temporary folders and waiting): console processes (a partner joining with
// --join, a second console) that write their boxes and states to an event log, and the
// application whose event loop the kit's waits run. Every test gets its own settings
// folder and process-counter folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "ports.h"
#include "relay_server.h"
#include "temp_folder.h"
#include "ui/message_box.h"
#include "wait.h"

namespace qep::test {

// A qepconsole process on the offscreen platform with its own event log.
class ConsoleProcess {
 public:
  ConsoleProcess(const std::vector<std::string>& arguments, const std::filesystem::path& runtimeDir);
  std::vector<std::string> LogLines() const;
  bool Logged(const std::string& line) const;
  bool Running() { return child_->Running(); }
  int ExitCode() const { return child_->ExitCode(); }
  void Terminate() { child_->Signal(15); }

 private:
  TempFolder folder_{"qep-console"};
  std::filesystem::path log_;
  std::unique_ptr<ChildProcess> child_;
};

// Makes sure a QApplication on the offscreen platform exists, and that WaitUntil runs its
// event loop.
void EnsureApplication();

}  // namespace qep::test
