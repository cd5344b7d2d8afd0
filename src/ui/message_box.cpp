#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QString>
#include <cstdio>
#include <utility>

namespace qep {

namespace {

std::mutex& InterceptorMutex() {
  static std::mutex mutex;
  return mutex;
}

MessageBoxInterceptor& Interceptor() {
  static MessageBoxInterceptor interceptor;
  return interceptor;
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

QMessageBox::Icon ToQtIcon(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::None:
      return QMessageBox::NoIcon;
    case MessageBoxIcon::Information:
      return QMessageBox::Information;
    case MessageBoxIcon::Warning:
      return QMessageBox::Warning;
    case MessageBoxIcon::Critical:
      return QMessageBox::Critical;
    case MessageBoxIcon::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::Ok:
      return QMessageBox::Ok;
    case MessageBoxButtons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageBoxButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MessageBoxButtons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

MessageBoxAnswer FromQtButton(int button, MessageBoxButtons buttons) {
  switch (button) {
    case QMessageBox::Ok:
      return MessageBoxAnswer::Ok;
    case QMessageBox::Yes:
      return MessageBoxAnswer::Yes;
    case QMessageBox::No:
      return MessageBoxAnswer::No;
    case QMessageBox::Cancel:
      return MessageBoxAnswer::Cancel;
    default:
      // Closed by Escape or the title bar: the cancelling answer of the button set.
      return buttons == MessageBoxButtons::Ok      ? MessageBoxAnswer::Ok
             : buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::No
                                                   : MessageBoxAnswer::Cancel;
  }
}

}  // namespace

MessageBoxAnswer ShowMessageBox(std::string_view caption, std::string_view text, MessageBoxIcon icon,
                                MessageBoxButtons buttons) {
  MessageBoxInterceptor interceptor;
  {
    std::lock_guard lock(InterceptorMutex());
    interceptor = Interceptor();
  }
  if (interceptor) {
    return interceptor(MessageBoxCall{std::string(caption), std::string(text), icon, buttons});
  }
  if (QApplication::instance() == nullptr) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    return FirstButtonAnswer(buttons);
  }
  const QString title = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
  const QString body = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (QThread::currentThread() != QApplication::instance()->thread()) {
    // Widgets exist only on the UI thread. A worker's box is shown there without waiting
    // for it (a worker that waited could hold up the UI thread joining it at the end), and
    // the worker goes on as if the first button had been chosen.
    QMetaObject::invokeMethod(
        QApplication::instance(),
        [title, body, icon, buttons] {
          QMessageBox box(ToQtIcon(icon), title, body, ToQtButtons(buttons), QApplication::activeWindow());
          box.exec();
        },
        Qt::QueuedConnection);
    return FirstButtonAnswer(buttons);
  }
  QMessageBox box(ToQtIcon(icon), title, body, ToQtButtons(buttons), QApplication::activeWindow());
  return FromQtButton(box.exec(), buttons);
}

MessageBoxInterceptor SetMessageBoxInterceptor(MessageBoxInterceptor interceptor) {
  std::lock_guard lock(InterceptorMutex());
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
