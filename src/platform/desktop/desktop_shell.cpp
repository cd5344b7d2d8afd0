#include "platform/desktop/desktop_shell.h"

#include <mutex>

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

namespace {
std::mutex receivedFolderMutex;
std::string receivedFolder;  // set from the command line; empty: the download folder
}  // namespace

void SetReceivedFilesFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(receivedFolderMutex);
  receivedFolder = folder;
}

std::string ReceivedFilesFolder() {
  {
    std::lock_guard<std::mutex> lock(receivedFolderMutex);
    if (!receivedFolder.empty()) return receivedFolder;
  }
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (!downloads.isEmpty()) return downloads.toStdString();
  return DesktopFolder();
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
