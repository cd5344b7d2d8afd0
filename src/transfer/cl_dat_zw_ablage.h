// TClDatZwAblage: the list of files the user copied in the file manager, read from the
// clipboard (the desktop's file list: "x-special/gnome-copied-files" or "text/uri-list").
// Reading leaves the clipboard as it is; with text, a picture or nothing on the
// clipboard the list stays as it was. Needs the running QGuiApplication and is used on
// its thread; each use creates its own object.
#pragma once

#include <string>
#include <vector>

namespace qep {

class TClDatZwAblage {
 public:
  TClDatZwAblage() = default;

  // Replaces FileList by the full paths of the files on the clipboard, in clipboard
  // order, when the clipboard holds files.
  void ReadClipboardFiles();

  std::vector<std::string> FileList;
};

}  // namespace qep
