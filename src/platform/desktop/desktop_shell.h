// The desktop's services for the console: the files on the clipboard, the desktop folder,
// opening a folder or link with the desktop's default program, and starting another copy
// of the console. They need a running QGuiApplication and are called on the UI thread.
// Paths are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace qep {

// Full paths of the files the user copied, in clipboard order; empty when the clipboard
// holds no files (text, a picture, nothing). The clipboard is left as it is.
std::vector<std::string> ReadClipboardFiles();

// The user's desktop folder (the home folder when the desktop has none).
std::string DesktopFolder();

// Where received files go: the folder set with SetReceivedFilesFolder, else the user's
// download folder (XDG_DOWNLOAD_DIR), else the desktop folder.
std::string ReceivedFilesFolder();
void SetReceivedFilesFolder(const std::string& folder);

// Opens a folder, file or web link with the desktop's default program.
bool OpenWithDesktop(const std::string& pathOrUrl);

// Whether this desktop has a program that opens folders (xdg-open, which the desktop
// services call on X11). Without one, OpenWithDesktop of a folder shows nothing.
bool FolderOpenerAvailable();

// Starts another copy of this program with the given arguments, detached.
bool StartProgramCopy(const std::vector<std::string>& arguments);

// Starts another copy of this program (or of `program` when it is not empty) that belongs
// to this one: when this process ends,
// however it ends, the copy is asked to end (SIGTERM, which closes its window and its
// session). Copies that have ended are reaped by the next call and by
// ReapProgramCopies. Returns the copy's process id, or -1 when it could not be started.
int StartTiedProgramCopy(const std::string& program, const std::vector<std::string>& arguments);
void ReapProgramCopies();

}  // namespace qep
