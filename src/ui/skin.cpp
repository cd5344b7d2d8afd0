/*
 * Draws the console's own widgets (rounded panels, gradient buttons, outline frames and report
 * rows) and recolours their pictures from one colour scheme to another. Colours are carried as
 * integers with red in the low byte, blue in the third byte, and become QColor only when painted.
 * A Tag property of 9 keeps a component out of the recolouring. TFarbWechsel::Apply walks a
 * window's children and swaps its design colours for the brand colours in image lists, pictures,
 * panels and buttons under the module panels. It then keeps the brand colours as the design
 * colours that the next Apply swaps from.
 */
#include "ui/skin.h"

#include <QEnterEvent>
#include <QIcon>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeView>
#include <QWindow>

#include <vector>

namespace qep {

// Red comes from the low byte, green from the next, blue from the third; the top byte is ignored.
// For example, 0xFF8000 gives red 0, green 0x80, blue 0xFF.
QColor WinColour(std::uint32_t colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

// The inverse of WinColour; the colour's alpha is dropped, so the top byte is always 0.
std::uint32_t ToWinColour(const QColor& colour) {
  return static_cast<std::uint32_t>(colour.red()) | (static_cast<std::uint32_t>(colour.green()) << 8) |
         (static_cast<std::uint32_t>(colour.blue()) << 16);
}

// The tag is a dynamic property; a component without one reads as 0.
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
  // The box is inset by half the border width, so the pen, which is centred on the outline, stays
  // inside the widget. A 2-pixel border insets by 1 on each side.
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
    // The caption is centred on the whole widget, not on the inset box.
    painter.drawText(rect(), Qt::AlignCenter, caption_);
  }
}

void TRbPanel::enterEvent(QEnterEvent*) { emit MouseEntered(); }
void TRbPanel::leaveEvent(QEvent*) { emit MouseLeft(); }
void TRbPanel::mousePressEvent(QMouseEvent* event) { emit MousePressed(event); }
void TRbPanel::mouseMoveEvent(QMouseEvent* event) { emit MouseMoved(event); }
void TRbPanel::mouseReleaseEvent(QMouseEvent* event) {
  emit MouseReleased(event);
  // Clicked is emitted only for a left-button release inside the panel; a press dragged out and
  // released elsewhere yields MouseReleased alone.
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
  // The lower gradient colour switches to the hover colour only while the button is hovered,
  // enabled and not inert; the top is always white.
  const bool lit = hovered_ && isEnabled() && !inert_;
  gradient.setColorAt(0, Qt::white);
  gradient.setColorAt(1, WinColour(lit ? overTo_ : defaultTo_));
  painter.setBrush(gradient);
  painter.setPen(QPen(isEnabled() ? WinColour(border_) : QColor(0xD8, 0xD8, 0xD8), 1));
  painter.drawRoundedRect(box, 3, 3);

  // The content area is inset 4 pixels left and right and 2 pixels top and bottom.
  QRect area = rect().adjusted(4, 2, -4, -2);
  if (!glyph_.isNull()) {
    const QSize size = glyph_.deviceIndependentSize().toSize();
    const int top = (height() - size.height()) / 2;
    // A glyph alone is centred. With text, the glyph sits 2 pixels into the area and the text
    // starts 8 pixels after it. A 16-pixel glyph is drawn at x 6, and the text begins at 28.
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
    // Without a glyph the text is centred; with one it is left-aligned beside it and vertically
    // centred.
    const int flags = glyph_.isNull() || text().isEmpty() ? Qt::AlignCenter : (Qt::AlignVCenter | Qt::AlignLeft);
    painter.drawText(area, flags | Qt::TextWordWrap, text());
  }
}

void TRbButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  // An inert button still tracks hover for painting but sends no enter or leave signals.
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
  // Blocking the release as well as the press keeps an inert button from ever emitting clicked.
  if (inert_) return;
  QAbstractButton::mouseReleaseEvent(event);
}

// --- pictures ------------------------------------------------------------------------------

QPixmap TImageList::At(int index) const {
  // An index outside the list yields a null pixmap rather than failing.
  if (index < 0 || index >= static_cast<int>(Images.size())) return {};
  return Images[static_cast<std::size_t>(index)];
}

QPixmap ReplacedColour(const QPixmap& pixmap, std::uint32_t from, std::uint32_t to) {
  if (pixmap.isNull()) return pixmap;
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  // Only the RGB part is compared. Only fully opaque pixels are replaced, so antialiased edges
  // keep their colour, and the replacement is always opaque.
  const QRgb source = WinColour(from).rgb() & 0xFFFFFF;
  const QColor target = WinColour(to);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) == 255 && (line[x] & 0xFFFFFF) == source) line[x] = target.rgb();
    }
  }
  QPixmap result = QPixmap::fromImage(image);
  // The device pixel ratio is carried over so a high-resolution glyph keeps its logical size.
  result.setDevicePixelRatio(pixmap.devicePixelRatio());
  return result;
}

void ReplacePixelColour(QLabel& picture, std::uint32_t from, std::uint32_t to) {
  // A picture tagged 9 keeps its colours.
  if (TagOf(picture) == 9) return;
  const QPixmap current = picture.pixmap();
  if (current.isNull()) return;
  picture.setPixmap(ReplacedColour(current, from, to));
}

void RecolourImageList(TImageList& list, std::uint32_t from, std::uint32_t to) {
  if (TagOf(list) == 9) return;
  for (QPixmap& image : list.Images) image = ReplacedColour(image, from, to);
}

// Pressing shifts the button one pixel down and right and releasing shifts it back, so each press
// needs its matching release or the button drifts.
void PressButton(QWidget& button) { button.move(button.x() + 1, button.y() + 1); }
void ReleaseButton(QWidget& button) { button.move(button.x() - 1, button.y() - 1); }

void DragWindow(QWidget& window) {
  // The window manager takes over the drag; nothing happens while the widget has no native window.
  if (QWindow* handle = window.windowHandle()) handle->startSystemMove();
}

TShape::TShape(QWidget* parent, std::uint32_t pen) : QWidget(parent), pen_(pen) {
  // The frame lets mouse events through to the widgets beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(WinColour(pen_), 1));
  painter.setBrush(Qt::NoBrush);
  // The rectangle is shrunk by one so the 1-pixel line's right and bottom edges fall inside the
  // widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TShape::Surround(QWidget& target, int left, int top, int right, int bottom) {
  target_ = &target;
  margins_ = QMargins(left, top, right, bottom);
  target.installEventFilter(this);
  Follow();
}

void TShape::Follow() {
  if (!target_) return;
  setGeometry(target_->geometry().marginsAdded(margins_));
  // Visibility follows the target's own hidden flag. stackUnder keeps the frame behind the target,
  // so only its margin shows.
  setVisible(!target_->isHidden());
  stackUnder(target_);
}

bool TShape::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_) {
    switch (event->type()) {
      case QEvent::ShowToParent:  // also while the window itself is not shown yet
      case QEvent::HideToParent:
      case QEvent::Move:
      case QEvent::Resize:
        Follow();
        break;
      default:
        break;
    }
  }
  // Events are passed on, never swallowed.
  return QWidget::eventFilter(watched, event);
}

void SkinFramePanel(TRbPanel& panel, const AccentColours& accents) {
  panel.SetColor(accents.Panel);
  std::vector<QWidget*> edits;
  // Only the panel's direct children are looked at.
  for (QObject* child : panel.children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget) continue;
    // Edits are collected first and framed in a second loop, because each TShape becomes a new
    // child of the panel and would change children() while it is being iterated.
    if (widget->inherits("QLineEdit") || widget->inherits("QPlainTextEdit") || widget->inherits("QTextEdit")) {
      edits.push_back(widget);
    } else if (auto* button = qobject_cast<TRbButton*>(widget); button && TagOf(*button) != 9) {
      button->SetOverTo(accents.SelectedFill);
      button->SetDefaultTo(accents.Panel);
    }
  }
  for (QWidget* edit : edits) {
    edit->setAutoFillBackground(true);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    edit->setPalette(palette);
    auto* frame = new TShape(&panel);
    frame->setObjectName(edit->objectName() + "Rahmen");
    // The frame stands 2 pixels out at the sides and 1 pixel at the top and bottom.
    frame->Surround(*edit, 2, 1, 2, 1);
  }
}

void BindSkinnedButton(TRbButton& button, const AccentColours& accents) {
  // The border shows the selection colour while hovered and silver otherwise. Press and release
  // shift the button by a pixel through PressButton and ReleaseButton.
  QObject::connect(&button, &TRbButton::MouseEntered, &button,
                   [&button, border = accents.SelectedBorder] { button.SetBorderColor(border); });
  QObject::connect(&button, &TRbButton::MouseLeft, &button, [&button] { button.SetBorderColor(kSilver); });
  QObject::connect(&button, &QAbstractButton::pressed, &button, [&button] { PressButton(button); });
  QObject::connect(&button, &QAbstractButton::released, &button, [&button] { ReleaseButton(button); });
}

// --- list rows -------------------------------------------------------------------------------

RowColours HostRowColours(bool focused, int imageIndex, const AccentColours& accents) {
  // Image index 1 gives the grey look: a silver border and light grey fill when focused, grey text
  // otherwise.
  const bool unreachable = imageIndex == 1;
  if (focused) {
    return unreachable ? RowColours{kSilver, kLightGrey, 0x000000}
                       : RowColours{accents.SelectedBorder, accents.SelectedFill, 0x000000};
  }
  return {kWhite, kWhite, unreachable ? kGreyText : 0x000000};
}

RowColours SegmentRowColours(bool focused, const AccentColours& accents) {
  return focused ? RowColours{accents.SelectedBorder, accents.SelectedFill, 0x000000}
                 : RowColours{kWhite, kWhite, 0x000000};
}

void TReportRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  // Only rows of a QTreeView are drawn as report rows.
  if (!qobject_cast<const QTreeView*>(option.widget)) {
    QStyledItemDelegate::paint(painter, option, index);  // not a report: default drawing
    return;
  }
  const QModelIndex first = index.siblingAtColumn(0);
  // The image index is read from column 0, so every cell of a row gets the same colours.
  const int imageIndex = first.data(Qt::UserRole).toInt();
  // A row counts as focused when it is selected or has focus.
  const bool focused = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
  const RowColours colours =
      kind_ == Kind::Host ? HostRowColours(focused, imageIndex, accents_) : SegmentRowColours(focused, accents_);
  painter->save();
  painter->setPen(QPen(WinColour(colours.Pen), 1));
  painter->setBrush(WinColour(colours.Brush));
  painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
  painter->setPen(WinColour(colours.Text));
  const bool host = kind_ == Kind::Host;
  QRect label = option.rect;
  // Only column 0 draws the 16-pixel icon, 8 pixels in for hosts and 5 for segments. Its text
  // starts past the icon.
  if (index.column() == 0) {
    const QPixmap image = first.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16);
    painter->drawPixmap(option.rect.left() + (host ? 8 : 5), option.rect.top(), image);
    label.setLeft(label.left() + (host ? 8 : 5) + 16);
  }
  // All text is then moved a further 9 pixels right and 2 down for hosts, or 6 right for segments.
  label.translate(host ? 9 : 6, host ? 2 : 0);
  const int flags = host ? (Qt::AlignLeft | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignVCenter);
  painter->drawText(label, flags, index.data(Qt::DisplayRole).toString());
  painter->restore();
}

// --- TFarbWechsel --------------------------------------------------------------------------

TFarbWechsel::TFarbWechsel(QWidget& window, std::uint32_t brandA, std::uint32_t brandB, std::uint32_t brandC)
    : window_(window), brandA_(brandA), brandB_(brandB), brandC_(brandC) {}

void TFarbWechsel::Apply() {
  // findChildren searches recursively, so nested components are reached too.
  for (QObject* component : window_.findChildren<QObject*>()) {
    if (TagOf(*component) == 9) continue;
    if (auto* list = qobject_cast<TImageList*>(component)) {
      // The two swaps run in turn, so a pixel that the first turns into designB_ is changed again
      // by the second.
      RecolourImageList(*list, designA_, brandA_);
      RecolourImageList(*list, designB_, brandB_);
    } else if (auto* control = qobject_cast<QWidget*>(component); control && TagOf(*control) < 50) {
      RecolourControl(*control);
    }
  }
  // Keeping the brand colours as design colours means a second Apply with the same brands finds
  // pixels already in those colours.
  designA_ = brandA_;
  designB_ = brandB_;
  designC_ = brandC_;
}

void TFarbWechsel::RecolourControl(QWidget& control) {
  // The module panel itself only takes brand colour C as its fill.
  if (control.objectName() == "rbPanQepModul") {
    if (auto* panel = qobject_cast<TRbPanel*>(&control)) panel->SetColor(brandC_);
    return;
  }
  const QWidget* parent = control.parentWidget();
  if (!parent) return;
  const QString parentName = parent->objectName();
  // Apart from the module panel itself, only the direct children of these three named panels are
  // recoloured.
  if (parentName != "rbPanQepModul" && parentName != "panQepModKomp" && parentName != "rbPanQepModKopf") return;
  if (auto* picture = qobject_cast<QLabel*>(&control); picture && !picture->pixmap().isNull()) {
    // The picture named ImgLeiste0 also has colour C swapped, before A and B.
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
