// What a file transfer needs from the console around it, without knowing any window:
// where received files go and how a folder is opened, where the files to send come from,
// and how the end of a transfer is reported to the main window. The main window fills it
// in once; the transfer threads and TDateiTransfer only call it. Every member may be left
// empty: a transfer then skips that step (tests use exactly that).
//
// The functions are called from the transfer's worker thread; implementations hand the
// work to the UI thread themselves where they touch widgets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/user_report.h"

namespace qep {

// Name of the received-files folder on the user's desktop.
inline constexpr std::string_view kReceivedFilesFolderName = "DAVARIDAZ Empfangene Dateien";

struct TransferContext {
  // The user's desktop folder; empty or unset: the home folder.
  std::function<std::string()> DesktopFolder;
  // Opens a folder in the desktop's file manager.
  std::function<void(const std::string& folder)> OpenFolder;
  // Full paths of the files the user copied (the clipboard's file list).
  std::function<std::vector<std::string>()> ClipboardFiles;
  // The end of an upload or a download, in success or failure.
  std::function<void()> UploadFinished;
  std::function<void()> DownloadFinished;
  // Shows a warning box. A window system draws boxes on its UI thread only, so a console
  // hands it there; unset, the box goes straight to ShowMessageBox (tests record it there).
  std::function<void(const std::string& caption, const std::string& text)> ShowWarning;
};

// The transfer's warning box through the context, or directly when it has no hand-off.
inline void ShowTransferWarning(const TransferContext* context, const std::string& caption,
                                const std::string& text) {
  if (context && context->ShowWarning) {
    context->ShowWarning(caption, text);
  } else {
    ShowMessageBox(caption, text, MessageBoxIcon::Warning);
  }
}

// Bounds of a package and of what unpacking may write.
struct TransferLimits {
  // A package's size travels as a signed 32-bit number.
  std::size_t MaxPackageBytes = 0x7fffffff;
  // Everything one package may unpack to: a small package of well-compressed zeros must
  // not fill the disk.
  std::uint64_t MaxUnpackedBytes = std::uint64_t(64) << 30;
};

// The waits of the transfer threads. Readiness is asked 51 times at 100 ms; the other
// waits poll at the given intervals and give up when the relay server has not moved the
// transfer on for `StallTimeout` (the partner left, the session ended, the line is gone),
// so a transfer always ends with a message instead of spinning for ever.
struct TransferTimings {
  int ReadinessTries = 51;
  std::chrono::milliseconds ReadinessPause{100};
  std::chrono::milliseconds PartPollPause{10};
  std::chrono::milliseconds CompletionPollPause{500};
  std::chrono::milliseconds RetryPause{100};
  std::chrono::milliseconds StallTimeout{120000};
  // The wait for the receiver's confirmation while the relay server answers: the receiver
  // joins and unpacks the whole package first, which may take long for a large one.
  std::chrono::milliseconds CompletionTimeout{1800000};
};

}  // namespace qep
