#include "support/user_report.h"

#include <cstdio>
#include <utility>

namespace qep {

namespace {

// One lock for both hooks: a box is rare, and the hooks change only in tests and at start.
std::mutex& HookMutex() {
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
  return MessageBoxAnswer::Ok;
}

MessageBoxAnswer ShowMessageBox(std::string_view caption, std::string_view text, MessageBoxIcon icon,
                                MessageBoxButtons buttons) {
  MessageBoxInterceptor interceptor;
  UserReporter* reporter = nullptr;
  {
    std::lock_guard lock(HookMutex());
    interceptor = Interceptor();
    reporter = Reporter();
  }
  // The hooks are called outside the lock: a modal box runs an event loop, and whatever
  // runs in it may report again.
  MessageBoxCall call{std::string(caption), std::string(text), icon, buttons};
  if (interceptor) return interceptor(call);
  if (reporter != nullptr) return reporter->Show(call);
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  return FirstButtonAnswer(buttons);
}

MessageBoxInterceptor SetMessageBoxInterceptor(MessageBoxInterceptor interceptor) {
  std::lock_guard lock(HookMutex());
  return std::exchange(Interceptor(), std::move(interceptor));
}

MessageBoxRecorder::MessageBoxRecorder(MessageBoxAnswer answer) : answer_(answer) {
  previous_ = SetMessageBoxInterceptor([this](const MessageBoxCall& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    return answer_;
  });
}

MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxInterceptor(std::move(previous_)); }

void MessageBoxRecorder::SetAnswer(MessageBoxAnswer answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

std::vector<MessageBoxCall> MessageBoxRecorder::Calls() const {
  std::lock_guard lock(mutex_);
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
