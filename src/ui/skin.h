// The skinned look shared by the console's windows: the skinned panel TRbPanel and the
// skinned button TRbButton, Windows colour values, the pixel recolouring of pictures and
// image lists, the main window recolourer TFarbWechsel, the pressed look of buttons and
// dragging a borderless window by its header.
//
// Colours are Windows colour values (blue, green, red from the high byte down), as the
// customisation block stores them. A component's Tag is the dynamic property "Tag"; a
// component whose Tag is 9 is never recoloured.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace qep {

inline constexpr std::uint32_t kDesignColourA = 0x663300;  // dark colour in pictures
inline constexpr std::uint32_t kDesignColourB = 0xEA8500;  // accent
inline constexpr std::uint32_t kDesignColourC = 0xFFFFFF;  // panels
inline constexpr std::uint32_t kSilver = 0xC0C0C0;
inline constexpr std::uint32_t kDefaultSelectedBorderColour = 0xEA8500;
inline constexpr std::uint32_t kDefaultSelectedFillColour = 0xFFEACC;
inline constexpr std::uint32_t kDefaultPanelColour = 0xF4EEED;

// The three accent colours of an installation (customisation block, else the defaults);
// the main window holds them and hands them to every window it opens.
struct AccentColours {
  std::uint32_t SelectedBorder = kDefaultSelectedBorderColour;
  std::uint32_t SelectedFill = kDefaultSelectedFillColour;
  std::uint32_t Panel = kDefaultPanelColour;
};

QColor WinColour(std::uint32_t colour);
std::uint32_t ToWinColour(const QColor& colour);

int TagOf(const QObject& component);
void SetTag(QObject& component, int tag);

// TRbPanel: a filled panel with a border and an optional centred caption.
class TRbPanel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString caption READ Caption WRITE SetCaption)

 public:
  explicit TRbPanel(QWidget* parent = nullptr);
  std::uint32_t Color() const { return colour_; }
  void SetColor(std::uint32_t colour);
  std::uint32_t BorderColor() const { return border_; }
  void SetBorderColor(std::uint32_t colour);
  void SetBorderWidth(int width);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  void SetCaptionFont(const QFont& font);
  void SetCaptionColour(std::uint32_t colour);
  void SetLinkLook(bool underlined);

 signals:
  void Clicked();
  void MouseEntered();
  void MouseLeft();
  void MousePressed(QMouseEvent* event);
  void MouseMoved(QMouseEvent* event);
  void MouseReleased(QMouseEvent* event);
  void DoubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::uint32_t colour_ = kDefaultPanelColour;
  std::uint32_t border_ = kSilver;
  int borderWidth_ = 1;
  QString caption_;
  QFont captionFont_;
  std::uint32_t captionColour_ = 0x000000;
  bool underlined_ = false;
};

// TRbButton: a button with a white-to-colour gradient, a border that lights up under the
// mouse (the window decides the colours) and an optional glyph left of its caption.
class TRbButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TRbButton(QWidget* parent = nullptr);
  std::uint32_t BorderColor() const { return border_; }
  void SetBorderColor(std::uint32_t colour);
  std::uint32_t DefaultTo() const { return defaultTo_; }
  void SetDefaultTo(std::uint32_t colour);
  std::uint32_t OverTo() const { return overTo_; }
  void SetOverTo(std::uint32_t colour);
  void SetGlyph(const QPixmap& glyph);
  const QPixmap& Glyph() const { return glyph_; }
  bool Hovered() const { return hovered_; }
  // The button as LockModeButtons leaves rbtnStart: it no longer reacts to the mouse.
  void SetInert(bool inert) { inert_ = inert; }
  bool Inert() const { return inert_; }

  QSize sizeHint() const override;

 signals:
  void MouseEntered();
  void MouseLeft();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::uint32_t border_ = kSilver;
  std::uint32_t defaultTo_ = kDefaultPanelColour;
  std::uint32_t overTo_ = kDefaultSelectedFillColour;
  QPixmap glyph_;
  bool hovered_ = false;
  bool inert_ = false;
};

// An image list of the form: pictures of one size, addressed by index.
class TImageList : public QObject {
  Q_OBJECT

 public:
  explicit TImageList(QObject* parent = nullptr) : QObject(parent) {}
  std::vector<QPixmap> Images;
  QPixmap At(int index) const;
};

// Every pixel of exactly `from` becomes `to`; nothing for a picture whose Tag is 9.
void ReplacePixelColour(QLabel& picture, std::uint32_t from, std::uint32_t to);
QPixmap ReplacedColour(const QPixmap& pixmap, std::uint32_t from, std::uint32_t to);
// The same for every image of the list, unless the list's Tag is 9.
void RecolourImageList(TImageList& list, std::uint32_t from, std::uint32_t to);

// PressButton / ReleaseButton: the pressed look, one pixel right and down and back.
void PressButton(QWidget& button);
void ReleaseButton(QWidget& button);

// Lets the window system move the window with the pointer (the header drag).
void DragWindow(QWidget& window);

// A rectangle drawn with a pen and no fill (a frame around an edit, a memo).
class TShape : public QWidget {
  Q_OBJECT

 public:
  explicit TShape(QWidget* parent, std::uint32_t pen = kSilver);
  // Keeps the shape `left`..`bottom` pixels outside `target` and shown exactly while the
  // target is (an edit that a dialog hides and shows keeps its frame with it).
  void Surround(QWidget& target, int left, int top, int right, int bottom);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Follow();
  std::uint32_t pen_;
  QWidget* target_ = nullptr;
  QMargins margins_;
};

// The look of a dialog's frame panel: its colour becomes the panel colour; its skinned
// buttons (Tag not 9) take the accent colours; every edit directly on it turns white and
// gets a thin silver frame (owned by the panel) one pixel around it.
void SkinFramePanel(TRbPanel& panel, const AccentColours& accents);

// The hover and press behaviour of a dialog's skinned button: its border lights up in the
// selected border colour under the mouse, and it moves by a pixel while pressed.
void BindSkinnedButton(TRbButton& button, const AccentColours& accents);

// The rows of the remote-access lists (hosts, network segments) as the program draws them
// in report style. The colours of a row: pen of its rectangle, fill, text.
struct RowColours {
  std::uint32_t Pen;
  std::uint32_t Brush;
  std::uint32_t Text;
  bool operator==(const RowColours&) const = default;
};
inline constexpr std::uint32_t kLightGrey = 0xDCDCDC;
inline constexpr std::uint32_t kGreyText = 0x808080;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;
// A host row: image 1 marks a host that cannot be reached (grey); the focused row takes the
// accent colours, or light grey for such a host.
RowColours HostRowColours(bool focused, int imageIndex, const AccentColours& accents);
RowColours SegmentRowColours(bool focused, const AccentColours& accents);

// Draws the rows of a report-style list (a QTreeView) as DrawHostRow and DrawSegmentRow
// do; the item's image index is its Qt::UserRole value. In any other view the default
// drawing stays.
class TReportRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  enum class Kind { Host, Segment };
  TReportRowDelegate(Kind kind, const AccentColours& accents, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), kind_(kind), accents_(accents) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  Kind kind_;
  AccentColours accents_;
};

// Recolours the main window: design colours A, B, C become the brand colours.
class TFarbWechsel {
 public:
  TFarbWechsel(QWidget& window, std::uint32_t brandA, std::uint32_t brandB, std::uint32_t brandC);
  void Apply();

 private:
  void RecolourControl(QWidget& control);

  QWidget& window_;
  std::uint32_t designA_ = kDesignColourA, designB_ = kDesignColourB, designC_ = kDesignColourC;
  std::uint32_t brandA_, brandB_, brandC_;
};

}  // namespace qep
