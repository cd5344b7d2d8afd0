#include "ui/fm_qep_srv_waehlen.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

#include "config/language.h"

namespace qep {

namespace {

constexpr int kRowHeight = 42;
constexpr std::uint32_t kSilverPen = 0xC0C0C0;

// Image 0 marks the chosen address, image 1 the others: a screen with a plug, drawn in the
// design colours so that the accent recolouring reaches them as every picture of the skin.
std::vector<QPixmap> ServerImages() {
  std::vector<QPixmap> images;
  for (int chosen = 1; chosen >= 0; --chosen) {
    QPixmap pixmap(TFmQEPSrvWaehlen::kImageSize, TFmQEPSrvWaehlen::kImageSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QColor line = chosen ? WinColour(kDesignColourA) : WinColour(kSilverPen);
    p.setPen(QPen(line, 2));
    p.setBrush(chosen ? WinColour(kDesignColourB) : QColor(Qt::white));
    p.drawRect(5, 6, 22, 15);
    p.drawLine(16, 22, 16, 26);
    p.drawLine(10, 27, 22, 27);
    images.push_back(pixmap);
  }
  return images;
}

}  // namespace

TServerRowDelegate::TServerRowDelegate(const AccentColours& accents, const TImageList& images, QObject* parent)
    : QStyledItemDelegate(parent), accents_(accents), images_(images) {}

QSize TServerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const {
  return {option.rect.width(), kRowHeight};
}

void TServerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect row = option.rect;
  const bool marked = (option.state & QStyle::State_Selected) || (option.state & QStyle::State_HasFocus);
  // The label area lies right of the row's image.
  const QRect label = row.adjusted(TFmQEPSrvWaehlen::kImageSize + 4, 0, 0, 0);
  const QRect box(QPoint(label.left() + 4, label.top() + 5), QPoint(label.right() - 4, label.bottom() - 6));
  painter->save();
  painter->fillRect(row, Qt::white);
  painter->setPen(WinColour(marked ? accents_.SelectedBorder : kSilverPen));
  painter->setBrush(marked ? WinColour(accents_.SelectedFill) : QColor(Qt::white));
  painter->drawRect(box);
  painter->setPen(Qt::black);
  const QRect caption(QPoint(label.left() + 10, box.top()), box.bottomRight());
  painter->drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
  painter->drawPixmap(row.left() + 4, row.top() - 1, images_.At(marked ? 0 : 1));
  painter->restore();
}

TFmQEPSrvWaehlen::TFmQEPSrvWaehlen(const AccentColours& accents, QWidget* parent)
    : TMonitorCustomForm(accents, parent, "FmQEPSrvWaehlen", kWidth, kHeight) {
  divUeberschr->setText(QString::fromStdString(LookupText("FmQEPSrvWaelUeb")));
  // Nothing leaves the dialog but a choice.
  rbtClose->setEnabled(false);

  imglSrv = new TImageList(this);
  imglSrv->setObjectName("imglSrv");
  imglSrv->Images = ServerImages();
  RecolourImageList(*imglSrv, kDesignColourA, accents.SelectedBorder);
  RecolourImageList(*imglSrv, kDesignColourB, accents.SelectedFill);

  lvVerfQEPSrv = new QListWidget(Frame());
  lvVerfQEPSrv->setObjectName("lvVerfQEPSrv");
  lvVerfQEPSrv->setGeometry(10, 62, kWidth - 20, kHeight - 72);
  lvVerfQEPSrv->setSelectionMode(QAbstractItemView::SingleSelection);
  lvVerfQEPSrv->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvVerfQEPSrv->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvVerfQEPSrv->setItemDelegate(new TServerRowDelegate(accents, *imglSrv, lvVerfQEPSrv));
  lvVerfQEPSrv->viewport()->installEventFilter(this);
  FinishSkin();
}

bool TFmQEPSrvWaehlen::Fill(const std::string& first, const std::string& second) {
  lvVerfQEPSrv->clear();
  // An installation without an address (or with one twice) offers what it has.
  for (const std::string& address : {first, second}) {
    if (!address.empty() && lvVerfQEPSrv->findItems(QString::fromStdString(address), Qt::MatchExactly).isEmpty())
      lvVerfQEPSrv->addItem(QString::fromStdString(address));
  }
  lvVerfQEPSrv->setCurrentRow(0);
  return lvVerfQEPSrv->count() > 0;
}

bool TFmQEPSrvWaehlen::eventFilter(QObject* watched, QEvent* event) {
  // A click anywhere on the list ends the dialog once the list has selected the row under
  // the pointer (on release, after the press moved the selection).
  if (watched == lvVerfQEPSrv->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const QListWidgetItem* row = lvVerfQEPSrv->currentItem();
    if (row != nullptr) {
      choice_ = row->text().toStdString();
      chosen_ = true;
      accept();
    }
    return false;
  }
  return TMonitorCustomForm::eventFilter(watched, event);
}

void TFmQEPSrvWaehlen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;  // no way out without a choice
  TMonitorCustomForm::keyPressEvent(event);
}

void TFmQEPSrvWaehlen::closeEvent(QCloseEvent* event) {
  if (!chosen_) {
    event->ignore();
    return;
  }
  TMonitorCustomForm::closeEvent(event);
}

}  // namespace qep
