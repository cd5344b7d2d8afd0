// TFileTransferControl: the main window's side of file transfer. It starts an upload when
// the user presses the file button (the files copied to the clipboard), shows the
// transfer window under the compact panel while it runs and feeds it the upload's
// progress (FileTransferProgress); it starts the download when the communication loop
// sees a file announced, asks the partner for files (code 52), and reports the end of each
// transfer back to the window: the file button, the session's running mark, the
// full-screen mode.
//
// Upload and download have their own running marks and may run at the same time. The
// transfer threads report through queued calls, so no worker ever waits for the UI
// thread; destroying the control stops and joins the threads (no box, no report then).
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/teile_dwld.h"
#include "transfer/teile_upld.h"
#include "transfer/transfer_context.h"
#include "transport/proxy_definition.h"

class QWidget;

namespace qep {

class TFmDatTransVis;
class TFmMain;

// What a transfer needs to know about the session when it starts.
struct TransferSession {
  SessionEndpoint Endpoint;
  bool PartnerSide = false;  // the partner's console marks its uploads "PA" instead of "CO"
};

class TFileTransferControl : public QObject {
  Q_OBJECT

 public:
  // `panel` is the compact panel under which the transfer window is placed.
  TFileTransferControl(QWidget& mainWindow, QWidget* panel, std::function<TransferSession()> session,
                       QObject* parent = nullptr);
  ~TFileTransferControl() override;

  // Binds a control to the main window: the file button ImgDatueb starts the upload,
  // btDatVonRemHostTrans asks the partner for files, the session's loop starts the
  // download and offers this side's files when the partner asks. The window owns it.
  static TFileTransferControl* Attach(TFmMain& window);

  // What the control does to the window around it; every hook may be left empty.
  std::function<void(bool enabled)> SetFileButtonEnabled;  // ImgDatueb
  std::function<bool()> IsBorderless;                      // the borderless full-screen mode
  std::function<void()> SwitchToWindowMode;
  std::function<void()> DownloadEnded;  // the session's running mark

  // Where received files go (default: the download folder or --download-dir) and how a folder is opened
  // (default: the desktop's file manager); tests replace them.
  // When the files are in, a notice says where; it offers to open the folder when
  // CanOpenFolder (default: the desktop has a program for it).
  std::function<std::string()> DesktopFolder;
  std::function<void(const std::string&)> OpenFolder;
  std::function<bool()> CanOpenFolder;
  // The clipboard's files (default: TClDatZwAblage); tests replace it.
  std::function<std::vector<std::string>()> ClipboardFiles;
  TransferTimings Timings;

  // ImgDatueb: sends the files on the clipboard; nothing while an upload runs.
  void StartUpload();
  // The communication loop saw a file announced; nothing while a download runs.
  void StartDownload();
  // btDatVonRemHostTrans: asks the partner's side to send its files (code 52).
  void RequestFilesFromPartner();

  // The target of the upload's progress events (on the UI thread).
  void FileTransferProgress(int kind, int value);

  bool UploadRunning() const { return upload_ != nullptr; }
  bool DownloadRunning() const { return download_ != nullptr; }
  TFmDatTransVis* TransferWindow() const;

 signals:
  void UploadFinished();
  void DownloadFinished();

 private:
  void OnUploadFinished();
  void OnDownloadFinished();
  void FilesReceived(const std::string& folder);
  template <class T>
  void Prepare(T& thread, TransferContext& context, const TransferSession& session);

  QWidget& mainWindow_;
  QPointer<QWidget> panel_;
  std::function<TransferSession()> session_;
  // One context per thread: a second transfer never rewrites what a running one reads.
  TransferContext uploadContext_;
  TransferContext downloadContext_;
  QPointer<TFmDatTransVis> window_;
  std::unique_ptr<TTeileUpld> upload_;
  std::unique_ptr<TTeileDwld> download_;
};

}  // namespace qep
