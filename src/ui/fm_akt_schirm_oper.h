// TFmAktSchirmOper: the window that shows a snapshot of the partner's screen ("Aktueller
// Schirm des Partners"), stretched or at 100 %, and saves it as a BMP file of 32 bits per
// pixel into the received-files folder. At most one exists per main window; it frees
// itself when closed. ShowPartnerSnapshotWindow creates or reuses it and loads a
// downloaded snapshot; SendScreenSnapshot photographs this desktop's primary screen
// without the console's window and uploads it for the partner.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session/ui_task.h"
#include "transport/proxy_definition.h"

class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;

namespace qep {

class TFmAktSchirmOper : public QWidget {
  Q_OBJECT

 public:
  explicit TFmAktSchirmOper(QWidget* parent = nullptr);

  // Shows the picture (stretched or at 100 % as chosen).
  void SetPicture(const QImage& picture);
  void btStretchClick();
  // Saves into `folder` (the received-files folder when empty); the file's path, or
  // empty when nothing could be written (the user is told why in a warning box).
  std::string btSpeichernClick(const std::string& folder = {});
  void TimHinwAusblTimer();
  bool Stretched() const { return stretched_; }
  const QImage& Picture() const { return picture_; }

 private:
  void ShowPicture();

  QScrollArea* sbSchirmOper = nullptr;
  QLabel* imgSchirmOper = nullptr;
  QWidget* hiSchirmGesp = nullptr;
  QToolButton* btSpeichern = nullptr;
  QToolButton* btStretch = nullptr;
  QTimer* TimHinwAusbl = nullptr;
  QImage picture_;
  bool stretched_ = true;
};

// The snapshot window of `mainWindow` (created when there is none) showing the file. A
// file that is not a BMP picture opens no window: a warning box says so, and the result
// is none.
TFmAktSchirmOper* ShowPartnerSnapshotWindow(QWidget* mainWindow, const std::vector<std::uint8_t>& bitmapFile);

// The received-files folder on the desktop, created when missing (empty on failure).
std::string ReceivedFilesFolderPath();

// The snapshot upload: hides `mainWindow` for the copy, copies the screen and posts the
// picture (command 3) on relay workers. Any failure, a relay that did not store the
// picture included, calls `failed` and is shown in the warning box of the snapshot.
// Start it with StartSequence.
inline constexpr int kSnapshotHideMs = 100;
UiTask<> SendScreenSnapshot(SessionEndpoint endpoint, bool trueColor, QPointer<QWidget> mainWindow,
                            std::function<void()> failed = {});

}  // namespace qep
