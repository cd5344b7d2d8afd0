// The main window's form: the image lists, the viewer, and the full and compact panels
// built from one table of their components (name, parent, bounds, tag, caption, picture,
// state), followed by what the table cannot say (fonts, looks, the wiring of clicks).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTimer>

#include <variant>

#include "platform/desktop/desktop_shell.h"
#include "ui/click_image.h"
#include "ui/console_images.h"
#include "ui/fm_main.h"
#include "ui/fm_main_shared.h"

namespace qep {

using namespace fm_main;

namespace fm_main {

// Draws a 16 by 16 picture of two opposed arrows on a transparent ground. The upper arrow runs
// right, from (2,5) to a head at (13,5), and the lower one runs left, from (14,11) to a head at
// (3,11). They are green when available is true, and grey with a red stroke otherwise.
// PanelPictureOf asks only for the available form; the crossed form is for any caller passing
// false.
QPixmap DirectSymbol(bool available) {
  QPixmap pixmap(16, 16);
  // A new QPixmap's pixels are undefined, so it is cleared first; otherwise the corners around the
  // arrows could show noise instead of the panel behind them.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(available ? QColor(0x00, 0x80, 0x30) : QColor(0x80, 0x80, 0x80), 2));
  p.drawLine(QPointF(2, 5), QPointF(13, 5));
  p.drawLine(QPointF(10, 2), QPointF(13, 5));
  p.drawLine(QPointF(14, 11), QPointF(3, 11));
  p.drawLine(QPointF(6, 14), QPointF(3, 11));
  // The red stroke runs corner to corner, from (2,2) to (14,14), over the grey arrows, so it is
  // drawn after them.
  if (!available) {
    p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2));
    p.drawLine(QPointF(2, 2), QPointF(14, 14));
  }
  return pixmap;
}

}  // namespace fm_main

namespace {

// The operator list's rows: white, black text, the list picture 2 pixels from the left.
class OperatorRowDelegate : public QStyledItemDelegate {
 public:
  // Holds references, not copies, to the image list and the flag. Each paint reads the flag as it
  // stands then, so the popup's pictures follow a change of mode without rebuilding the rows. Both
  // referents must outlive the delegate.
  OperatorRowDelegate(QObject* parent, const TImageList& images, const bool& remoteAccess)
      : QStyledItemDelegate(parent), images_(images), remoteAccess_(remoteAccess) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Selected rows take the design's selection fill; all others are plain white, whatever the
    // style would paint.
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, selected ? WinColour(kDefaultSelectedFillColour) : QColor(Qt::white));
    // Picture 2 in remote access and 0 otherwise, the same indices SetRemoteAccessMode and
    // ShowChosenHost give the combo box's own items.
    const QPixmap picture = images_.At(remoteAccess_ ? 2 : 0);
    // Centres a 16-pixel picture vertically: in a 20-pixel row it sits at top + (20 - 16) / 2 =
    // top + 2.
    painter->drawPixmap(option.rect.left() + 2, option.rect.top() + (option.rect.height() - 16) / 2, picture);
    painter->setPen(Qt::black);
    // The text starts 28 pixels right of the row's left edge: 2 of margin, 16 of picture and 10 of
    // gap.
    painter->drawText(option.rect.adjusted(2 + 16 + 10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      index.data().toString());
  }
  // Keeps every row at least 20 pixels high, so the 16-pixel picture has 2 pixels above and below
  // it even under a small font.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 20));
    return size;
  }

 private:
  const TImageList& images_;
  const bool& remoteAccess_;
};

}  // namespace

// --- the table ---------------------------------------------------------------------------

// Where a component sits.
enum class PanelParent { Full, Header, Compact };

// The pictures of the table's images and the glyphs of its buttons.
enum class PanelPicture {
  // None makes PanelPictureOf return a null pixmap. A button then gets no glyph, and an image gets
  // an empty size.
  None,
  Product,
  EnglishFlag,
  HeaderStrip,
  Connected,
  Interrupted,
  FastChannel,
  DirectAvailable,
  TrueColourTop,
  TrueColourBottom,
  Warning,
  Indicator,
  Close,
  Minimise,
  Menu,
  Record,
  File,
  FromHost,
  Scale,
  EndSession,
  ViewDirection,
  RemoteControlOff,
  Backlog,
  WindowMode,
  SendScreen
};

// A row of the four mode buttons (Support, Present, Remote, Conference), kept in
// modeButtons_ by mode.
struct ModeButtonRow {};

// The member of the window that keeps a component of the table.
template <typename T>
using WindowMember = T* TFmMain::*;

using PanelSlot =
    std::variant<WindowMember<TRbButton>, WindowMember<QLabel>, WindowMember<TClickImage>, WindowMember<TRbPanel>,
                 WindowMember<QComboBox>, WindowMember<QListWidget>, WindowMember<QLineEdit>, ModeButtonRow>;

// Bit flags that can be combined, for example kHidden | kDisabled; kShown sets no bit.
// BuildPanelsFromTable reads kPressLook only for images.
enum PanelFlags : unsigned { kShown = 0, kHidden = 1, kDisabled = 2, kPressLook = 4 };

// One component of the table. Tags are stored for buttons, combo boxes and edits always, for
// images only when non-zero, and never for labels, panels or lists. Lists ignore the bounds
// entirely.
struct PanelEntry {
  PanelSlot slot;
  const char* name;
  PanelParent parent;
  QRect bounds;  // images: only the top left counts, the picture gives the size
  int tag = 0;
  // Used as the text of buttons, labels and edits and as the caption of panels; null leaves the
  // component without text.
  const char* caption = nullptr;  // UTF-8
  PanelPicture picture = PanelPicture::None;
  unsigned flags = kShown;
};

// The components in the order they are made (later ones lie above earlier ones).
const std::vector<PanelEntry>& TFmMain::PanelTable() {
  using P = PanelParent;
  using Pic = PanelPicture;
  // Built once, on the first call. The header band must come before every Header entry, because
  // BuildPanelsFromTable reads rbPanQepModKopf as the parent at the moment each entry is made.
  // imgStatWarn keeps its left edge, kWarningLeft, as its Tag too.
  static const std::vector<PanelEntry> table = {
      // Header band: dragging the window, close, minimise, menu, product picture, flag.
      {&TFmMain::rbPanQepModKopf, "rbPanQepModKopf", P::Full, QRect(2, 2, kPanelWidth - 4, 50)},
      {&TFmMain::rbtClose, "rbtClose", P::Header, QRect(6, 6, 20, 20), 0, nullptr, Pic::Close},
      {&TFmMain::btAblegen, "btAblegen", P::Header, QRect(30, 6, 20, 20), 0, nullptr, Pic::Minimise},
      {&TFmMain::btKontMenu, "btKontMenu", P::Header, QRect(54, 6, 20, 20), 0, nullptr, Pic::Menu},
      {&TFmMain::ImgQepSchr, "ImgQepSchr", P::Header, QRect(182, 10, 0, 0), 0, nullptr, Pic::Product},
      {&TFmMain::lbOperMod, "lbOperMod", P::Header, QRect(182, 6, 150, 40), 0, nullptr, Pic::None, kHidden},
      {&TFmMain::ImgLangFahne, "ImgLangFahne", P::Header, QRect(82, 10, 0, 0), 9, nullptr, Pic::EnglishFlag},
      {&TFmMain::ImgLeiste0, "ImgLeiste0", P::Full, QRect(2, 52, 0, 0), 0, nullptr, Pic::HeaderStrip},
      // Server
      {&TFmMain::lbVerbZuSrv, "lbVerbZuSrv", P::Full, QRect(12, 62, 230, 16)},
      {&TFmMain::edServer, "edServer", P::Full, QRect(12, 79, 94, 20), 0, kDesignServer.data()},
      {&TFmMain::edPort, "edPort", P::Full, QRect(109, 79, 46, 20), 0, "80"},
      {&TFmMain::edQEPSpeedPort, "edQEPSpeedPort", P::Full, QRect(60, 80, 40, 18), 0, "443", Pic::None, kHidden},
      {&TFmMain::ImSymVerb, "ImSymVerb", P::Full, QRect(178, 82, 0, 0), 0, nullptr, Pic::Connected, kHidden},
      {&TFmMain::ImSymVerbUnterbr, "ImSymVerbUnterbr", P::Full, QRect(178, 82, 0, 0), 0, nullptr, Pic::Interrupted,
       kHidden},
      {&TFmMain::ImgQepSpeed, "ImgQepSpeed", P::Full, QRect(176, 83, 0, 0), 0, nullptr, Pic::FastChannel, kHidden},
      {&TFmMain::ImgQEPDirect, "ImgQEPDirect", P::Full, QRect(158, 82, 0, 0), 0, nullptr, Pic::DirectAvailable,
       kHidden},
      {&TFmMain::ImgTrueColorOb, "ImgTrueColorOb", P::Full, QRect(194, 83, 0, 0), 0, nullptr, Pic::TrueColourTop,
       kHidden},
      {&TFmMain::ImgTrueColorUn, "ImgTrueColorUn", P::Full, QRect(194, 89, 0, 0), 0, nullptr,
       Pic::TrueColourBottom, kHidden},
      {&TFmMain::btIpPortSrv, "btIpPortSrv", P::Full, QRect(238, 72, 92, 26), 0, nullptr, Pic::None, kDisabled},
      // Operator
      {&TFmMain::lbGewOper, "lbGewOper", P::Full, QRect(12, 106, 220, 16), 0, nullptr, Pic::None, kHidden},
      {&TFmMain::cboxBetreuer, "cboxBetreuer", P::Full, QRect(12, 124, 218, 26), 1, nullptr, Pic::None, kHidden},
      {&TFmMain::lbOperCode, "lbOperCode", P::Full, QRect(), 0, nullptr, Pic::None, kHidden},
      {&TFmMain::btBetreuer, "btBetreuer", P::Full, QRect(238, 124, 92, 26), 0, nullptr, Pic::None, kDisabled},
      // The partner side has no operator; where the list would be it types its join code.
      {&TFmMain::edSitzCode, "edSitzCode", P::Full, QRect(12, 124, 218, 26), 0, nullptr, Pic::None, kHidden},
      // Modes: 76 by 30 each, 80 apart, from the left edge of the first.
      {ModeButtonRow{}, "", P::Full, QRect(12, 162, 76, 30), 0, nullptr, Pic::None, kDisabled},
      {&TFmMain::lbSitzbez, "lbSitzbez", P::Full, QRect(12, 200, 318, 18)},
      {&TFmMain::lbSitzArtBeschr, "lbSitzArtBeschr", P::Full, QRect(12, 218, 318, 44)},
      // Start and join code
      {&TFmMain::rbtnStart, "rbtnStart", P::Full, QRect(12, 266, 230, 52), 0, nullptr, Pic::None, kDisabled},
      {&TFmMain::rbPanSitzBeitrCode, "rbPanSitzBeitrCode", P::Full, QRect(248, 266, 82, 52), 0, nullptr, Pic::None,
       kHidden},
      // Status
      {&TFmMain::lbStatus, "lbStatus", P::Full, QRect(12, 324, 290, 18)},
      {&TFmMain::imgStatWarn, "imgStatWarn", P::Full, QRect(kWarningLeft, 325, 0, 0), kWarningLeft, nullptr,
       Pic::Warning, kHidden},
      {&TFmMain::ImgVisHauptKons, "ImgVisHauptKons", P::Full, QRect(311, 323, 0, 0), 0, nullptr, Pic::Indicator,
       kHidden},
      // Links and version
      {&TFmMain::panWerbBetr, "panWerbBetr", P::Full, QRect(12, 344, 150, 18), 0, "...", Pic::None, kHidden},
      {&TFmMain::panWerbQep, "panWerbQep", P::Full, QRect(170, 344, 160, 18), 0, kProductDomain.data()},
      {&TFmMain::lbVersion, "lbVersion", P::Full, QRect(12, 362, 150, 16)},

      // The compact panel of a live session. The Tags of the four direction-dependent
      // controls are their left edges when viewing (ArrangeDirectionButtons swaps them).
      {&TFmMain::btWechsOnlKomp, "btWechsOnlKomp", P::Compact, QRect(4, 3, 24, 22), 4, nullptr,
       Pic::ViewDirection},
      {&TFmMain::rbpanAktSitzPartn, "rbpanAktSitzPartn", P::Compact, QRect(4, 3, 24, 22), 0, nullptr, Pic::None,
       kHidden},
      {&TFmMain::btQepRec, "btQepRec", P::Compact, QRect(32, 3, 24, 22), 0, nullptr, Pic::Record},
      {&TFmMain::ImgDatueb, "ImgDatueb", P::Compact, QRect(62, 6, 0, 0), 0, nullptr, Pic::File, kPressLook},
      {&TFmMain::btZusFunktKomp, "btZusFunktKomp", P::Compact, QRect(84, 3, 24, 22), 0, nullptr, Pic::Menu},
      {&TFmMain::btDatVonRemHostTrans, "btDatVonRemHostTrans", P::Compact, QRect(448, 3, 24, 22), 0, nullptr,
       Pic::FromHost, kHidden},
      {&TFmMain::ImgVerbInd, "ImgVerbInd", P::Compact, QRect(150, 4, 0, 0), 0, nullptr, Pic::Indicator},
      {&TFmMain::ImgFenstMod, "ImgFenstMod", P::Compact, QRect(185, 6, 0, 0), 185, nullptr, Pic::WindowMode,
       kPressLook},
      {&TFmMain::btSkalieren, "btSkalieren", P::Compact, QRect(209, 3, 24, 22), 209, nullptr, Pic::Scale},
      {&TFmMain::ImgSchirmSenden, "ImgSchirmSenden", P::Compact, QRect(240, 6, 0, 0), 0, nullptr, Pic::SendScreen,
       kPressLook},
      // The viewing side's sign of the partner's permission to steer.
      {&TFmMain::ImgPartnerFernst, "ImgPartnerFernst", P::Compact, QRect(262, 4, 0, 0), 0, nullptr,
       Pic::RemoteControlOff, kHidden},
      {&TFmMain::ImgAnzSchirmAufb, "ImgAnzSchirmAufb", P::Compact, QRect(377, 4, 0, 0), 377, nullptr,
       Pic::Backlog},
      {&TFmMain::btFernstKontr, "btFernstKontr", P::Compact, QRect(401, 3, 24, 22), 401, nullptr,
       Pic::RemoteControlOff},
      {&TFmMain::ImgSchlKmp, "ImgSchlKmp", P::Compact, QRect(318, 6, 0, 0), 0, nullptr, Pic::EndSession,
       kPressLook},
  };
  return table;
}

// Reads ImgLVerbAnz, imgLBlickWechs, ImgLSchaltfl and flags_, so it gives usable pictures only
// after BuildForm has filled them. Index 2 of flags_ is the flag the language menu gives its
// English entry, whose tag is 2.
QPixmap TFmMain::PanelPictureOf(PanelPicture picture) const {
  switch (picture) {
    case PanelPicture::None:
      return {};
    case PanelPicture::Product:
      return ProductPicture();
    case PanelPicture::EnglishFlag:
      return flags_.value(2);
    case PanelPicture::HeaderStrip:
      return HeaderStrip(kPanelWidth - 4);
    case PanelPicture::Connected:
      return ConnectedSymbol();
    case PanelPicture::Interrupted:
      return InterruptedSymbol();
    case PanelPicture::FastChannel:
      return FastChannelSymbol();
    case PanelPicture::DirectAvailable:
      return DirectSymbol(true);
    // The two true-colour marks stack into one bar: the top one, 11 by 6, placed at y 83, covers
    // rows 83 to 88, and the bottom one, 11 by 3, starts at row 89.
    case PanelPicture::TrueColourTop: {
      QPixmap mark(11, 6);
      mark.fill(WinColour(kDesignColourB));
      return mark;
    }
    case PanelPicture::TrueColourBottom: {
      QPixmap mark(11, 3);
      mark.fill(WinColour(kDesignColourA));
      return mark;
    }
    case PanelPicture::Warning:
      return WarningMark();
    case PanelPicture::Indicator:
      return ImgLVerbAnz->At(0);
    case PanelPicture::Close:
      return ButtonGlyph(ButtonPicture::Close);
    case PanelPicture::Minimise:
      return ButtonGlyph(ButtonPicture::Minimise);
    case PanelPicture::Menu:
      return ButtonGlyph(ButtonPicture::Menu);
    case PanelPicture::Record:
      return ButtonGlyph(ButtonPicture::Record);
    case PanelPicture::File:
      return ButtonGlyph(ButtonPicture::File);
    case PanelPicture::FromHost:
      return ButtonGlyph(ButtonPicture::FromHost);
    case PanelPicture::Scale:
      return ButtonGlyph(ButtonPicture::Scale);
    case PanelPicture::EndSession:
      return ButtonGlyph(ButtonPicture::EndSession);
    case PanelPicture::ViewDirection:
      return imgLBlickWechs->At(0);
    case PanelPicture::RemoteControlOff:
      return imgLBlickWechs->At(4);
    case PanelPicture::Backlog:
      return imgLBlickWechs->At(6);
    case PanelPicture::WindowMode:
      return ImgLSchaltfl->At(0);
    case PanelPicture::SendScreen:
      return ButtonGlyph(ButtonPicture::SendScreen);
  }
  // Reached only by a value outside the enumeration, which then gets a null pixmap.
  return {};
}

// Makes the table's components and keeps each in its member.
void TFmMain::BuildPanelsFromTable() {
  // Components are made in table order; a Qt child made later paints above its earlier siblings,
  // which gives the stacking the table's comment describes.
  for (const PanelEntry& entry : PanelTable()) {
    // Full entries go on rbPanQepModul, Header entries on rbPanQepModKopf and Compact entries on
    // panQepModKomp. BuildForm makes the first and the last before this runs.
    QWidget* parent = entry.parent == PanelParent::Compact  ? static_cast<QWidget*>(panQepModKomp)
                      : entry.parent == PanelParent::Header ? static_cast<QWidget*>(rbPanQepModKopf)
                                                            : static_cast<QWidget*>(rbPanQepModul);
    const QString caption = entry.caption ? QString::fromUtf8(entry.caption) : QString();
    // Worked out for every entry, even for kinds that ignore it, such as combo boxes and edits.
    const QPixmap picture = PanelPictureOf(entry.picture);
    std::vector<QWidget*> made;
    // Finds which member the entry names through the variant's alternative, then stores the new
    // widget through the pointer to member, for example this->*&TFmMain::rbtClose.
    if (const auto* buttonSlot = std::get_if<WindowMember<TRbButton>>(&entry.slot)) {
      TRbButton* button = MakeButton(parent, entry.name, entry.bounds, entry.tag);
      if (!picture.isNull()) button->SetGlyph(picture);
      if (!caption.isEmpty()) button->setText(caption);
      this->*(*buttonSlot) = button;
      made.push_back(button);
    } else if (const auto* labelSlot = std::get_if<WindowMember<QLabel>>(&entry.slot)) {
      this->*(*labelSlot) = MakeLabel(parent, entry.name, entry.bounds, caption);
      made.push_back(this->*(*labelSlot));
    } else if (const auto* imageSlot = std::get_if<WindowMember<TClickImage>>(&entry.slot)) {
      // The picture sets the size; an entry with PanelPicture::None yields an image of zero size
      // at its top left.
      TClickImage* image = MakeImage(parent, entry.name, entry.bounds.topLeft(), picture);
      if (entry.tag != 0) SetTag(*image, entry.tag);
      // Stored as a dynamic property, for whatever code styles or handles presses on the image.
      if (entry.flags & kPressLook) image->setProperty("pressLook", true);
      this->*(*imageSlot) = image;
      made.push_back(image);
    } else if (const auto* panelSlot = std::get_if<WindowMember<TRbPanel>>(&entry.slot)) {
      auto* panel = new TRbPanel(parent);
      panel->setObjectName(entry.name);
      panel->setGeometry(entry.bounds);
      if (!caption.isEmpty()) panel->SetCaption(caption);
      this->*(*panelSlot) = panel;
      made.push_back(panel);
    } else if (const auto* boxSlot = std::get_if<WindowMember<QComboBox>>(&entry.slot)) {
      auto* box = new QComboBox(parent);
      box->setObjectName(entry.name);
      box->setGeometry(entry.bounds);
      SetTag(*box, entry.tag);
      this->*(*boxSlot) = box;
      made.push_back(box);
    } else if (const auto* editSlot = std::get_if<WindowMember<QLineEdit>>(&entry.slot)) {
      auto* edit = new QLineEdit(parent);
      edit->setObjectName(entry.name);
      edit->setGeometry(entry.bounds);
      if (!caption.isEmpty()) edit->setText(caption);
      SetTag(*edit, entry.tag);
      this->*(*editSlot) = edit;
      made.push_back(edit);
    } else if (const auto* listSlot = std::get_if<WindowMember<QListWidget>>(&entry.slot)) {
      // No geometry is set and the table's empty bounds go unused; lbOperCode only holds texts,
      // looked up by row in OperatorText.
      auto* list = new QListWidget(parent);
      list->setObjectName(entry.name);
      this->*(*listSlot) = list;
      made.push_back(list);
    } else if (std::holds_alternative<ModeButtonRow>(entry.slot)) {
      // The button of mode m sits (m - 1) * 80 pixels right of the table's left edge: a mode
      // numbered 3 lands at x = 12 + 160 = 172. Its Tag is m, which BindSkinnedButton compares
      // with the session's mode. modeButtons_, kModeButtonNames and kModeCaptions are all indexed
      // by m.
      for (int mode = kModeSupport; mode <= kModeConference; ++mode) {
        const QRect bounds = entry.bounds.translated((mode - 1) * 80, 0);
        TRbButton* button = MakeButton(parent, kModeButtonNames[mode], bounds, mode);
        button->setText(kModeCaptions[mode]);
        modeButtons_[static_cast<std::size_t>(mode)] = button;
        made.push_back(button);
      }
    }
    // The flags reach every widget the entry made, so all four mode buttons start disabled.
    for (QWidget* widget : made) {
      if (entry.flags & kHidden) widget->hide();
      if (entry.flags & kDisabled) widget->setEnabled(false);
    }
  }
}

// --- building -----------------------------------------------------------------------------

TRbButton* TFmMain::MakeButton(QWidget* parent, const char* name, const QRect& bounds, int tag) {
  // Every table button, rbtnStart and the mode buttons included, gets the hover and press handling
  // of BindSkinnedButton.
  auto* button = new TRbButton(parent);
  button->setObjectName(name);
  button->setGeometry(bounds);
  SetTag(*button, tag);
  BindSkinnedButton(*button);
  return button;
}

QLabel* TFmMain::MakeLabel(QWidget* parent, const char* name, const QRect& bounds, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(bounds);
  return label;
}

TClickImage* TFmMain::MakeImage(QWidget* parent, const char* name, const QPoint& position, const QPixmap& pixmap) {
  auto* image = new TClickImage(parent);
  image->setObjectName(name);
  image->setPixmap(pixmap);
  // deviceIndependentSize divides by the pixmap's pixel ratio: a 32 by 32 pixmap at ratio 2 makes
  // a 16 by 16 image.
  image->setGeometry(QRect(position, pixmap.deviceIndependentSize().toSize()));
  return image;
}

// Hovering paints the border in selectedBorderColour_, and leaving paints it silver again. A
// button named with "rbtn" whose Tag equals the session's mode is the exception, so the current
// mode's button keeps its marked border; on leaving, rbtnStart always returns to silver. The
// lambdas capture the button by reference.
void TFmMain::BindSkinnedButton(TRbButton& button) {
  connect(&button, &TRbButton::MouseEntered, this, [this, &button] {
    if (TagOf(button) != session_->SessionMode() || !button.objectName().startsWith("rbtn")) {
      button.SetBorderColor(selectedBorderColour_);
    }
  });
  connect(&button, &TRbButton::MouseLeft, this, [this, &button] {
    const bool modeButton = button.objectName().startsWith("rbtn") && button.objectName() != "rbtnStart";
    if (!(modeButton && TagOf(button) == session_->SessionMode())) button.SetBorderColor(kSilver);
  });
  connect(&button, &QAbstractButton::pressed, this, [&button] { PressButton(button); });
  connect(&button, &QAbstractButton::released, this, [this, &button] {
    ReleaseButton(button);
    // After any release except the operator button's, the keyboard goes back to the viewer, so
    // typed keys keep reaching the partner. btBetreuer is left out because its click gives the
    // focus to the operator list.
    if (&button != btBetreuer && scbSchirm) scbSchirm->setFocus();
  });
}

// Runs in a fixed order. Image lists and flags come first, for the table's pictures. The viewer
// and both panels follow as parents, then the table, then the dressing that uses its members, then
// the menu, which the tray icon needs.
void TFmMain::BuildForm() {
  // Image lists first: the panels' pictures come from them.
  const auto makeList = [this](const char* name, const QList<QPixmap>& images) {
    auto* list = new TImageList(this);
    list->setObjectName(name);
    list->Images.assign(images.begin(), images.end());
    return list;
  };
  ImgLVerbAnz = makeList("ImgLVerbAnz", IndicatorFrames());
  imgLBlickWechs = makeList("imgLBlickWechs", DirectionImages());
  imglBtnEinr = makeList("imglBtnEinr", StartGlyphs());
  Imgl16 = makeList("Imgl16", ListImages());
  ImgLSchaltfl = makeList("ImgLSchaltfl", WindowModeImages());
  imglCursor = makeList("imglCursor", CursorImages());
  flags_ = LanguageFlags();

  // The viewer is made before the panels, so the panels, as later children of the window, lie
  // above it.
  BuildViewer();
  rbPanQepModul = new TRbPanel(this);
  rbPanQepModul->setObjectName("rbPanQepModul");
  rbPanQepModul->setGeometry(0, 0, kPanelWidth, kPanelHeight);
  panQepModKomp = new TRbPanel(this);
  panQepModKomp->setObjectName("panQepModKomp");
  // The compact panel's Tag holds its width; it waits at kCompactParkTop, hidden by
  // DressCompactPanel, until a session shows it.
  SetTag(*panQepModKomp, kCompactWidth);
  panQepModKomp->setGeometry(0, kCompactParkTop, kCompactWidth, kCompactHeight);
  BuildPanelsFromTable();
  DressFullPanel();
  DressCompactPanel();
  BuildMenu();

  TimStartOps = new QTimer(this);
  TimStartOps->setObjectName("TimStartOps");
  // A single-shot timer of 250 ms: each start runs TimStartOpsTimer once, and a restart before it
  // fires pushes the call back.
  TimStartOps->setInterval(250);
  TimStartOps->setSingleShot(true);
  connect(TimStartOps, &QTimer::timeout, this, &TFmMain::TimStartOpsTimer);

  tiHaupt = new QSystemTrayIcon(QIcon(ProgramIcon()), this);
  tiHaupt->setObjectName("tiHaupt");
  tiHaupt->setToolTip("QEPWORKS");
  tiHaupt->setContextMenu(pmHaupt);
  connect(tiHaupt, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a plain activation brings the window back; a request for the context menu is left to
    // the menu set above.
    if (reason == QSystemTrayIcon::Trigger) {
      showNormal();
      raise();
      activateWindow();
    }
  });
  // Without a system tray the icon stays hidden, and the menu is reached only through the window's
  // own buttons and the menu key.
  if (QSystemTrayIcon::isSystemTrayAvailable()) tiHaupt->show();

  setWindowIcon(QIcon(ProgramIcon()));
  resize(kPanelWidth, kPanelHeight);
}

void TFmMain::BuildViewer() {
  scbSchirm = new QScrollArea(this);
  scbSchirm->setObjectName("scbSchirm");
  scbSchirm->setFrameShape(QFrame::NoFrame);
  scbSchirm->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Around a partner's screen smaller than the view: the panels' colour, not a dark frame.
  scbSchirm->setStyleSheet(QString("QScrollArea { background: %1; }").arg(WinColour(kDefaultPanelColour).name()));
  // StrongFocus lets the viewer take the keyboard by click and by Tab, which the buttons' release
  // handler and the compact bar rely on.
  scbSchirm->setFocusPolicy(Qt::StrongFocus);
  // Made without a parent: setWidget below reparents it to the scroll area, which deletes it.
  img32ViewerSchrm = new QLabel;
  img32ViewerSchrm->setObjectName("img32ViewerSchrm");
  img32ViewerSchrm->setProperty("qepKind", "none");
  scbSchirm->setWidget(img32ViewerSchrm);  // the scroll box owns it
  lbHorScroll = new QWidget(scbSchirm);
  lbHorScroll->setObjectName("lbHorScroll");
  lbHorScroll->hide();
  scbSchirm->hide();
}

// The full panel's looks, fonts and clicks.
void TFmMain::DressFullPanel() {
  rbPanQepModul->SetColor(kDefaultPanelColour);
  rbPanQepModul->SetBorderColor(0x909090);
  rbPanQepModul->SetBorderWidth(2);
  rbPanQepModKopf->SetColor(0xFFFFFF);
  rbPanQepModKopf->SetBorderWidth(0);
  // Dragging the white header band with the left button moves the whole window.
  connect(rbPanQepModKopf, &TRbPanel::MousePressed, this, [this](QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) DragWindow(*this);
  });
  connect(rbtClose, &QAbstractButton::clicked, this, &TFmMain::btEnde1Click);
  connect(btAblegen, &QAbstractButton::clicked, this, [this] { showMinimized(); });
  connect(btKontMenu, &QAbstractButton::clicked, this,
          [this] { pmHaupt->popup(mapToGlobal(QPoint(btKontMenu->x() + 12, btKontMenu->y() + 8))); });
  lbOperMod->setProperty("qepKind", "image");
  lbOperMod->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // 85 percent of the window's font: 10 points become 8.5.
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  QFont bold = font();
  bold.setBold(true);
  lbVerbZuSrv->setFont(small);
  edServer->setFont(bold);
  // Address and port can be corrected by hand; Enter searches the typed server at once.
  edServer->setMaxLength(161);
  // Letters, digits and the signs . - _ : [ ] are accepted, so host names and IP literals such as
  // [::1] can be typed; the pattern caps the length at 161, like setMaxLength.
  edServer->setValidator(
      new QRegularExpressionValidator(QRegularExpression(R"([A-Za-z0-9.\-_:\[\]]{0,161})"), edServer));
  for (QLineEdit* port : {edPort, edQEPSpeedPort}) {
    port->setMaxLength(5);
    // Digits only, at most five; the hidden QEPSpeed port field gets the same rule.
    port->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), port));
  }
  for (QLineEdit* field : {edServer, edPort}) {
    // A read-only field loses its white ground and border and reads like a label; the editable
    // look returns when read-only is cleared.
    field->setStyleSheet(
        "QLineEdit { background: white; border: 1px solid #C0C0C0; padding-left: 2px; }"
        "QLineEdit:read-only { background: transparent; border: none; }");
    // Only the server and port fields search on Enter; the QEPSpeed port field has no such
    // connection.
    connect(field, &QLineEdit::returnPressed, this, &TFmMain::SearchTypedServer);
  }
  ImgQEPDirect->setCursor(Qt::PointingHandCursor);
  connect(ImgQEPDirect, &TClickImage::Clicked, this, &TFmMain::ImgQEPDirectClick);
  ImgTrueColorOb->setScaledContents(true);
  ImgTrueColorUn->setScaledContents(true);
  connect(btIpPortSrv, &QAbstractButton::clicked, this, &TFmMain::btIpPortSrvClick);

  lbGewOper->setFont(small);
  // The delegate holds a reference to remoteAccessMode_, so the rows' pictures follow
  // SetRemoteAccessMode. Being parented to the combo box, it is deleted with the box.
  cboxBetreuer->setItemDelegate(new OperatorRowDelegate(cboxBetreuer, *Imgl16, remoteAccessMode_));
  cboxBetreuer->setStyleSheet(
      "QComboBox { background: white; border: 1px solid #C0C0C0; padding-left: 4px; }"
      "QComboBox::drop-down { border: none; width: 18px; }");
  connect(btBetreuer, &QAbstractButton::clicked, this, [this] {
    // Focus first, so keys go to the list and not back to the viewer while the popup is open.
    cboxBetreuer->setFocus();
    cboxBetreuer->showPopup();
  });
  for (int mode = kModeSupport; mode <= kModeConference; ++mode) {
    connect(modeButtons_[static_cast<std::size_t>(mode)], &QAbstractButton::clicked, this,
            [this, mode] { rbtnsSitzmodus(mode); });
  }
  lbSitzbez->setFont(bold);
  lbSitzArtBeschr->setWordWrap(true);
  lbSitzArtBeschr->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  rbtnStart->SetGlyph(imglBtnEinr->At(0));
  rbtnStart->setFont(bold);
  connect(rbtnStart, &QAbstractButton::clicked, this, &TFmMain::rbtnStartClick);
  rbPanSitzBeitrCode->SetColor(0xFFFFFF);
  rbPanSitzBeitrCode->SetBorderColor(kDesignColourB);
  rbPanSitzBeitrCode->SetCaptionColour(kDesignColourA);
  QFont codeFont = font();
  // The join code is 30 percent larger than the window font (10 points become 13), bold, with one
  // extra pixel between characters.
  codeFont.setPointSizeF(codeFont.pointSizeF() * 1.3);
  codeFont.setBold(true);
  codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  rbPanSitzBeitrCode->SetCaptionFont(codeFont);
  rbPanSitzBeitrCode->setToolTip(QString::fromUtf8("Sitzungscode für den Beitritt"));

  lbStatus->setCursor(Qt::ArrowCursor);
  // Every event of the status label passes through this window's eventFilter before the label sees
  // it.
  lbStatus->installEventFilter(this);

  for (TRbPanel* link : {panWerbBetr, panWerbQep}) {
    link->SetBorderWidth(0);
    link->SetCaptionColour(kDesignColourA);
    connect(link, &TRbPanel::MouseEntered, this, [this, link] { ShowLink(*link, true); });
    connect(link, &TRbPanel::MouseLeft, this, [this, link] { ShowLink(*link, false); });
  }
  panWerbQep->SetCaptionFont(small);
  connect(panWerbBetr, &TRbPanel::Clicked, this,
          [this] { OpenWithDesktop(panWerbBetr->toolTip().toStdString()); });
  connect(panWerbQep, &TRbPanel::Clicked, this, [] { OpenWithDesktop("http://" + std::string(kProductDomain)); });
  lbVersion->setFont(small);
  lbVersion->setStyleSheet("color: #808080;");
  rbPanQepModul->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(rbPanQepModul, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The menu opens here only when the dynamic property menuAttached is true; an unset property
    // reads as false, so by default a right click on the full panel does nothing.
    if (rbPanQepModul->property("menuAttached").toBool()) pmHaupt->popup(rbPanQepModul->mapToGlobal(at));
  });
}

// The compact panel's looks, dragging and clicks.
void TFmMain::DressCompactPanel() {
  panQepModKomp->SetColor(kDefaultPanelColour);
  panQepModKomp->SetBorderColor(0x909090);
  connect(panQepModKomp, &TRbPanel::MousePressed, this, [this](QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The start point is kept in screen coordinates, because the panel itself moves under the
    // mouse during the drag.
    dragOrigin_ = event->globalPosition().toPoint();
    dragging_ = true;
  });
  connect(panQepModKomp, &TRbPanel::MouseMoved, this, [this](QMouseEvent* event) {
    if (!dragging_) return;
    const QPoint now = event->globalPosition().toPoint();
    // Each move applies only the step since the last event and then resets the origin. A press at
    // (500,300) followed by a move to (507,296) shifts by (7,-4), and the next step is measured
    // from (507,296).
    const QPoint step = now - dragOrigin_;
    // While presenting, the whole window moves; otherwise only the compact panel moves, inside the
    // window.
    if (session_->Presenting())
      move(pos() + step);
    else
      panQepModKomp->move(panQepModKomp->pos() + step);
    dragOrigin_ = now;
    // Reported after every step, so the session's click handling always holds the current window
    // rectangle.
    session_->PassWindowRectToClicks();
  });
  connect(panQepModKomp, &TRbPanel::MouseReleased, this, [this](QMouseEvent* event) {
    // Only the left button ends a drag, as only the left button starts one.
    if (event->button() == Qt::LeftButton) dragging_ = false;
  });
  connect(btWechsOnlKomp, &QAbstractButton::clicked, this, &TFmMain::btWechsOnlFensterClick);
  connect(btZusFunktKomp, &QAbstractButton::clicked, this, [this] {
    pmHaupt->popup(panQepModKomp->mapToGlobal(QPoint(btZusFunktKomp->x() + 12, btZusFunktKomp->y() + 8)));
  });
  // Both the connection indicator and the backlog picture open the same handler on a double click.
  connect(ImgVerbInd, &TClickImage::DoubleClicked, this, &TFmMain::ImgVerbIndDblClick);
  connect(ImgFenstMod, &TClickImage::Clicked, this, &TFmMain::btFenstModClick);
  ImgAnzSchirmAufb->setToolTip(QString::fromUtf8("Synchronisationspuffer zum Partner"));
  connect(ImgAnzSchirmAufb, &TClickImage::DoubleClicked, this, &TFmMain::ImgVerbIndDblClick);
  connect(btFernstKontr, &QAbstractButton::clicked, this, &TFmMain::btFernstKontr1Click);
  connect(ImgSchlKmp, &TClickImage::Clicked, this, &TFmMain::btEnde1Click);
  ImgSchirmSenden->setToolTip(QString::fromUtf8("Schirm zum Partner senden"));
  // Keys typed into the viewer belong to the partner: no button of the bar ever takes the
  // keyboard focus, so neither Tab nor a space can reach (and press) one of them.
  for (QAbstractButton* button : panQepModKomp->findChildren<QAbstractButton*>()) {
    button->setFocusPolicy(Qt::NoFocus);
  }
  // The compact panel starts hidden; BuildForm has already parked it at kCompactParkTop.
  panQepModKomp->hide();
}

}  // namespace qep
