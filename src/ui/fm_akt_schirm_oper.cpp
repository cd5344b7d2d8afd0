/*
 * Shows a snapshot of the partner's screen, saves it as a 32-bit BMP, and captures and sends this
 * desktop's screen. The window holds the picture in RGB32 and redraws it through ShowPicture
 * whenever the picture or the stretch mode changes. Saving shows a hint that a six-second timer
 * hides, or that is hidden at once when writing fails. ShowPartnerSnapshotWindow keeps one window
 * per main window, stored in a dynamic property. SendScreenSnapshot is a coroutine that hides the
 * main window, captures and posts the screen on workers, and reports any failure.
 */
#include "ui/fm_akt_schirm_oper.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "channels/screen_snapshot.h"
#include "config/language.h"
#include "platform/backend/platform_factory.h"
#include "platform/desktop/desktop_shell.h"
#include "support/log.h"
#include "transfer/transfer_context.h"
#include "ui/message_box.h"

namespace qep {

namespace {
// Name of the main window's dynamic property that holds a QPointer to its snapshot window.
constexpr char kWindowProperty[] = "qepSnapshotWindow";
}

TFmAktSchirmOper::TFmAktSchirmOper(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName("FmAktSchirmOper");
  // The window deletes itself when closed. The QPointer stored in the property then turns null, so
  // the next snapshot creates a new window.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromUtf8("Aktueller Schirm des Partners"));
  // FormCreate: left 100, top 50, five sixths of the screen.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect s = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  // On a 1920 by 1080 screen the window is 1600 by 900 at (100, 50).
  setGeometry(100, 50, s.width() - s.width() / 6, s.height() - s.height() / 6);
  btSpeichern = new QToolButton(this);
  btSpeichern->setObjectName("btSpeichern");
  btSpeichern->setToolTip("Permanent speichern");
  btSpeichern->setText("S");
  btSpeichern->setGeometry(0, 0, 16, 16);
  btStretch = new QToolButton(this);
  btStretch->setObjectName("btStretch");
  btStretch->setToolTip("Umschalten zwischen Skalieren und 100%");
  btStretch->setText("%");
  btStretch->setGeometry(18, 0, 16, 16);
  sbSchirmOper = new QScrollArea(this);
  sbSchirmOper->setObjectName("sbSchirmOper");
  imgSchirmOper = new QLabel;
  imgSchirmOper->setObjectName("imgSchirmOper");
  imgSchirmOper->setScaledContents(true);
  sbSchirmOper->setWidget(imgSchirmOper);
  sbSchirmOper->setWidgetResizable(true);
  hiSchirmGesp = new QLabel(QString::fromUtf8("Schirm wird gespeichert..."), this);
  hiSchirmGesp->setObjectName("hiSchirmGesp");
  // The panels' colour (the Windows colour value $F4EEED is blue F4, green EE, red ED).
  hiSchirmGesp->setStyleSheet("background: #EDEEF4; border: 1px solid #808080; padding: 6px;");
  hiSchirmGesp->adjustSize();
  hiSchirmGesp->hide();
  TimHinwAusbl = new QTimer(this);
  TimHinwAusbl->setObjectName("TimHinwAusbl");
  TimHinwAusbl->setInterval(6000);
  connect(TimHinwAusbl, &QTimer::timeout, this, &TFmAktSchirmOper::TimHinwAusblTimer);
  connect(btStretch, &QToolButton::clicked, this, &TFmAktSchirmOper::btStretchClick);
  connect(btSpeichern, &QToolButton::clicked, this, [this] { btSpeichernClick(); });
  // The scroll area fills everything below the 16-pixel row of buttons.
  sbSchirmOper->setGeometry(0, 16, width(), height() - 16);
}

void TFmAktSchirmOper::SetPicture(const QImage& picture) {
  // RGB32 gives 32-bit pixels, which btSpeichernClick reads directly as uint32 words.
  picture_ = picture.convertToFormat(QImage::Format_RGB32);
  ShowPicture();
}

// When stretched, the label is scaled to fill the scroll area. At 100 % the label takes the
// picture's size and the scroll area provides scroll bars.
void TFmAktSchirmOper::ShowPicture() {
  imgSchirmOper->setPixmap(QPixmap::fromImage(picture_));
  imgSchirmOper->setScaledContents(stretched_);
  sbSchirmOper->setWidgetResizable(stretched_);
  if (!stretched_) imgSchirmOper->resize(picture_.size());
  sbSchirmOper->setGeometry(0, 16, width(), height() - 16);
}

void TFmAktSchirmOper::btStretchClick() {
  stretched_ = !stretched_;
  ShowPicture();
}

std::string TFmAktSchirmOper::btSpeichernClick(const std::string& folder) {
  // The hint is centred and shown before writing. The timer hides it after 6000 ms unless a
  // failure hides it sooner.
  TimHinwAusbl->start();
  hiSchirmGesp->move(width() / 2 - hiSchirmGesp->width() / 2, height() / 2 - hiSchirmGesp->height() / 2);
  hiSchirmGesp->show();
  hiSchirmGesp->raise();
  std::string failure;
  std::string path;
  const std::string target = folder.empty() ? ReceivedFilesFolderPath() : folder;
  if (picture_.isNull()) {
    failure = "no picture";
  } else if (target.empty()) {
    failure = "the received-files folder could not be made";
  } else {
    const QTime now = QTime::currentTime();
    // At 14:05:09 this gives 50709, so the file is named "Partnerschirm14-05-09-50709.bmp".
    const int secondOfDay = now.hour() * 3600 + now.minute() * 60 + now.second();
    const std::string name =
        "Partnerschirm" + now.toString("HH-mm-ss").toStdString() + "-" + std::to_string(secondOfDay) + ".bmp";
    path = (std::filesystem::path(target) / name).string();
    // bytesPerLine is passed as the row stride, so padded rows are read correctly.
    const std::string file = Bmp32File(reinterpret_cast<const std::uint32_t*>(picture_.constBits()),
                                       picture_.width(), picture_.height(), std::size_t(picture_.bytesPerLine()));
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), std::streamsize(file.size()));
    out.close();
    // The stream is checked after close, so a failed open, write or flush all count as failure.
    if (!out) failure = path + ": " + std::strerror(errno);
  }
  if (failure.empty()) return path;
  // A picture that was not saved must not look saved: the hint goes, the user is told.
  TimHinwAusblTimer();
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove(path, ignored);  // no half-written file stays behind
  ShowMessageBox(
      LookupText("GlMessBox104"),
      LookupText("coErrSchirmSpeichern") + "\r\n\r\n" + LookupText("GlMessBox101") + "\r\n[" + failure + "]",
      MessageBoxIcon::Warning);
  return {};
}

void TFmAktSchirmOper::TimHinwAusblTimer() {
  TimHinwAusbl->stop();
  if (hiSchirmGesp->isVisible()) hiSchirmGesp->hide();
}

TFmAktSchirmOper* ShowPartnerSnapshotWindow(QWidget* mainWindow, const std::vector<std::uint8_t>& bitmapFile) {
  // The picture is read before any window opens: one that is not a picture opens none.
  QImage picture;
  // loadFromData takes an int length, so the size is clamped to INT_MAX.
  if (bitmapFile.empty() ||
      !picture.loadFromData(bitmapFile.data(), int(std::min<std::size_t>(bitmapFile.size(), INT_MAX)), "BMP")) {
    ShowMessageBox(LookupText("GlMessBox104"),
                   LookupText("coErrSchirmAnzeigen") + "\r\n\r\n" + LookupText("GlMessBox101") + "\r\n[" +
                       std::to_string(bitmapFile.size()) + " bytes that are no BMP picture@InvalidPicture]",
                   MessageBoxIcon::Warning);
    return nullptr;
  }
  // An existing, still-open window is reused, so a new snapshot replaces the picture in place.
  QPointer<TFmAktSchirmOper> window =
      mainWindow ? mainWindow->property(kWindowProperty).value<QPointer<TFmAktSchirmOper>>() : nullptr;
  if (!window) {
    window = new TFmAktSchirmOper(mainWindow);
    if (mainWindow) mainWindow->setProperty(kWindowProperty, QVariant::fromValue(window));
  }
  window->SetPicture(picture);
  window->show();
  // Restored if minimised and raised, so the new picture is seen.
  if (window->isMinimized()) window->showNormal();
  window->raise();
  return window;
}

// Uses the desktop folder, or HOME when that is empty. Returns empty when neither is available or
// when creating the folder throws.
std::string ReceivedFilesFolderPath() {
  try {
    std::string desktop = DesktopFolder();
    if (desktop.empty()) {
      const char* home = std::getenv("HOME");
      desktop = home ? home : "";
    }
    if (desktop.empty()) return {};
    const auto folder = std::filesystem::path(desktop) / std::string(kReceivedFilesFolderName);
    std::filesystem::create_directories(folder);
    return folder.string();
  } catch (const std::exception&) {
    return {};
  }
}

UiTask<> SendScreenSnapshot(SessionEndpoint endpoint, bool trueColor, QPointer<QWidget> mainWindow,
                            std::function<void()> failed) {
  std::string failure;
  try {
    // Remembers whether the window was visible, so only a window this call hid is shown again.
    const bool wasVisible = mainWindow && mainWindow->isVisible();
    if (wasVisible) mainWindow->hide();
    // A moment for the X server to repaint what the window covered before the copy.
    co_await Delay(kSnapshotHideMs);
    std::optional<MemoryStream> payload;
    try {
      auto screenCopy = [trueColor] {
        auto capture = Platform().MakeScreenCapture();
        const FrameView frame = capture->Capture(capture->PrimaryScreen());
        return BuildSnapshotPayload(frame, trueColor);
      };
      // The capture runs on a worker. If it throws, the error text becomes the failure, and the
      // window is still shown again below.
      payload = co_await OnWorker(std::move(screenCopy));
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (wasVisible && mainWindow) mainWindow->show();
    if (payload) {
      auto snapshotPost = [endpoint, payload = std::move(*payload)] {
        return PostScreenSnapshot(endpoint, payload);
      };
      // PostScreenSnapshot's result is the failure text. An empty string means the relay took the
      // picture.
      failure = co_await OnWorker(std::move(snapshotPost));
    }
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // Every path that sets `failure`, capture or post, ends here: it is logged, `failed` is called,
  // and a warning box is shown.
  if (!failure.empty()) {
    // Nothing reached the partner: the user is told, never left believing it did.
    LogWarning(logcat::kUi, "screen snapshot not sent: " + failure);
    if (failed) failed();
    ShowMessageBox(LookupText("GlMessBox104"),
                   LookupText("GlMessBox111") + "\r\n" + LookupText("GlMessBox101") + "\r\n[" + failure + "]",
                   MessageBoxIcon::Warning);
  }
}

}  // namespace qep
