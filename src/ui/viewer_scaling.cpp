/*
 * Keeps windows on their screen. WorkArea uses the work area of the window's screen, else of the
 * primary screen, else a fixed 1024×768 rectangle. KeepWindowOnScreen caps the client size so the
 * frame fits that area, then clamps the frame's top-left corner into it.
 */
#include "ui/viewer_scaling.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace qep {

QRect WorkArea(const QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void KeepWindowOnScreen(QWidget& window) {
  const QRect area = WorkArea(window);
  const QSize extra = window.frameGeometry().size() - window.size();
  const QSize client(std::min(window.width(), area.width() - extra.width()),
                     std::min(window.height(), area.height() - extra.height()));
  if (client != window.size()) window.resize(client.expandedTo(QSize(1, 1)));
  const QRect frame(window.frameGeometry().topLeft(), window.size() + extra);
  // The max keeps the upper bound from falling below area.left() when the frame is wider than the
  // area. Example: area 0..1919, a frame 800 wide at 1500 gives a bound of 1120, so left becomes
  // 1120.
  const int left = std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
  const int top = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
  if (left != frame.left() || top != frame.top()) window.move(left, top);
}

}  // namespace qep
