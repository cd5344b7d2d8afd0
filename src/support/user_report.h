// How modules below the user interface tell the user something in a box. They call
// ShowMessageBox; the call goes to the process-wide UserReporter that the user interface
// installs at start (a modal Qt message box on the UI thread). Tests install an
// interceptor instead, which takes precedence over the reporter: the call is handed to it
// (caption, text, icon, buttons) and its answer is returned, so no test ever waits for a
// click. With neither installed (a tool, a test without a window) the box is written to
// stderr and the first button's answer is returned.
//
// This header and its implementation are free of Qt, so the relay transport, the file
// transfer and the session control report without knowing about widgets.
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

// What the user interface implements. Show may be called on any thread; a reporter that
// cannot ask the user from the calling thread returns FirstButtonAnswer(call.buttons).
class UserReporter {
 public:
  virtual ~UserReporter() = default;
  virtual MessageBoxAnswer Show(const MessageBoxCall& call) = 0;
  // A box that stays without holding its caller (ShowLastingMessageBox); a reporter that
  // cannot keep one on screen writes it out once.
  virtual void ShowLasting(const std::string& key, const MessageBoxCall& call);
  virtual void Withdraw(const std::string& /*key*/) {}
};

// Installs (or, with nullptr, removes) the process-wide reporter and returns the one it
// replaces. The reporter must outlive every call made while it is installed.
UserReporter* SetUserReporter(UserReporter* reporter);

// The answer of the first button of a set: what a box that cannot be asked answers.
MessageBoxAnswer FirstButtonAnswer(MessageBoxButtons buttons);

// Shows the box and returns the button the user chose (see the top of this file for who
// answers).
MessageBoxAnswer ShowMessageBox(std::string_view caption, std::string_view text,
                                MessageBoxIcon icon = MessageBoxIcon::Warning,
                                MessageBoxButtons buttons = MessageBoxButtons::Ok);

// A box that tells about a condition while it lasts (the connection is interrupted, say):
// it is shown without waiting for the user and goes when the user closes it or when
// WithdrawMessageBox is called with its key; a second box with the same key replaces the
// first. An interceptor gets it like any other box (its answer is not used).
void ShowLastingMessageBox(std::string_view key, std::string_view caption, std::string_view text,
                           MessageBoxIcon icon = MessageBoxIcon::Warning);
void WithdrawMessageBox(std::string_view key);

using MessageBoxInterceptor = std::function<MessageBoxAnswer(const MessageBoxCall&)>;

// Installs (or, with an empty function, removes) the process-wide interceptor and returns
// the one it replaces.
MessageBoxInterceptor SetMessageBoxInterceptor(MessageBoxInterceptor interceptor);

// Records every box while it lives and answers each with a chosen answer; restores the
// previous interceptor when it goes. Thread-safe.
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
