/*
 * Replaces FileList with the clipboard's file paths, leaving it unchanged when none are listed.
 */
#include "transfer/cl_dat_zw_ablage.h"

#include "platform/desktop/desktop_shell.h"

namespace qep {

void TClDatZwAblage::ReadClipboardFiles() {
  std::vector<std::string> files = qep::ReadClipboardFiles();
  if (!files.empty()) FileList = std::move(files);
}

}  // namespace qep
