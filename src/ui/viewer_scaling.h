// What the main window's viewing shapes need of the view of the partner's screen: whether
// it scales, whether the user chose 1:1, whether the picture fits a window at 1:1, and the
// scaling toggle itself (the partner view implements it). And the rule that keeps a
// window's frame, title bar included, on its screen.
#pragma once

class QWidget;
class QRect;

namespace qep {

class ViewerScaling {
 public:
  virtual ~ViewerScaling() = default;
  virtual bool Scaled() const = 0;
  virtual bool ScalingOffByUser() const = 0;
  // Whether a framed window showing the picture at 1:1 fits the work area of its screen.
  virtual bool PictureFitsWindow() const = 0;
  // btSkalierenClick: toggles between 1:1 and scaled; `fromButton` records the user's choice.
  virtual void btSkalierenClick(bool fromButton) = 0;
  // Starts a fresh picture of the partner's size (strips painted before are dropped).
  virtual void PrepareBitmap(int width, int height) = 0;
  // Keeps the window's frame on its screen now, and once more when the window manager has
  // given the window its frame (a window just shown does not know its title bar yet).
  virtual void KeepOnScreen() = 0;
};

// The work area (the screen without panels) of the screen the window is on.
QRect WorkArea(const QWidget& window);

// Moves a top-level window (and shrinks it if it must) so that its frame, title bar
// included, lies inside the work area of its screen.
void KeepWindowOnScreen(QWidget& window);

}  // namespace qep
