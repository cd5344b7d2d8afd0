// TFmDatTransVis: the small window under the main window's toolbar that shows a running
// upload: a status text, a progress bar over the parts, the part counter, a moving
// activity mark and a symbol for an interrupted connection. Borderless, on top of other
// windows, client area 242 by 111, skinned like the console's other windows and dragged
// by its header strip. Its texts come from the translation store ("FmDatTransVis").
//
// FileTransferProgress turns the upload's progress events into changes of the window; it
// runs on the UI thread.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <string>

#include "ui/skin.h"

namespace qep {

// The notice at the end of a download: where the received files are (the folder's full
// path, always), and, when the desktop can open folders, the offer to open it. True when
// the user wants it opened.
bool ShowReceivedFilesNotice(const std::string& folder, bool canOpen);

class TFmDatTransVis : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 242;
  static constexpr int kClientHeight = 111;
  static constexpr int kMarkLeft = 8;

  explicit TFmDatTransVis(QWidget* parent = nullptr);

  // kind 0 prepared, 1 started with the number of parts, 2 part `value` sent, 3 waiting
  // for the confirmation, 4 connection interrupted, -1 done.
  void FileTransferProgress(int kind, int value);

  // One step of the activity timer (also called by tests).
  void TimDatUbIndikatorTimer();

  TRbPanel* rbpanFenstRand = nullptr;
  QWidget* shObenFenst09 = nullptr;
  QLabel* lbDatTransVisUeberschr = nullptr;
  QLabel* ImgSicherh = nullptr;
  TRbButton* rbtClose = nullptr;
  QLabel* SymDatUbVerbUnterbr = nullptr;
  QLabel* ImgDatUbIndikator = nullptr;
  QLabel* lbDatTransStat = nullptr;
  QLabel* lbTeil = nullptr;
  QProgressBar* adprgDatTrans = nullptr;
  QTimer* TimDatUbIndikator = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qep
