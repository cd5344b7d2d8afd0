// The one message box of the console. Every module that tells the user something in a
// box calls ShowMessageBox; it shows a modal QMessageBox on the UI thread. Tests install
// an interceptor instead: the call is handed to it (caption, text, icon, buttons) and its
// answer is returned, so no test ever waits for a click.
//
// This header is free of Qt so that modules below the user interface (the relay transport)
// can report through it without pulling in widgets.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qep {

enum class MessageBoxIcon { None, Information, Warning, Critical, Question };
enum class MessageBoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageBoxAnswer { Ok, Cancel, Yes, No };

struct MessageBoxCall {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
  MessageBoxIcon icon = MessageBoxIcon::None;
  MessageBoxButtons buttons = MessageBoxButtons::Ok;
};

using MessageBoxInterceptor = std::function<MessageBoxAnswer(const MessageBoxCall&)>;

// Shows the box modally and returns the button the user chose. With an interceptor
// installed, returns the interceptor's answer instead. Without an interceptor and without
// a running QApplication (a tool or test without a UI) the box is written to stderr and
// the first button's answer is returned.
MessageBoxAnswer ShowMessageBox(std::string_view caption, std::string_view text,
                                MessageBoxIcon icon = MessageBoxIcon::Warning,
                                MessageBoxButtons buttons = MessageBoxButtons::Ok);

// Installs (or, with an empty function, removes) the process-wide interceptor and returns
// the one it replaces.
MessageBoxInterceptor SetMessageBoxInterceptor(MessageBoxInterceptor interceptor);

// Records every box while it lives and answers each with a chosen answer; restores the
// previous interceptor when it goes. Thread-safe: a box raised on a worker thread is shown
// on the UI thread without waiting, and the worker gets the first button as the answer.
class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(MessageBoxAnswer answer = MessageBoxAnswer::Ok);
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  void SetAnswer(MessageBoxAnswer answer);
  std::vector<MessageBoxCall> Calls() const;
  std::size_t Count() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  MessageBoxAnswer answer_;
  std::vector<MessageBoxCall> calls_;
  MessageBoxInterceptor previous_;
};

}  // namespace qep
