// TMonitorCustomForm: the base window of the console's dialogs. No system frame; a frame
// panel rbpanFenstRand filling the window with a 2-pixel grey border; a 52-pixel header
// band shObenFenst09 by which the window is dragged; the title divUeberschr; a thin
// grey-to-white line under the header; the small close button rbtClose in the top-left
// corner; and the timer TimCustFrmStart that runs once, 250 ms after the window is made,
// for the start-up work of a descendant (StartTick).
//
// Descendants put their controls on `Frame()`, call `FinishSkin()` once they are all there
// (the frame panel's look, SkinFramePanel), and bind their buttons with `BindButton`.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <functional>

#include "ui/skin.h"

class QLineEdit;

namespace qep {

class TMonitorCustomForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDesignWidth = 308;
  static constexpr int kDesignHeight = 219;
  static constexpr int kHeaderHeight = 52;

  TMonitorCustomForm(const AccentColours& accents, QWidget* parent, const char* formName, int width, int height);

  TRbPanel* Frame() const { return rbpanFenstRand; }
  const AccentColours& Accents() const { return accents_; }

  TRbPanel* rbpanFenstRand = nullptr;
  QWidget* shObenFenst09 = nullptr;
  QLabel* divUeberschr = nullptr;
  QWidget* VrGradient2 = nullptr;
  TRbButton* rbtClose = nullptr;
  QTimer* TimCustFrmStart = nullptr;

 protected:
  // The look of the frame panel and of its controls; call once all controls are there.
  void FinishSkin();
  void BindButton(TRbButton& button) { BindSkinnedButton(button, accents_); }
  // The first tick of TimCustFrmStart.
  virtual void StartTick() {}
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Enter in the dialog's fields: on `button` it presses it, elsewhere it moves the focus
  // to the next field. True when the key was taken.
  bool TakeEnter(QObject* watched, QEvent* event, QAbstractButton& button, const std::function<void()>& press);

 private:
  AccentColours accents_;
};

// The frame of a plain skinned window (one that is no TMonitorCustomForm, as the PIN query
// and the notice): the frame panel with its 2-pixel grey border filling `width` by `height`,
// the header shape Shape1 (30 pixels, watched by `window` for the drag) and the bold title.
struct PlainFrame {
  TRbPanel* Frame = nullptr;
  QWidget* Header = nullptr;
  QLabel* Title = nullptr;
};
PlainFrame MakePlainFrame(QWidget& window, int width, int height, const char* titleName, const QRect& titleBounds);

// True (and the drag begun) when `event` is a left press on `header`.
bool DragByHeader(QWidget& window, const QObject* header, const QObject* watched, QEvent* event);

// The small close button of a skinned window's top-left corner (it does nothing yet).
TRbButton* MakeCloseButton(QWidget* parent);

// A label of a dialog: named, placed, with its design text (UTF-8).
QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& bounds, const char* text);
// The colour of a label's text (a Windows colour value).
void SetTextColour(QLabel& label, std::uint32_t colour);

// A masked edit: a line edit on `parent` whose typed characters show as "-".
QLineEdit* MaskedEdit(QWidget* parent, const char* name, const QRect& bounds);

}  // namespace qep
