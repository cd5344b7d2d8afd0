#include "platform/desktop/desktop_shell.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "platform/services/clipboard_files.h"

namespace qep {

std::vector<std::string> ReadClipboardFiles() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (data == nullptr) return {};
  // The file managers' own list first: it is what a copy in the file manager offers.
  if (data->hasFormat("x-special/gnome-copied-files")) {
    const QByteArray bytes = data->data("x-special/gnome-copied-files");
    auto paths = ParseGnomeCopiedFiles(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!paths.empty()) return paths;
  }
  if (data->hasFormat("text/uri-list")) {
    const QByteArray bytes = data->data("text/uri-list");
    return ParseUriList(std::string_view(bytes.constData(), std::size_t(bytes.size())));
  }
  return {};
}

std::string DesktopFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  return folder.toStdString();
}

bool OpenWithDesktop(const std::string& pathOrUrl) {
  const QString text = QString::fromStdString(pathOrUrl);
  const QUrl url = text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl(text);
  return QDesktopServices::openUrl(url);
}

bool FolderOpenerAvailable() { return !QStandardPaths::findExecutable("xdg-open").isEmpty(); }

bool StartProgramCopy(const std::vector<std::string>& arguments) {
  QStringList args;
  for (const std::string& a : arguments) args << QString::fromStdString(a);
  return QProcess::startDetached(QCoreApplication::applicationFilePath(), args);
}

}  // namespace qep
