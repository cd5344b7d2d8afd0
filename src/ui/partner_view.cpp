#include "ui/partner_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include "channels/click_channel.h"
#include "channels/key_channel.h"
#include "platform/services/key_table.h"

#include <algorithm>
#include <cmath>

namespace qep {

QImage StripToImage(const StripImage& strip) {
  QImage image(strip.Width(), strip.Height(), QImage::Format_RGB32);
  for (int y = 0; y < strip.Height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < strip.Width(); ++x) row[x] = 0xFF000000u | strip.PixelRgb(x, y);
  }
  return image;
}

TPartnerView::TPartnerView(QWidget* mainWindow, QScrollArea* scroll, QLabel* image, TLiveContext& context,
                           TLineQueue& clicks, TLineQueue& keys, std::unique_ptr<KeyboardState> keyboard,
                           std::function<bool()> keysActive)
    : QObject(mainWindow),
      window_(mainWindow),
      scroll_(scroll),
      image_(image),
      context_(context),
      clicks_(clicks),
      keys_(keys),
      keyboard_(std::move(keyboard)),
      keysActive_(std::move(keysActive)) {
  layer_ = new QLabel(image_);
  layer_->setObjectName("CursorLayer");
  layer_->setAttribute(Qt::WA_TransparentForMouseEvents);
  layer_->setAttribute(Qt::WA_TranslucentBackground);
  layer_->setScaledContents(true);
  layer_->hide();
  image_->setMouseTracking(true);
  // One filter on the application sees the view's mouse events, its viewport's size and
  // the window's keys; a second filter on the image would see each mouse event twice.
  qApp->installEventFilter(this);
  context_.SetRefusalCursor([this](bool show) {
    QMetaObject::invokeMethod(
        this,
        [show] {
          if (show) {
            QApplication::setOverrideCursor(Qt::ForbiddenCursor);
          } else {
            QApplication::restoreOverrideCursor();
          }
        },
        Qt::QueuedConnection);
  });
  holdTimer_ = new QTimer(this);
  holdTimer_->setSingleShot(true);
  holdTimer_->setInterval(kHoldFitMs);
  // A last look at the end, for a window manager that sent nothing after our request.
  connect(holdTimer_, &QTimer::timeout, this, [this] {
    holdTimer_->start();  // active while the look is taken
    CheckHeldFit();
    holdTimer_->stop();
  });
  geometryTimer_ = new QTimer(this);
  geometryTimer_->setInterval(40);
  connect(geometryTimer_, &QTimer::timeout, this, &TPartnerView::PublishGeometry);
  geometryTimer_->start();
}

TPartnerView::~TPartnerView() {
  if (!contextGone_) context_.SetRefusalCursor({});
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

void TPartnerView::PaintStrip(int, int top, const StripImage& image) {
  QImage picture = StripToImage(image);
  QMetaObject::invokeMethod(
      this, [this, top, picture = std::move(picture)] { DrawStrip(top, picture); }, Qt::QueuedConnection);
}

void TPartnerView::PrepareBitmap(int width, int height) {
  bitmap_ = QImage(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
  bitmap_.fill(QColor(0x30, 0x30, 0x30));
  if (image_) image_->setPixmap(QPixmap::fromImage(bitmap_));
  FitImage();
}

void TPartnerView::DrawStrip(int top, const QImage& strip) {
  if (!image_) return;
  // The picture grows to what the partner's strips cover when it was prepared smaller.
  const QSize needed(std::max(bitmap_.width(), strip.width()), std::max(bitmap_.height(), top + strip.height()));
  if (bitmap_.isNull() || needed != bitmap_.size()) {
    QImage grown(needed, QImage::Format_RGB32);
    grown.fill(QColor(0x30, 0x30, 0x30));
    if (!bitmap_.isNull()) QPainter(&grown).drawImage(0, 0, bitmap_);
    bitmap_ = std::move(grown);
  }
  {
    QPainter painter(&bitmap_);
    painter.drawImage(0, top, strip);
  }
  image_->setPixmap(QPixmap::fromImage(bitmap_));
  FitImage();
}

void TPartnerView::FitImage() {
  if (!image_ || !scroll_) return;
  if (scaled_) {
    image_->setScaledContents(true);
    image_->resize(scroll_->viewport()->size());
  } else {
    image_->setScaledContents(false);
    if (!bitmap_.isNull()) image_->resize(bitmap_.size());
  }
  PlaceLayer();
}

void TPartnerView::SetCursorShape(const ArgbPicture& picture) {
  QImage shape(picture.width, picture.height, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(shape.scanLine(y));
    for (int x = 0; x < picture.width; ++x) row[x] = picture.argb[std::size_t(y) * std::size_t(picture.width) + x];
  }
  QMetaObject::invokeMethod(
      this,
      [this, shape = std::move(shape)] {
        layerPicture_ = shape;
        layer_->setPixmap(QPixmap::fromImage(layerPicture_));
        PlaceLayer();
      },
      Qt::QueuedConnection);
}

void TPartnerView::MoveCursorLayer(double left, double top, double right, double bottom) {
  QMetaObject::invokeMethod(
      this,
      [this, left, top, right, bottom] {
        layerRect_ = QRectF(QPointF(left, top), QPointF(right, bottom));
        PlaceLayer();
      },
      Qt::QueuedConnection);
}

void TPartnerView::PlaceLayer() {
  if (layerPicture_.isNull() || layerRect_.isEmpty() || !image_) return;
  // The layer is placed in picture coordinates and follows the stretching.
  double fx = 1.0, fy = 1.0;
  if (scaled_ && !bitmap_.isNull()) {
    fx = double(image_->width()) / bitmap_.width();
    fy = double(image_->height()) / bitmap_.height();
  }
  layer_->setGeometry(
      QRectF(layerRect_.left() * fx, layerRect_.top() * fy, layerRect_.width() * fx, layerRect_.height() * fy)
          .toRect());
  layer_->show();
  layer_->raise();
}

bool TPartnerView::CursorLayerShown() const { return layer_ != nullptr && layer_->isVisible(); }

void TPartnerView::btSkalierenClick(bool fromButton) {
  scaled_ = !scaled_;
  if (fromButton) scalingOffByUser_ = !scaled_;
  if (scroll_) {
    const Qt::ScrollBarPolicy policy = scaled_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    scroll_->setHorizontalScrollBarPolicy(policy);
    scroll_->setVerticalScrollBarPolicy(policy);
  }
  FitImage();
  if (scaled_) {
    FitWindowToScaledImage();
  } else {
    FitWindowToPicture();
  }
  PublishGeometry();
}

bool TPartnerView::Framed() const { return window_ && !(window_->windowFlags() & Qt::FramelessWindowHint); }

QSize TPartnerView::FrameExtra() const {
  if (!window_) return {};
  return window_->frameGeometry().size() - window_->size();
}

bool TPartnerView::PictureFitsWindow() const {
  if (!window_ || bitmap_.isNull()) return false;
  const QSize framed = bitmap_.size() + QSize(1, 2) + FrameExtra();
  const QRect area = WorkArea(*window_);
  return framed.width() <= area.width() && framed.height() <= area.height();
}

void TPartnerView::FitWindowToScaledImage() {
  if (ApplyScaledFit()) HoldFit(WindowFit::Scaled);
}

bool TPartnerView::ApplyScaledFit() {
  // The stretched picture fills the view: a window of the picture's proportions shows it
  // undistorted. The window keeps its width unless the height would leave the screen.
  if (!scaled_ || !Framed() || bitmap_.isNull() || window_->isMaximized()) return false;
  const QRect area = WorkArea(*window_);
  const QSize extra = FrameExtra();
  int width = std::min(window_->width(), area.width() - extra.width());
  int height = int(std::lround(double(width) * bitmap_.height() / bitmap_.width()));
  if (height > area.height() - extra.height()) {
    height = area.height() - extra.height();
    width = int(std::lround(double(height) * bitmap_.width() / bitmap_.height()));
  }
  window_->resize(std::max(1, width), std::max(1, height));
  KeepWindowOnScreen(*window_);
  return true;
}

void TPartnerView::FitWindowToPicture() {
  if (ApplyPictureFit()) HoldFit(WindowFit::Picture);
}

bool TPartnerView::ApplyPictureFit() {
  // A window with a frame whose picture fits the screen takes the picture's size (plus the
  // 1:1 view's extra pixel column and two rows), centred, in the upper part of the screen.
  if (scaled_ || !Framed() || !PictureFitsWindow() || window_->isMaximized()) return false;
  window_->resize(bitmap_.width() + 1, bitmap_.height() + 2);
  const QRect monitor = window_->screen() ? window_->screen()->geometry() : WorkArea(*window_);
  const QSize frame = window_->size() + FrameExtra();
  window_->move(monitor.left() + monitor.width() / 2 - frame.width() / 2,
                monitor.top() + (monitor.height() / 2 - frame.height() / 2) / 2);
  KeepWindowOnScreen(*window_);
  return true;
}

void TPartnerView::KeepOnScreen() {
  if (!Framed()) return;
  KeepWindowOnScreen(*window_);
  HoldFit(WindowFit::None);
}

void TPartnerView::HoldFit(WindowFit fit) {
  // A window just shown has no frame yet, and the window manager may still apply an older
  // request after ours: for a moment the fit is checked against what the window really got
  // and asked for again, a few times at most.
  heldFit_ = fit;
  fitCorrections_ = 0;
  holdTimer_->start();
}

void TPartnerView::CheckHeldFit() {
  if (!holdTimer_->isActive() || correcting_ || !Framed() || FrameExtra().isNull()) return;
  const QRect frame = window_->frameGeometry();
  bool right = WorkArea(*window_).contains(frame);
  if (heldFit_ == WindowFit::Scaled && scaled_ && !bitmap_.isNull()) {
    right = right &&
            std::abs(window_->width() * bitmap_.height() - window_->height() * bitmap_.width()) <= bitmap_.width();
  } else if (heldFit_ == WindowFit::Picture && !scaled_ && PictureFitsWindow()) {
    right = right && window_->size() == bitmap_.size() + QSize(1, 2);
  }
  if (right || fitCorrections_ >= kMaxFitCorrections) return;
  ++fitCorrections_;
  correcting_ = true;
  if (heldFit_ == WindowFit::Scaled) {
    ApplyScaledFit();
  } else if (heldFit_ == WindowFit::Picture) {
    ApplyPictureFit();
  } else {
    KeepWindowOnScreen(*window_);
  }
  correcting_ = false;
}

void TPartnerView::ForgetContext() {
  contextGone_ = true;
  geometryTimer_->stop();
}

void TPartnerView::PublishGeometry() {
  // A view whose channels have gone (the session returned to its start) may still see a
  // tick of its timer before it is deleted: it publishes nowhere.
  if (contextGone_ || !window_ || !scroll_ || !image_) return;
  ViewGeometry view;
  view.valid = true;
  const QRect frame(window_->mapToGlobal(QPoint(0, 0)), window_->size());
  view.windowLeft = frame.left();
  view.windowTop = frame.top();
  view.windowWidth = frame.width();
  view.windowHeight = frame.height();
  view.minimised = window_->isMinimized();
  view.foreground = window_->isActiveWindow();
  const QPoint origin = scroll_->viewport()->mapToGlobal(QPoint(0, 0));
  view.originX = origin.x();
  view.originY = origin.y();
  view.scrollX = scroll_->horizontalScrollBar()->value();
  view.scrollY = scroll_->verticalScrollBar()->value();
  view.scaled = scaled_;
  view.displayRight = image_->width();
  view.displayBottom = image_->height();
  context_.SetViewGeometry(view);
  if (const QScreen* screen = window_->screen()) context_.MonitorLeft = screen->geometry().left();
}

void TPartnerView::EdgeScroll(int x, int y) {
  if (scaled_ || !scroll_) return;
  QScrollBar* h = scroll_->horizontalScrollBar();
  QScrollBar* v = scroll_->verticalScrollBar();
  if (!h->isVisible() && !v->isVisible()) return;
  const int viewW = scroll_->viewport()->width(), viewH = scroll_->viewport()->height();
  const int mx = viewW / 10, my = viewH / 10, hx = h->value(), vy = v->value();
  if (hx + mx >= x) {
    h->setValue(hx - 10);
  } else if (x >= viewW + hx - mx) {
    h->setValue(hx + 10);
  }
  if (vy + my >= y) {
    v->setValue(vy - 10);
  } else if (y >= viewH + vy - my) {
    v->setValue(vy + 10);
  }
  if (h->value() != hx || v->value() != vy) {
    scroll_->viewport()->repaint();
    QThread::msleep(15);  // limits the scrolling speed
  }
}

bool TPartnerView::HandleKey(QEvent* event, bool down) {
  if (!keysActive_ || !keysActive_() || !keyboard_ || !window_ || !window_->isActiveWindow()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers mods = key->modifiers();
  const std::optional<KeyStroke> stroke = keyboard_->StrokeOfKeyEvent(
      key->nativeScanCode(), key->nativeModifiers(),
      {mods.testFlag(Qt::ShiftModifier), mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::AltModifier)});
  KeyModifiers held = stroke ? stroke->held : KeyModifiers{};
  const int vkCode = stroke ? stroke->code : 0;
  // A modifier key is held while its own key-down arrives.
  if (down) {
    held.shift = held.shift || vkCode == vk::kShift;
    held.ctrl = held.ctrl || vkCode == vk::kControl;
    held.alt = held.alt || vkCode == vk::kMenu;
  }
  const KeyDecision decision = down ? FormKeyDownDecision(vkCode, held) : FormKeyUpDecision(vkCode, held);
  if (decision.record && vkCode > 0) keys_.Append(*decision.record);
  // Every key of a viewing session goes to the partner only: Tab and the arrows, which go
  // on their release, would otherwise move the focus or scroll here as well.
  return true;
}

bool TPartnerView::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    auto* target = qobject_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    // Seen once, at the widget the event goes to first (the focused one, else the window).
    const bool first = focus != nullptr ? focus == target : target == window_.data();
    if (target != nullptr && window_ && target->window() == window_.data() && first) {
      return HandleKey(event, type == QEvent::KeyPress);
    }
    return false;
  }
  // The pointer sender reads the geometry from its own thread: publish every change at
  // once, so that the first movement after activating the window is already mapped.
  if (watched == window_.data() &&
      (type == QEvent::WindowActivate || type == QEvent::WindowDeactivate || type == QEvent::Move ||
       type == QEvent::Resize || type == QEvent::WindowStateChange)) {
    CheckHeldFit();
    PublishGeometry();
    return false;
  }
  // The type comes first: while the window is torn down, the scroll box must not be asked
  // for its viewport.
  if (type == QEvent::Resize && scaled_ && scroll_ && watched == scroll_->viewport()) {
    FitImage();
    return false;
  }
  const bool mouseEvent = type == QEvent::MouseMove || type == QEvent::MouseButtonPress ||
                          type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
  if (!mouseEvent || watched != image_.data()) return false;
  if (type == QEvent::MouseMove) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    EdgeScroll(int(mouse->position().x()), int(mouse->position().y()));
    return false;
  }
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick) {
    return false;
  }
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const bool ctrl = mouse->modifiers().testFlag(Qt::ControlModifier);
  const bool shift = mouse->modifiers().testFlag(Qt::ShiftModifier);
  auto add = [this](int code) { clicks_.Append(std::to_string(code)); };
  if (mouse->button() == Qt::RightButton) {
    add(type == QEvent::MouseButtonRelease ? click::kRightUp : click::kRightDown);
  } else if (mouse->button() == Qt::LeftButton) {
    const bool press = type != QEvent::MouseButtonRelease;
    if (type == QEvent::MouseButtonDblClick) add(click::kDoubleClick);
    if (ctrl) {
      add(press ? click::kCtrlLeftDown : click::kCtrlLeftUp);
    } else if (shift) {
      add(press ? click::kShiftLeftDown : click::kShiftLeftUp);
    } else {
      add(press ? click::kLeftDown : click::kLeftUp);
    }
  }
  return false;
}

}  // namespace qep
