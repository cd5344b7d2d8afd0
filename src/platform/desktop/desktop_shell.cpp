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

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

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

namespace {
std::vector<pid_t>& TiedCopies() {
  static std::vector<pid_t> copies;  // UI thread only
  return copies;
}
}  // namespace

void ReapProgramCopies() {
  std::erase_if(TiedCopies(), [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

int StartTiedProgramCopy(const std::string& copyOf, const std::vector<std::string>& arguments) {
  ReapProgramCopies();
  // Everything the child needs is made before the fork: after it only async-signal-safe
  // calls are allowed in a process with threads.
  const std::string program = copyOf.empty() ? QCoreApplication::applicationFilePath().toStdString() : copyOf;
  std::vector<std::string> texts;
  texts.reserve(arguments.size() + 1);
  texts.push_back(program);
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The death signal follows the thread that forked, the UI thread: it lives as long
    // as the process. A parent that died before this line is caught by the check after.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  TiedCopies().push_back(pid);
  return static_cast<int>(pid);
}

}  // namespace qep
