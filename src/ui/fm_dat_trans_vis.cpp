/*
 * Holds a message box about received files and a small window that shows a file transfer.
 * ShowReceivedFilesNotice builds its text from the language table and reports whether the user
 * asked to open the folder. TFmDatTransVis is a frameless tool window that stays on top without
 * taking focus. Its labels, progress bar and symbols change only through FileTransferProgress
 * calls. A 50 ms timer moves the activity mark while a transfer runs, and an event filter on the
 * header handles dragging and draws the line under it.
 */
#include "ui/fm_dat_trans_vis.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "config/language.h"
#include "support/user_report.h"
#include "ui/console_images.h"

namespace qep {

namespace {

constexpr int kHeaderHeight = 52;
constexpr std::uint32_t kFrameGrey = 0x909090;

// Looks up a text by key and returns it converted for display as a QString.
QString Text(std::string_view key) { return QString::fromStdString(DisplayText(LookupText(key))); }

// The symbol in the header: a sheet with a folded corner and an arrow leaving it.
QPixmap TransferSymbol() {
  QPixmap picture(32, 32);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath sheet;
  sheet.moveTo(5, 3);
  sheet.lineTo(18, 3);
  sheet.lineTo(24, 9);
  sheet.lineTo(24, 28);
  sheet.lineTo(5, 28);
  sheet.closeSubpath();
  p.setPen(QPen(WinColour(kDesignColourA), 1.5));
  p.setBrush(QColor(255, 255, 255));
  p.drawPath(sheet);
  p.drawLine(QPointF(18, 3), QPointF(18, 9));
  p.drawLine(QPointF(18, 9), QPointF(24, 9));
  for (int y = 13; y <= 21; y += 4) p.drawLine(QPointF(9, y), QPointF(19, y));
  p.setPen(Qt::NoPen);
  p.setBrush(WinColour(kDesignColourB));
  QPainterPath arrow;
  arrow.moveTo(16, 20);
  arrow.lineTo(24, 20);
  arrow.lineTo(24, 16);
  arrow.lineTo(31, 23);
  arrow.lineTo(24, 30);
  arrow.lineTo(24, 26);
  arrow.lineTo(16, 26);
  arrow.closeSubpath();
  p.drawPath(arrow);
  return picture;
}

// The activity mark: a short bar in the accent colour, fading at both ends.
QPixmap ActivityMark() {
  QPixmap picture(14, 5);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  QLinearGradient g(0, 0, 14, 0);
  QColor accent = WinColour(kDesignColourB);
  QColor faded = accent;
  faded.setAlpha(40);
  g.setColorAt(0, faded);
  g.setColorAt(0.5, accent);
  g.setColorAt(1, faded);
  p.fillRect(picture.rect(), g);
  return picture;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& bounds, const QString& text = {}) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(bounds);
  return label;
}

QLabel* MakeImage(QWidget* parent, const char* name, const QPoint& position, const QPixmap& pixmap) {
  auto* image = MakeLabel(parent, name, QRect(position, pixmap.size()));
  image->setPixmap(pixmap);
  return image;
}

}  // namespace

bool ShowReceivedFilesNotice(const std::string& folder, bool canOpen) {
  std::string text = LookupText("coDatEmpfangen");
  // Only the first %s is replaced by the folder. A text without one stays as it is.
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, folder);
  if (canOpen) text += "\r\n\r\n" + LookupText("coDatOrdnerOeffnen");
  const MessageBoxAnswer answer = ShowMessageBox(LookupText("coTotelHinweis"), text, MessageBoxIcon::Information,
                                                 canOpen ? MessageBoxButtons::YesNo : MessageBoxButtons::Ok);
  // Returns true only when the box offered Yes/No and the user chose Yes.
  return canOpen && answer == MessageBoxAnswer::Yes;
}

TFmDatTransVis::TFmDatTransVis(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
  setObjectName("FmDatTransVis");
  // Together with Qt::Tool and stays-on-top, the window appears above others without taking focus.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kClientWidth, kClientHeight);

  rbpanFenstRand = new TRbPanel(this);
  rbpanFenstRand->setObjectName("rbpanFenstRand");
  rbpanFenstRand->setGeometry(rect());
  rbpanFenstRand->SetColor(kDefaultPanelColour);
  rbpanFenstRand->SetBorderColor(kFrameGrey);
  rbpanFenstRand->SetBorderWidth(2);

  // The header band, white, with a grey-to-white line under it; pressing it drags.
  shObenFenst09 = new QWidget(rbpanFenstRand);
  shObenFenst09->setObjectName("shObenFenst09");
  shObenFenst09->setGeometry(2, 2, kClientWidth - 4, kHeaderHeight - 2);
  shObenFenst09->setAutoFillBackground(true);
  QPalette white = shObenFenst09->palette();
  white.setColor(QPalette::Window, Qt::white);
  shObenFenst09->setPalette(white);
  shObenFenst09->installEventFilter(this);

  rbtClose = new TRbButton(shObenFenst09);
  rbtClose->setObjectName("rbtClose");
  rbtClose->setGeometry(4, 4, 20, 20);
  rbtClose->SetGlyph(ButtonGlyph(ButtonPicture::Close));
  // The close button is shown but disabled, so the user cannot close the window.
  rbtClose->setEnabled(false);

  lbDatTransVisUeberschr =
      MakeLabel(shObenFenst09, "lbDatTransVisUeberschr", QRect(32, 14, 160, 22), "Dateiübertragung");
  QFont heading = lbDatTransVisUeberschr->font();
  heading.setBold(true);
  heading.setPointSizeF(heading.pointSizeF() * 1.15);
  lbDatTransVisUeberschr->setFont(heading);
  QPalette dark = lbDatTransVisUeberschr->palette();
  dark.setColor(QPalette::WindowText, WinColour(kDesignColourA));
  lbDatTransVisUeberschr->setPalette(dark);

  ImgSicherh = MakeImage(shObenFenst09, "ImgSicherh", QPoint(kClientWidth - 4 - 38, 9), TransferSymbol());

  lbDatTransStat = MakeLabel(rbpanFenstRand, "lbDatTransStat", QRect(10, 58, 160, 18), "...");
  lbTeil = MakeLabel(rbpanFenstRand, "lbTeil", QRect(170, 58, 62, 18), "...");
  lbTeil->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  adprgDatTrans = new QProgressBar(rbpanFenstRand);
  adprgDatTrans->setObjectName("adprgDatTrans");
  adprgDatTrans->setGeometry(10, 78, kClientWidth - 20, 12);
  adprgDatTrans->setTextVisible(false);
  adprgDatTrans->setRange(0, 100);
  adprgDatTrans->setValue(0);
  const QColor accent = WinColour(kDesignColourB);
  adprgDatTrans->setStyleSheet(QString("QProgressBar { border: 1px solid #c0c0c0; background: white; }"
                                       "QProgressBar::chunk { background: %1; }")
                                   .arg(accent.name()));

  ImgDatUbIndikator = MakeImage(rbpanFenstRand, "ImgDatUbIndikator", QPoint(kMarkLeft, 96), ActivityMark());
  ImgDatUbIndikator->setToolTip("Geschwindigkeitsoptimierung aktiv");
  ImgDatUbIndikator->hide();

  SymDatUbVerbUnterbr = MakeImage(rbpanFenstRand, "SymDatUbVerbUnterbr", QPoint(0, 0), InterruptedSymbol());
  // Puts the interrupted symbol 10 pixels from the right edge and 4 pixels from the bottom,
  // whatever its size.
  SymDatUbVerbUnterbr->move(kClientWidth - 10 - SymDatUbVerbUnterbr->width(),
                            kClientHeight - 4 - SymDatUbVerbUnterbr->height());
  SymDatUbVerbUnterbr->setToolTip("Verbindung ist unterbrochen");
  SymDatUbVerbUnterbr->hide();

  TimDatUbIndikator = new QTimer(this);
  TimDatUbIndikator->setObjectName("TimDatUbIndikator");
  TimDatUbIndikator->setInterval(50);
  connect(TimDatUbIndikator, &QTimer::timeout, this, &TFmDatTransVis::TimDatUbIndikatorTimer);

  if (const TLanguage* store = LanguageStore()) store->TranslateForm(*this);
}

// Reads kind as follows: 0 resets, 1 starts with value as the bar maximum, 2 reports progress, 3
// finishes, 4 marks an interruption, -1 shows "...", and other values are ignored. Example: kind 1
// with value 200, then kind 2 with value 50, fills a quarter of the bar.
void TFmDatTransVis::FileTransferProgress(int kind, int value) {
  switch (kind) {
    case 0:
      lbDatTransStat->setText(Text("DatTrans100"));
      adprgDatTrans->setMinimum(0);
      adprgDatTrans->setValue(0);
      break;
    case 1:
      lbDatTransStat->setText(Text("DatTrans101"));
      adprgDatTrans->setMinimum(0);
      adprgDatTrans->setMaximum(value);
      // The mark moves only between kind 1 and kind 3.
      TimDatUbIndikator->start();
      ImgDatUbIndikator->show();
      break;
    case 2:
      lbDatTransStat->setText(Text("DatTrans102"));
      adprgDatTrans->setValue(value);
      lbTeil->setText(QString::number(adprgDatTrans->maximum() - 1) + "/" + QString::number(value));
      // Any progress report clears the interrupted symbol that kind 4 showed.
      if (SymDatUbVerbUnterbr->isVisible()) SymDatUbVerbUnterbr->hide();
      break;
    case 3:
      lbDatTransStat->setText(Text("DatTrans103"));
      // Fills the bar to its maximum whatever value came last.
      adprgDatTrans->setValue(adprgDatTrans->maximum());
      TimDatUbIndikator->stop();
      ImgDatUbIndikator->hide();
      break;
    case 4:
      SymDatUbVerbUnterbr->show();
      break;
    case -1:
      lbDatTransStat->setText("...");
      break;
    default:
      break;
  }
}

// Moves the mark 4 pixels per tick. Once its left edge passes 20 pixels short of the window's
// right edge, it jumps back to kMarkLeft. Stopping and restarting around the move starts each 50
// ms interval afresh.
void TFmDatTransVis::TimDatUbIndikatorTimer() {
  TimDatUbIndikator->stop();
  ImgDatUbIndikator->move(ImgDatUbIndikator->x() + 4, ImgDatUbIndikator->y());
  if (ImgDatUbIndikator->x() > width() - 20) ImgDatUbIndikator->move(kMarkLeft, ImgDatUbIndikator->y());
  TimDatUbIndikator->start();
}

bool TFmDatTransVis::eventFilter(QObject* watched, QEvent* event) {
  if (watched == shObenFenst09) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      DragWindow(*this);
      return true;
    }
    // Paints after the header's automatic white background, so the line stays visible. Returning
    // false lets the header's own painting run as well.
    if (event->type() == QEvent::Paint) {
      // The thin grey-to-white line under the header.
      QPainter p(shObenFenst09);
      QLinearGradient line(0, 0, shObenFenst09->width(), 0);
      line.setColorAt(0, QColor(0x90, 0x90, 0x90));
      line.setColorAt(1, Qt::white);
      p.fillRect(QRect(0, shObenFenst09->height() - 1, shObenFenst09->width(), 1), line);
      return false;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace qep
