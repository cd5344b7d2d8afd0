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
