#include "ui/skin.h"

#include <QEnterEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace qep {

QColor WinColour(std::uint32_t colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

std::uint32_t ToWinColour(const QColor& colour) {
  return static_cast<std::uint32_t>(colour.red()) | (static_cast<std::uint32_t>(colour.green()) << 8) |
         (static_cast<std::uint32_t>(colour.blue()) << 16);
}

int TagOf(const QObject& component) { return component.property("Tag").toInt(); }
void SetTag(QObject& component, int tag) { component.setProperty("Tag", tag); }

// --- TRbPanel ----------------------------------------------------------------------------

TRbPanel::TRbPanel(QWidget* parent) : QWidget(parent) {
  setProperty("qepKind", "panel");
  setAttribute(Qt::WA_Hover);
}

void TRbPanel::SetColor(std::uint32_t colour) {
  colour_ = colour;
  update();
}
void TRbPanel::SetBorderColor(std::uint32_t colour) {
  border_ = colour;
  update();
}
void TRbPanel::SetBorderWidth(int width) {
  borderWidth_ = width;
  update();
}
void TRbPanel::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}
void TRbPanel::SetCaptionFont(const QFont& font) {
  captionFont_ = font;
  update();
}
void TRbPanel::SetCaptionColour(std::uint32_t colour) {
  captionColour_ = colour;
  update();
}
void TRbPanel::SetLinkLook(bool underlined) {
  underlined_ = underlined;
  update();
}

void TRbPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box =
      QRectF(rect()).adjusted(borderWidth_ / 2.0, borderWidth_ / 2.0, -borderWidth_ / 2.0, -borderWidth_ / 2.0);
  painter.setBrush(WinColour(colour_));
  if (borderWidth_ > 0)
    painter.setPen(QPen(WinColour(border_), borderWidth_));
  else
    painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(box, 3, 3);
  if (!caption_.isEmpty()) {
    QFont font = captionFont_;
    font.setUnderline(underlined_);
    painter.setFont(font);
    painter.setPen(WinColour(captionColour_));
    painter.drawText(rect(), Qt::AlignCenter, caption_);
  }
}

void TRbPanel::enterEvent(QEnterEvent*) { emit MouseEntered(); }
void TRbPanel::leaveEvent(QEvent*) { emit MouseLeft(); }
void TRbPanel::mousePressEvent(QMouseEvent* event) { emit MousePressed(event); }
void TRbPanel::mouseMoveEvent(QMouseEvent* event) { emit MouseMoved(event); }
void TRbPanel::mouseReleaseEvent(QMouseEvent* event) {
  emit MouseReleased(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Clicked();
}
void TRbPanel::mouseDoubleClickEvent(QMouseEvent*) { emit DoubleClicked(); }

// --- TRbButton ---------------------------------------------------------------------------

TRbButton::TRbButton(QWidget* parent) : QAbstractButton(parent) {
  setProperty("qepKind", "button");
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::TabFocus);
}

void TRbButton::SetBorderColor(std::uint32_t colour) {
  border_ = colour;
  update();
}
void TRbButton::SetDefaultTo(std::uint32_t colour) {
  defaultTo_ = colour;
  update();
}
void TRbButton::SetOverTo(std::uint32_t colour) {
  overTo_ = colour;
  update();
}
void TRbButton::SetGlyph(const QPixmap& glyph) {
  glyph_ = glyph;
  update();
}

QSize TRbButton::sizeHint() const { return QSize(80, 24); }

void TRbButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient gradient(box.topLeft(), box.bottomLeft());
  const bool lit = hovered_ && isEnabled() && !inert_;
  gradient.setColorAt(0, Qt::white);
  gradient.setColorAt(1, WinColour(lit ? overTo_ : defaultTo_));
  painter.setBrush(gradient);
  painter.setPen(QPen(isEnabled() ? WinColour(border_) : QColor(0xD8, 0xD8, 0xD8), 1));
  painter.drawRoundedRect(box, 3, 3);

  QRect area = rect().adjusted(4, 2, -4, -2);
  if (!glyph_.isNull()) {
    const QSize size = glyph_.deviceIndependentSize().toSize();
    const int top = (height() - size.height()) / 2;
    if (text().isEmpty()) {
      painter.drawPixmap((width() - size.width()) / 2, top, glyph_);
    } else {
      painter.drawPixmap(area.left() + 2, top, glyph_);
      area.setLeft(area.left() + size.width() + 8);
    }
  }
  if (!text().isEmpty()) {
    painter.setPen(isEnabled() ? palette().color(QPalette::WindowText) : QColor(0xA0, 0xA0, 0xA0));
    painter.setFont(font());
    const int flags = glyph_.isNull() || text().isEmpty() ? Qt::AlignCenter : (Qt::AlignVCenter | Qt::AlignLeft);
    painter.drawText(area, flags | Qt::TextWordWrap, text());
  }
}

void TRbButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  if (!inert_) emit MouseEntered();
  QAbstractButton::enterEvent(event);
}

void TRbButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  if (!inert_) emit MouseLeft();
  QAbstractButton::leaveEvent(event);
}

void TRbButton::mousePressEvent(QMouseEvent* event) {
  if (inert_) return;  // no click, no pressed look
  QAbstractButton::mousePressEvent(event);
}

void TRbButton::mouseReleaseEvent(QMouseEvent* event) {
  if (inert_) return;
  QAbstractButton::mouseReleaseEvent(event);
}

// --- pictures ------------------------------------------------------------------------------

QPixmap TImageList::At(int index) const {
  if (index < 0 || index >= static_cast<int>(Images.size())) return {};
  return Images[static_cast<std::size_t>(index)];
}

QPixmap ReplacedColour(const QPixmap& pixmap, std::uint32_t from, std::uint32_t to) {
  if (pixmap.isNull()) return pixmap;
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  const QRgb source = WinColour(from).rgb() & 0xFFFFFF;
  const QColor target = WinColour(to);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) == 255 && (line[x] & 0xFFFFFF) == source) line[x] = target.rgb();
    }
  }
  QPixmap result = QPixmap::fromImage(image);
  result.setDevicePixelRatio(pixmap.devicePixelRatio());
  return result;
}

void ReplacePixelColour(QLabel& picture, std::uint32_t from, std::uint32_t to) {
  if (TagOf(picture) == 9) return;
  const QPixmap current = picture.pixmap();
  if (current.isNull()) return;
  picture.setPixmap(ReplacedColour(current, from, to));
}

void RecolourImageList(TImageList& list, std::uint32_t from, std::uint32_t to) {
  if (TagOf(list) == 9) return;
  for (QPixmap& image : list.Images) image = ReplacedColour(image, from, to);
}

void PressButton(QWidget& button) { button.move(button.x() + 1, button.y() + 1); }
void ReleaseButton(QWidget& button) { button.move(button.x() - 1, button.y() - 1); }

void DragWindow(QWidget& window) {
  if (QWindow* handle = window.windowHandle()) handle->startSystemMove();
}

// --- TFarbWechsel --------------------------------------------------------------------------

TFarbWechsel::TFarbWechsel(QWidget& window, std::uint32_t brandA, std::uint32_t brandB, std::uint32_t brandC)
    : window_(window), brandA_(brandA), brandB_(brandB), brandC_(brandC) {}

void TFarbWechsel::Apply() {
  for (QObject* component : window_.findChildren<QObject*>()) {
    if (TagOf(*component) == 9) continue;
    if (auto* list = qobject_cast<TImageList*>(component)) {
      RecolourImageList(*list, designA_, brandA_);
      RecolourImageList(*list, designB_, brandB_);
    } else if (auto* control = qobject_cast<QWidget*>(component); control && TagOf(*control) < 50) {
      RecolourControl(*control);
    }
  }
  designA_ = brandA_;
  designB_ = brandB_;
  designC_ = brandC_;
}

void TFarbWechsel::RecolourControl(QWidget& control) {
  if (control.objectName() == "rbPanQepModul") {
    if (auto* panel = qobject_cast<TRbPanel*>(&control)) panel->SetColor(brandC_);
    return;
  }
  const QWidget* parent = control.parentWidget();
  if (!parent) return;
  const QString parentName = parent->objectName();
  if (parentName != "rbPanQepModul" && parentName != "panQepModKomp" && parentName != "rbPanQepModKopf") return;
  if (auto* picture = qobject_cast<QLabel*>(&control); picture && !picture->pixmap().isNull()) {
    if (control.objectName() == "ImgLeiste0") ReplacePixelColour(*picture, designC_, brandC_);
    ReplacePixelColour(*picture, designA_, brandA_);
    ReplacePixelColour(*picture, designB_, brandB_);
  } else if (auto* panel = qobject_cast<TRbPanel*>(&control)) {
    panel->SetColor(brandC_);
    panel->SetBorderColor(brandC_);
  } else if (auto* button = qobject_cast<TRbButton*>(&control)) {
    button->SetOverTo(brandB_);
    button->SetDefaultTo(brandC_);
    // A button's glyph is a picture of the panel as well.
    if (!button->Glyph().isNull()) {
      button->SetGlyph(ReplacedColour(ReplacedColour(button->Glyph(), designA_, brandA_), designB_, brandB_));
    }
  }
}

}  // namespace qep
