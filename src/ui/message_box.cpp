#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <cstdio>

namespace qep {

namespace {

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

MessageBoxAnswer QtMessageBoxReporter::Show(const MessageBoxCall& call) {
  const MessageBoxIcon icon = call.icon;
  const MessageBoxButtons buttons = call.buttons;
  if (QApplication::instance() == nullptr) {
    std::fprintf(stderr, "%s: %s\n", call.caption.c_str(), call.text.c_str());
    return FirstButtonAnswer(buttons);
  }
  const QString title = QString::fromStdString(call.caption);
  const QString body = QString::fromStdString(call.text);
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

void InstallQtMessageBoxReporter() {
  static QtMessageBoxReporter reporter;
  SetUserReporter(&reporter);
}

}  // namespace qep
