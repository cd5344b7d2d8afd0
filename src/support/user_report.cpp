/*
 * Sends each box to whichever hook is installed: the interceptor first, then the reporter, and
 * otherwise stderr with the first button's answer. Both hooks are function-local statics guarded
 * by one mutex. Every box takes a copy of them under that lock through Hooks() and calls them
 * after releasing it. MessageBoxRecorder installs itself as the interceptor when it is made and
 * puts back the previous one when it goes.
 */
#include "support/user_report.h"

#include <cstdio>
#include <utility>

namespace qep {

namespace {

// One lock for both hooks: a box is rare, and the hooks change only in tests and at start.
std::mutex& HookMutex() {
  // A function-local static is built on first use, so a box shown during static initialisation in
  // another file still finds the mutex.
  static std::mutex mutex;
  return mutex;
}

MessageBoxInterceptor& Interceptor() {
  static MessageBoxInterceptor interceptor;
  return interceptor;
}

UserReporter*& Reporter() {
  static UserReporter* reporter = nullptr;
  return reporter;
}

// Returns copies of both hooks. A Set call made while a box is open changes only the boxes that
// start after it.
std::pair<MessageBoxInterceptor, UserReporter*> Hooks() {
  std::lock_guard lock(HookMutex());
  return {Interceptor(), Reporter()};
}

}  // namespace

UserReporter* SetUserReporter(UserReporter* reporter) {
  std::lock_guard lock(HookMutex());
  return std::exchange(Reporter(), reporter);
}

MessageBoxAnswer FirstButtonAnswer(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::Ok:
    case MessageBoxButtons::OkCancel:
      return MessageBoxAnswer::Ok;
    case MessageBoxButtons::YesNo:
    case MessageBoxButtons::YesNoCancel:
      return MessageBoxAnswer::Yes;
  }
  // Reached only for a value outside the four enumerators, such as an integer cast to
  // MessageBoxButtons.
  return MessageBoxAnswer::Ok;
}

MessageBoxAnswer ShowMessageBox(std::string_view caption, std::string_view text, MessageBoxIcon icon,
                                MessageBoxButtons buttons) {
  const auto [interceptor, reporter] = Hooks();
  // The hooks are called outside the lock: a modal box runs an event loop, and whatever
  // runs in it may report again.
  MessageBoxCall call{std::string(caption), std::string(text), icon, buttons};
  if (interceptor) return interceptor(call);
  if (reporter != nullptr) return reporter->Show(call);
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  // Example: with no hook, caption "Relay" and YesNoCancel, it prints "Relay: " and the text, and
  // answers Yes.
  return FirstButtonAnswer(buttons);
}

// The default for a reporter that cannot keep a box on screen: it writes the box once, and the key
// is not used.
void UserReporter::ShowLasting(const std::string& /*key*/, const MessageBoxCall& call) {
  std::fprintf(stderr, "%s: %s\n", call.caption.c_str(), call.text.c_str());
}

void ShowLastingMessageBox(std::string_view key, std::string_view caption, std::string_view text,
                           MessageBoxIcon icon) {
  const auto [interceptor, reporter] = Hooks();
  MessageBoxCall call{std::string(caption), std::string(text), icon, MessageBoxButtons::Ok};
  // The interceptor's answer is dropped, because a lasting box never waits for a choice.
  if (interceptor) {
    interceptor(call);
  } else if (reporter != nullptr) {
    reporter->ShowLasting(std::string(key), call);
  } else {
    std::fprintf(stderr, "%s: %s\n", call.caption.c_str(), call.text.c_str());
  }
}

void WithdrawMessageBox(std::string_view key) {
  const auto [interceptor, reporter] = Hooks();
  // While an interceptor is installed the reporter never saw the lasting box, so it is not asked
  // to withdraw it.
  if (!interceptor && reporter != nullptr) reporter->Withdraw(std::string(key));
}

MessageBoxInterceptor SetMessageBoxInterceptor(MessageBoxInterceptor interceptor) {
  std::lock_guard lock(HookMutex());
  return std::exchange(Interceptor(), std::move(interceptor));
}

MessageBoxRecorder::MessageBoxRecorder(MessageBoxAnswer answer) : answer_(answer) {
  // The lambda captures this. It reads answer_ under the recorder's mutex, so a SetAnswer from
  // another thread applies to the next box.
  previous_ = SetMessageBoxInterceptor([this](const MessageBoxCall& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    return answer_;
  });
}

// Puts back whatever was installed when this recorder was made. Nested recorders therefore unwind
// properly only when destroyed in reverse order of creation.
MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxInterceptor(std::move(previous_)); }

void MessageBoxRecorder::SetAnswer(MessageBoxAnswer answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

std::vector<MessageBoxCall> MessageBoxRecorder::Calls() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can walk it while other threads still add boxes.
  return calls_;
}

std::size_t MessageBoxRecorder::Count() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

void MessageBoxRecorder::Clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace qep
