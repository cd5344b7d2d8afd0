/*
 * Connects the main window's file button, its "from host" button and the session loop to upload
 * and download worker threads, and shows a progress window during uploads. Attach creates the
 * control and fills its hook members with calls into the window and the session. StartUpload and
 * StartDownload build a thread, give it a per-direction TransferContext through Prepare, and start
 * it. Each worker reports back only through queued calls into this object, guarded by QPointer.
 * OnUploadFinished and OnDownloadFinished join and drop the thread, re-enable the file button and
 * emit the matching signal.
 */
#include "ui/file_transfer_control.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include "config/language.h"
#include "platform/desktop/desktop_shell.h"
#include "session/ui_task.h"
#include "support/log.h"
#include "transfer/cl_dat_zw_ablage.h"
#include "transport/relay_commands.h"
#include "ui/fm_dat_trans_vis.h"
#include "ui/fm_main.h"
#include "ui/message_box.h"

namespace qep {

namespace {

// Turns a left click on a picture into a call.
class ClickFilter : public QObject {
 public:
  // The filter is a child of `parent`, so it is deleted together with the control it calls into.
  ClickFilter(QObject* parent, std::function<void()> onClick) : QObject(parent), onClick_(std::move(onClick)) {}

 protected:
  // Returning false lets the widget still receive every event, so the filter only watches.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* widget = qobject_cast<QWidget*>(watched);
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A click counts only on a left-button release inside an enabled widget, so pressing and
      // then dragging off the picture starts nothing.
      if (widget && widget->isEnabled() && mouse->button() == Qt::LeftButton &&
          widget->rect().contains(mouse->position().toPoint())) {
        onClick_();
      }
    }
    return false;
  }

 private:
  std::function<void()> onClick_;
};

}  // namespace

// The lambdas capture `session` and `window` by reference, so they rely on both outliving the
// control, which has the window as its Qt parent.
TFileTransferControl* TFileTransferControl::Attach(TFmMain& window) {
  TSessionControl& session = window.Session();
  auto* control = new TFileTransferControl(
      window, window.Parts().CompactPanel,
      [&session] {
        TransferSession s;
        s.Endpoint = session.Relay();
        s.PartnerSide = session.IsPartnerSide();
        return s;
      },
      &window);
  // Held as a QPointer so the enable hook below does nothing once the button has been destroyed.
  QPointer<QWidget> fileButton = window.Parts().FileButton;
  if (fileButton) fileButton->installEventFilter(new ClickFilter(control, [control] { control->StartUpload(); }));
  if (QAbstractButton* fromHost = window.Parts().FromHostButton) {
    connect(fromHost, &QAbstractButton::clicked, control, &TFileTransferControl::RequestFilesFromPartner);
  }
  control->SetFileButtonEnabled = [fileButton](bool enabled) {
    if (fileButton) fileButton->setEnabled(enabled);
  };
  // Counts as borderless only when the window is frameless, the session is live and this side is
  // not presenting.
  control->IsBorderless = [&window, &session] {
    return (window.windowFlags() & Qt::FramelessWindowHint) && session.SessionState() == kSessionLive &&
           !session.Presenting();
  };
  control->SwitchToWindowMode = [&window] { window.SetWindowedMode(); };
  control->DownloadEnded = [&session] { session.FileDownloadFinished(); };
  // The session loop gets two calls, in this order: the first starts a download, the second an
  // upload.
  session.SetFileTransferHooks({[control] { control->StartDownload(); }, [control] { control->StartUpload(); }});
  return control;
}

TFileTransferControl::TFileTransferControl(QWidget& mainWindow, QWidget* panel,
                                           std::function<TransferSession()> session, QObject* parent)
    : QObject(parent), mainWindow_(mainWindow), panel_(panel), session_(std::move(session)) {
  // These defaults use the desktop and the real clipboard; tests may overwrite the members after
  // construction.
  DesktopFolder = [] { return qep::ReceivedFilesFolder(); };
  OpenFolder = [](const std::string& folder) { OpenWithDesktop(folder); };
  CanOpenFolder = [] { return FolderOpenerAvailable(); };
  ClipboardFiles = [] {
    TClDatZwAblage clipboard;
    clipboard.ReadClipboardFiles();
    return clipboard.FileList;
  };
}

TFileTransferControl::~TFileTransferControl() {
  // The threads report through queued calls to this object; stopping them first means no
  // report is left to arrive at a control that is gone.
  upload_.reset();
  download_.reset();
  // The transfer window's parent is the main window, so it is deleted here explicitly instead of
  // when the main window goes.
  if (window_) delete window_.data();
}

// Upload and download threads are different types that share the members Endpoint, Context and
// Timings. Each callback set here reposts itself as a queued call onto this object's thread and
// checks `self`, so a report that arrives after the control is gone is dropped.
template <class T>
void TFileTransferControl::Prepare(T& thread, TransferContext& context, const TransferSession& session) {
  // Read on the UI thread now: the worker never has to ask the UI thread for anything.
  const std::string desktop = DesktopFolder ? DesktopFolder() : std::string();
  context.DesktopFolder = [desktop] { return desktop; };
  QPointer<TFileTransferControl> self(this);
  context.OpenFolder = [self](const std::string& folder) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, folder] {
          if (self) self->FilesReceived(folder);
        },
        Qt::QueuedConnection);
  };
  context.UploadFinished = [self] {
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self) self->OnUploadFinished();
        },
        Qt::QueuedConnection);
  };
  context.ShowWarning = [self](const std::string& caption, const std::string& text) {
    QMetaObject::invokeMethod(
        self.data(), [caption, text] { ShowMessageBox(caption, text, MessageBoxIcon::Warning); },
        Qt::QueuedConnection);
  };
  context.DownloadFinished = [self] {
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self) self->OnDownloadFinished();
        },
        Qt::QueuedConnection);
  };
  thread.Endpoint = session.Endpoint;
  // The context is a member of this object, one per direction, so the pointer stays valid while
  // the thread runs. The destructor stops both threads before the contexts are destroyed.
  thread.Context = &context;
  thread.Timings = Timings;
}

void TFileTransferControl::StartUpload() {
  if (upload_) return;
  std::vector<std::string> files = ClipboardFiles ? ClipboardFiles() : std::vector<std::string>();
  if (files.empty()) {
    // Leaves borderless full-screen before the warning, so the box appears over a windowed main
    // window.
    if (IsBorderless && IsBorderless() && SwitchToWindowMode) SwitchToWindowMode();
    std::string text = LookupText("coErrDatUbertrFehler");
    // Only the first "%s" is replaced. For example, "Error: %s" becomes "Error: " followed by the
    // no-files text.
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, LookupText("coErrKeineDatUberVorg"));
    ShowMessageBox(LookupText("coTotelHinweis"), text, MessageBoxIcon::Warning);
    return;
  }
  const TransferSession session = session_ ? session_() : TransferSession();

  // A new progress window is made for each upload. OnUploadFinished closes and deletes it.
  window_ = new TFmDatTransVis(&mainWindow_);
  if (panel_) {
    // The window's top-left corner goes one pixel below the panel's bottom-left corner. For a
    // panel 40 high, local point (0, 41) is mapped to screen coordinates.
    const QPoint corner = panel_->mapToGlobal(QPoint(0, panel_->height() + 1));
    window_->move(corner);
  }
  window_->show();

  upload_ = std::make_unique<TTeileUpld>();
  Prepare(*upload_, uploadContext_, session);
  // 1 on the partner's side, 0 on the console's side.
  upload_->SenderKind = session.PartnerSide ? 1 : 0;
  // The list just read is the one sent: the user sees no second reading of the clipboard.
  upload_->Files = std::move(files);
  QPointer<TFileTransferControl> self(this);
  // Progress comes from the worker thread and is forwarded to the UI thread as a queued call.
  upload_->OnProgress = [self](std::int32_t kind, std::int32_t value) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, kind, value] {
          if (self) self->FileTransferProgress(kind, value);
        },
        Qt::QueuedConnection);
  };
  upload_->Start();
  // The button is disabled only after the thread has started. Either finish handler enables it
  // again.
  if (SetFileButtonEnabled) SetFileButtonEnabled(false);
}

void TFileTransferControl::StartDownload() {
  // Unlike an upload, a download opens no progress window and reports no progress.
  if (download_) return;
  const TransferSession session = session_ ? session_() : TransferSession();
  download_ = std::make_unique<TTeileDwld>();
  Prepare(*download_, downloadContext_, session);
  download_->Start();
  if (SetFileButtonEnabled) SetFileButtonEnabled(false);
}

void TFileTransferControl::RequestFilesFromPartner() {
  const TransferSession session = session_ ? session_() : TransferSession();
  // The request goes on a relay worker; its answer is not looked at.
  RelayWorkers().start([relay = session.Endpoint] {
    try {
      RequestHostFileTransfer(relay, relay.SessionId);
    } catch (const std::exception& error) {
      LogWarning(logcat::kTransfer, std::string("asking the partner for its files: ") + error.what());
    }
  });
}

TFmDatTransVis* TFileTransferControl::TransferWindow() const { return window_.data(); }

void TFileTransferControl::FileTransferProgress(int kind, int value) {
  if (window_) window_->FileTransferProgress(kind, value);
}

// Join the thread first, then drop it, so UploadRunning turns false only after the worker has
// ended.
void TFileTransferControl::OnUploadFinished() {
  if (upload_) {
    upload_->Stop();  // the work has ended: this only joins
    upload_.reset();
  }
  if (window_) {
    window_->close();
    delete window_.data();
  }
  if (SetFileButtonEnabled) SetFileButtonEnabled(true);
  emit UploadFinished();
}

void TFileTransferControl::FilesReceived(const std::string& folder) {
  const bool canOpen = CanOpenFolder && CanOpenFolder() && OpenFolder;
  // The notice's answer decides whether the folder is opened. It is offered only when opening is
  // possible.
  if (ShowReceivedFilesNotice(folder, canOpen)) OpenFolder(folder);
}

void TFileTransferControl::OnDownloadFinished() {
  if (download_) {
    download_->Stop();
    download_.reset();
  }
  if (SetFileButtonEnabled) SetFileButtonEnabled(true);
  // Like an empty upload, the end of a download leaves borderless full-screen mode.
  if (IsBorderless && IsBorderless() && SwitchToWindowMode) SwitchToWindowMode();
  if (DownloadEnded) DownloadEnded();
  emit DownloadFinished();
}

}  // namespace qep
