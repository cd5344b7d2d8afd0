// The main window's recording: btQepRec and its recorder, the sound choice of the context
// menu, and the playback window opened from the menu.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QImage>
#include <QMenu>

#include "recording/recording_log.h"
#include "support/log.h"
#include "ui/fm_aufz_qep_rec_wiederg.h"
#include "ui/fm_main.h"
#include "ui/qep_rec_control.h"

namespace qep {

namespace {

// A null image gives a picture with no pixels. Otherwise the image is converted to 32-bit RGB and
// copied row by row into one row-major vector of Width times Height pixels.
XrgbPicture XrgbFromImage(const QImage& image) {
  XrgbPicture picture;
  if (image.isNull()) return picture;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  picture.Width = rgb.width();
  picture.Height = rgb.height();
  picture.Pixels.resize(std::size_t(picture.Width) * std::size_t(picture.Height));
  for (int y = 0; y < picture.Height; ++y) {
    // Each scan line is read as 32-bit words, one word per pixel.
    const auto* row = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y));
    std::copy_n(row, picture.Width, picture.Pixels.data() + std::size_t(y) * std::size_t(picture.Width));
  }
  // The top byte is cleared, so only the 24 colour bits remain: 0xFF336699 becomes 0x00336699.
  for (std::uint32_t& pixel : picture.Pixels) pixel &= 0x00FFFFFF;
  return picture;
}

}  // namespace

// The recorder is given callbacks instead of data, so each hook reads the window's state at the
// moment the recorder calls it. While this side presents, the picture comes from recordingScreen_;
// otherwise the viewer's image is converted; a source that is unset yields an empty picture.
void TFmMain::SetUpRecording() {
  TQepRecControl::WindowHooks hooks;
  hooks.Presenting = [this] { return session_->Presenting(); };
  hooks.Picture = [this] {
    if (session_->Presenting()) return recordingScreen_ ? recordingScreen_() : XrgbPicture{};
    return XrgbFromImage(recordingViewer_ ? recordingViewer_() : QImage());
  };
  hooks.OperatorText = [this] { return cboxBetreuer->currentText().toStdString(); };
  hooks.ShowNotice = [this](int kind, const std::string& key) { ShowNotice(kind, key); };
  recControl_ = new TQepRecControl(*btQepRec, *meitAufzTonEin, std::move(hooks), this);
  // A recording still running is stopped when the window emits TearingDown.
  connect(this, &TFmMain::TearingDown, recControl_, &TQepRecControl::StopRecording);
}

// The hooks read these members only when called, so the sources may be set before or after
// SetUpRecording.
void TFmMain::SetRecordingSources(std::function<XrgbPicture()> ownScreen, std::function<QImage()> viewer) {
  recordingScreen_ = std::move(ownScreen);
  recordingViewer_ = std::move(viewer);
}

void TFmMain::StopRecording() {
  // recControl_ stays null until SetUpRecording has run.
  if (recControl_) recControl_->StopRecording();
}

void TFmMain::OpenRecordingPlayback() {
  // Modal, created for one use and freed when it closes.
  TFmAufzQepRecWiederg playback(this);
  playback.exec();
}

}  // namespace qep
