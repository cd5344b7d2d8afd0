#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QThread>
#include <cstdio>
#include <map>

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

// Runs `work` on the UI thread: at once when called there, else queued.
template <typename Work>
void OnUiThread(Work work) {
  if (QThread::currentThread() == QApplication::instance()->thread())
    work();
  else
    QMetaObject::invokeMethod(QApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// The lasting boxes on screen by their keys; touched on the UI thread only.
std::map<std::string, QPointer<QMessageBox>>& LastingBoxes() {
  static std::map<std::string, QPointer<QMessageBox>> boxes;
  return boxes;
}

void CloseLastingBox(const std::string& key) {
  auto found = LastingBoxes().find(key);
  if (found == LastingBoxes().end()) return;
  if (found->second) found->second->close();
  LastingBoxes().erase(found);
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

void QtMessageBoxReporter::ShowLasting(const std::string& key, const MessageBoxCall& call) {
  if (QApplication::instance() == nullptr) {
    UserReporter::ShowLasting(key, call);
    return;
  }
  const QString title = QString::fromStdString(call.caption);
  const QString body = QString::fromStdString(call.text);
  const MessageBoxIcon icon = call.icon;
  OnUiThread([key, title, body, icon] {
    CloseLastingBox(key);
    auto* box = new QMessageBox(ToQtIcon(icon), title, body, QMessageBox::Ok, QApplication::activeWindow());
    box->setObjectName(QString::fromStdString("LastingBox:" + key));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    LastingBoxes()[key] = box;
  });
}

void QtMessageBoxReporter::Withdraw(const std::string& key) {
  if (QApplication::instance() == nullptr) return;
  OnUiThread([key] { CloseLastingBox(key); });
}

void InstallQtMessageBoxReporter() {
  static QtMessageBoxReporter reporter;
  SetUserReporter(&reporter);
}

}  // namespace qep
