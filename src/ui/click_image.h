// TClickImage: a picture of the main window that acts as a button. It reports clicks and
// double clicks; with the dynamic property "pressLook" set it shows the pressed look
// while the left button is down.
#pragma once

#include <QLabel>
#include <QMouseEvent>

#include "ui/skin.h"

namespace qep {

class TClickImage : public QLabel {
  Q_OBJECT

 public:
  explicit TClickImage(QWidget* parent) : QLabel(parent) { setProperty("qepKind", "image"); }

 signals:
  void Clicked();
  void DoubleClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && property("pressLook").toBool()) PressButton(*this);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    if (property("pressLook").toBool()) ReleaseButton(*this);
    if (rect().contains(event->position().toPoint())) emit Clicked();
  }
  void mouseDoubleClickEvent(QMouseEvent*) override { emit DoubleClicked(); }
};

}  // namespace qep
