// The console's message box: the UserReporter that shows what modules below the user
// interface report (see support/user_report.h) as a modal QMessageBox on the UI thread.
// The program installs it once at start; tests keep intercepting every box through
// SetMessageBoxInterceptor / MessageBoxRecorder, which take precedence over it.
#pragma once

#include "support/user_report.h"

namespace qep {

// Shows the box modally on the UI thread and returns the chosen button. Called on a
// worker thread, the box is posted to the UI thread without waiting and the worker gets
// the first button's answer. Without a running QApplication the box goes to stderr.
// Lasting boxes are shown without a modal loop and are found by their object name
// "LastingBox:" followed by their key.
class QtMessageBoxReporter final : public UserReporter {
 public:
  MessageBoxAnswer Show(const MessageBoxCall& call) override;
  // A box without a modal loop, kept by its key on the UI thread until withdrawn or closed.
  void ShowLasting(const std::string& key, const MessageBoxCall& call) override;
  void Withdraw(const std::string& key) override;
};

// Makes the process-wide Qt reporter the one ShowMessageBox reports to.
void InstallQtMessageBoxReporter();

}  // namespace qep
