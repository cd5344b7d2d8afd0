// TFmQEPSrvWaehlen, "Verbindungsadresse wählen": lets the user pick the relay server at
// start-up from the two addresses the installation knows. The list is the only way out: the
// close button is disabled and Escape does nothing, so the dialog ends with a click on the
// list, and the row selected at that moment is the choice.
#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

#include <string>

#include "ui/monitor_custom_form.h"

namespace qep {

// The rows of the address list: the selected or focused row framed in the accent colours
// with image 0, every other row silver on white with image 1.
class TServerRowDelegate : public QStyledItemDelegate {
 public:
  TServerRowDelegate(const AccentColours& accents, const TImageList& images, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  AccentColours accents_;
  const TImageList& images_;
};

class TFmQEPSrvWaehlen : public TMonitorCustomForm {
  Q_OBJECT

 public:
  static constexpr int kWidth = 242;
  static constexpr int kHeight = 173;
  static constexpr int kImageSize = 32;

  TFmQEPSrvWaehlen(const AccentColours& accents, QWidget* parent);

  // Offers the installation's first and second address, the first selected; false when
  // the installation knows none, so there is nothing to choose.
  bool Fill(const std::string& first, const std::string& second);
  // The caption of the row that was selected when the list was clicked.
  std::string Choice() const { return choice_; }

  QListWidget* lvVerfQEPSrv = nullptr;
  TImageList* imglSrv = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string choice_;
  bool chosen_ = false;
};

}  // namespace qep
