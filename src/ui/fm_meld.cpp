/*
 * Shows a small frameless, topmost notice window that does not take focus: a title, a read-only
 * text looked up by key, a 48-pixel picture, a link line and an OK button, which LayOut stacks top
 * to bottom. The kind given at construction picks the text box's height, its left edge and the
 * picture through kLayouts. A single-shot timer, restarted after each tick, drives the window:
 * other kinds lay out on tick 1 and show on tick 2, while kind 3 starts at tick 2 and cycles
 * pictures 1 to 4 from tick 3; each kind closes at kCloseTick. Clicking the link opens the web
 * address and closes the window.
 */
#include "ui/fm_meld.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include "config/language.h"
#include "ui/console_images.h"
#include "ui/monitor_custom_form.h"

namespace qep {

namespace {

// Per notice kind: the text box's height and left edge and the picture index.
struct KindLayout {
  int kind;
  int memoHeight;
  int memoLeft;
  int picture;
};
constexpr KindLayout kLayouts[] = {{3, 40, 60, 1}, {4, 30, 60, 0}, {7, 30, 60, 0}, {9, 30, 60, 6}};

const KindLayout& LayoutOf(int kind) {
  for (const KindLayout& layout : kLayouts) {
    if (layout.kind == kind) return layout;
  }
  // That fallback is kind 4's entry.
  return kLayouts[1];  // an unknown kind looks like a plain notice
}

// imglMeldungen, 48 by 48: 0 information, 1 to 4 the two screens trading places, 5 the
// side mark, 6 files arriving; drawn in the design colours.
std::vector<QPixmap> NoticePictures() {
  std::vector<QPixmap> pictures;
  const QColor a = WinColour(kDesignColourA), b = WinColour(kDesignColourB);
  for (int index = 0; index < 7; ++index) {
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    if (index == 0 || index == 5) {
      p.setBrush(index == 0 ? b : a);
      p.drawEllipse(4, 4, 40, 40);
      p.setBrush(Qt::white);
      p.drawRect(21, 20, 6, 16);
      p.drawRect(21, 11, 6, 6);
    } else if (index == 6) {
      p.setBrush(a);
      p.drawRect(8, 6, 26, 34);
      p.setBrush(b);
      p.drawRect(14, 12, 26, 34);
    } else {
      // Two screens; the lit one moves from left to right through frames 1 to 4.
      const int step = index - 1;
      // Frames 1 and 2 fill the left screen with colour b, frames 3 and 4 the right one.
      p.setBrush(step < 2 ? b : a);
      p.drawRect(2, 12, 20, 16);
      p.setBrush(step < 2 ? a : b);
      p.drawRect(26, 12, 20, 16);
      p.setBrush(a);
      // The small bar moves 8 pixels per frame: x 8, 16, 24, 32 for frames 1 to 4.
      p.drawRect(8 + step * 8, 34, 8, 6);
    }
    pictures.push_back(pixmap);
  }
  return pictures;
}

}  // namespace

TFmMeld::TFmMeld(int kind, const std::string& webAddress, const AccentColours& accents, QWidget* parent,
                 int tickMs)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      kind_(kind),
      webAddress_(webAddress) {
  setObjectName("FmMeld");
  setAttribute(Qt::WA_ShowWithoutActivating);
  resize(kWidth, 200);
  const PlainFrame frame =
      MakePlainFrame(*this, kWidth, 200, "lbDivMeldUeberschr", QRect(12, 10, kWidth - 24, 16));
  rbpanFenstRand = frame.Frame;
  Shape1 = frame.Header;
  lbDivMeldUeberschr = frame.Title;
  meMeldung = new QPlainTextEdit(rbpanFenstRand);
  meMeldung->setObjectName("meMeldung");
  meMeldung->setReadOnly(true);
  meMeldung->setFrameShape(QFrame::NoFrame);
  meMeldung->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  meMeldung->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  meMeldung->setFocusPolicy(Qt::NoFocus);
  meMeldung->setStyleSheet(QString("QPlainTextEdit { background: %1; }").arg(WinColour(accents.Panel).name()));
  meMeldung->setGeometry(60, 40, kWidth - 72, 30);
  imglMeldungen = new TImageList(this);
  imglMeldungen->setObjectName("imglMeldungen");
  imglMeldungen->Images = NoticePictures();
  // Recoloured only when either selection colour differs from its default.
  if (accents.SelectedBorder != kDefaultSelectedBorderColour ||
      accents.SelectedFill != kDefaultSelectedFillColour) {
    // A branded installation: its colours replace the design colours, as on the main window.
    RecolourImageList(*imglMeldungen, kDesignColourA, accents.SelectedBorder);
    RecolourImageList(*imglMeldungen, kDesignColourB, accents.SelectedFill);
  }
  ImgMeldung = new QLabel(rbpanFenstRand);
  ImgMeldung->setObjectName("ImgMeldung");
  ImgMeldung->setAlignment(Qt::AlignCenter);
  ImgMeldung->setGeometry((kWidth - 54) / 2, 0, 54, 54);
  rufz1 = new QLabel(rbpanFenstRand);
  rufz1->setObjectName("rufz1");
  rufz1->resize(40, 40);
  rufz1->setScaledContents(true);
  rufz1->setPixmap(imglMeldungen->At(5));
  rufz1->hide();
  rufz2 = new QLabel(rbpanFenstRand);
  rufz2->setObjectName("rufz2");
  rufz2->resize(40, 40);
  rufz2->setScaledContents(true);
  // The same picture as rufz1; both marks stay hidden until ShowCallingMarks.
  rufz2->setPixmap(rufz1->pixmap());
  rufz2->hide();
  UrlQEP = new TRbPanel(rbpanFenstRand);
  UrlQEP->setObjectName("UrlQEP");
  UrlQEP->SetBorderWidth(0);
  UrlQEP->SetCaption(QString::fromStdString(webAddress_));
  UrlQEP->SetCaptionColour(kDesignColourB);
  UrlQEP->SetLinkLook(true);
  UrlQEP->setCursor(Qt::PointingHandCursor);
  UrlQEP->setGeometry(12, 0, kWidth - 24, 16);
  connect(UrlQEP, &TRbPanel::Clicked, this, [this] {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The busy cursor covers only the call that opens the address; the window closes afterwards.
    QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(webAddress_)));
    QApplication::restoreOverrideCursor();
    close();
  });
  shOk = new TRbButton(rbpanFenstRand);
  shOk->setObjectName("shOk");
  shOk->setText("OK");
  shOk->setGeometry((kWidth - 80) / 2, 0, 80, 24);
  connect(shOk, &QAbstractButton::clicked, this, &QWidget::close);
  BindSkinnedButton(*shOk, accents);
  SkinFramePanel(*rbpanFenstRand, accents);
  UrlQEP->SetColor(accents.Panel);

  TimSchl = new QTimer(this);
  TimSchl->setObjectName("TimSchl");
  TimSchl->setInterval(tickMs);
  TimSchl->setSingleShot(true);  // restarted at the end of each tick
  connect(TimSchl, &QTimer::timeout, this, &TFmMeld::TimSchlTimer);
  // Kind 3 starts at tick 2, so its first tick is 3 and already advances the picture.
  if (kind_ == 3) ticks_ = 2;
  TimSchl->start();
}

void TFmMeld::ShowContent(const std::string& textKey) {
  // The key is kept because the timer's tick 1 calls LayOut again.
  textKey_ = textKey;
  LayOut();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centred on the primary screen's available area; without a primary screen the position stays
    // as it is.
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
}

void TFmMeld::LayOut() {
  lbDivMeldUeberschr->setText(QString::fromStdString(DisplayText(LookupText("Meld100"))));
  const KindLayout& layout = LayoutOf(kind_);
  meMeldung->setGeometry(layout.memoLeft, meMeldung->y(), kWidth - layout.memoLeft - 12, layout.memoHeight);
  // Kind 3 sets its layout picture only up to tick 2, so a later LayOut does not reset the cycle.
  if (kind_ != 3 || ticks_ <= 2) ShowPicture(layout.picture);  // kind 3 animates from tick 3 on
  meMeldung->setPlainText(QString::fromStdString(DisplayText(LookupText(textKey_))));
  ImgMeldung->move(ImgMeldung->x(), meMeldung->y() + meMeldung->height() + 15);
  UrlQEP->move(UrlQEP->x(), ImgMeldung->y() + ImgMeldung->height() + 15);
  shOk->move(shOk->x(), UrlQEP->y() + UrlQEP->height() + 15);
  // The window ends half a button below OK: OK at y 200 and 24 high gives a height of 236.
  const int height = shOk->y() + shOk->height() + shOk->height() / 2;
  resize(kWidth, height);
  rbpanFenstRand->setGeometry(0, 0, kWidth, height);
  for (QLabel* mark : {rufz1, rufz2}) mark->move(mark->x(), ImgMeldung->y() + 7);
  rufz1->move(ImgMeldung->x() - 50, rufz1->y());
  // The calling marks sit 50 pixels left of the picture and 10 pixels right of it, 7 pixels below
  // its top.
  rufz2->move(ImgMeldung->x() + ImgMeldung->width() + 10, rufz2->y());
}

void TFmMeld::ShowPicture(int index) {
  picture_ = index;
  ImgMeldung->setPixmap(imglMeldungen->At(index));
  // repaint paints at once instead of queuing an update.
  ImgMeldung->repaint();
}

void TFmMeld::ShowCallingMarks() {
  rufz1->show();
  rufz2->show();
}

void TFmMeld::TimSchlTimer() {
  TimSchl->stop();
  ++ticks_;
  if (kind_ != 3) {
    if (ticks_ == 1) LayOut();
    if (ticks_ == 2) show();
  } else if (ticks_ > 2) {
    // The cycle runs 1, 2, 3, 4, 1: any picture of 4 or above goes back to 1, and kind 3's layout
    // picture 1 leads to 2.
    ShowPicture(picture_ >= 4 ? 1 : picture_ + 1);
  }
  // The close check runs after the tick's work, so the last tick still lays out or animates.
  if (ticks_ >= kCloseTick) {
    close();
    return;
  }
  TimSchl->start();
}

bool TFmMeld::eventFilter(QObject* watched, QEvent* event) {
  // Header drags are handled first, and an event they consume stops here.
  if (DragByHeader(*this, Shape1, watched, event)) return true;
  return QWidget::eventFilter(watched, event);
}

}  // namespace qep
