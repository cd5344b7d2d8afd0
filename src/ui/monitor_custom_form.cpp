/*
 * Builds the frameless, skinned base dialog and the helpers that lay out the same pieces for other
 * windows. The constructor stacks the bordered frame panel, the header band, the title, the
 * gradient line and the close button, then arms a start timer that hands control to a descendant's
 * StartTick. Dragging works through the event filter: the header is watched by the dialog, and
 * DragByHeader turns a left press there into a window drag. MakePlainFrame repeats this for
 * windows that are no TMonitorCustomForm, which must themselves forward their filter to
 * DragByHeader with the returned header.
 */
#include "ui/monitor_custom_form.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "ui/console_images.h"

namespace qep {

namespace {

// The grey-to-white line under the header.
class GradientLine : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The gradient runs along x from 0 to the widget's width, so the 2-pixel line fades from grey on
  // the left to white on the right.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, QColor(0x80, 0x80, 0x80));
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(rect(), gradient);
  }
};

}  // namespace

TMonitorCustomForm::TMonitorCustomForm(const AccentColours& accents, QWidget* parent, const char* formName,
                                       int width, int height)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), accents_(accents) {
  setObjectName(formName);
  resize(width, height);
  rbpanFenstRand = new TRbPanel(this);
  rbpanFenstRand->setObjectName("rbpanFenstRand");
  rbpanFenstRand->setGeometry(0, 0, width, height);
  rbpanFenstRand->SetColor(kDefaultPanelColour);
  rbpanFenstRand->SetBorderColor(0x808080);
  rbpanFenstRand->SetBorderWidth(2);

  shObenFenst09 = new QWidget(rbpanFenstRand);
  shObenFenst09->setObjectName("shObenFenst09");
  // Inset by the 2-pixel border: at the design size 308 by 219 the band is 304 wide and 50 tall,
  // ending at y 52 where the gradient line starts.
  shObenFenst09->setGeometry(2, 2, width - 4, kHeaderHeight - 2);
  shObenFenst09->installEventFilter(this);

  divUeberschr = new QLabel(rbpanFenstRand);
  divUeberschr->setObjectName("divUeberschr");
  divUeberschr->setGeometry(8, 34, width - 16, 16);
  QFont title = divUeberschr->font();
  title.setBold(true);
  divUeberschr->setFont(title);
  // Presses on the title fall through to the header band beneath it, so the window can be dragged
  // by its title too.
  divUeberschr->setAttribute(Qt::WA_TransparentForMouseEvents);

  VrGradient2 = new GradientLine(rbpanFenstRand);
  VrGradient2->setObjectName("VrGradient2");
  VrGradient2->setGeometry(2, kHeaderHeight, width - 4, 2);

  rbtClose = MakeCloseButton(rbpanFenstRand);
  // Here the close button rejects the dialog, unlike a bare button from MakeCloseButton.
  connect(rbtClose, &QAbstractButton::clicked, this, &QDialog::reject);
  BindButton(*rbtClose);

  TimCustFrmStart = new QTimer(this);
  TimCustFrmStart->setObjectName("TimCustFrmStart");
  TimCustFrmStart->setInterval(250);
  // Stopping in the first timeout makes the repeating timer fire once, 250 ms after construction.
  connect(TimCustFrmStart, &QTimer::timeout, this, [this] {
    TimCustFrmStart->stop();
    StartTick();
  });
  TimCustFrmStart->start();
}

void TMonitorCustomForm::FinishSkin() { SkinFramePanel(*rbpanFenstRand, accents_); }

bool TMonitorCustomForm::eventFilter(QObject* watched, QEvent* event) {
  // A handled press returns true so it goes no further; everything else keeps QDialog's filtering.
  if (DragByHeader(*this, shObenFenst09, watched, event)) return true;
  return QDialog::eventFilter(watched, event);
}

bool DragByHeader(QWidget& window, const QObject* header, const QObject* watched, QEvent* event) {
  // Other buttons, other widgets and other event types are left to the caller.
  if (watched != header || event->type() != QEvent::MouseButtonPress ||
      static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
    return false;
  DragWindow(window);
  return true;
}

PlainFrame MakePlainFrame(QWidget& window, int width, int height, const char* titleName,
                          const QRect& titleBounds) {
  PlainFrame made;
  made.Frame = new TRbPanel(&window);
  made.Frame->setObjectName("rbpanFenstRand");
  made.Frame->setGeometry(0, 0, width, height);
  made.Frame->SetBorderColor(0x808080);
  made.Frame->SetBorderWidth(2);
  made.Header = new QWidget(made.Frame);
  made.Header->setObjectName("Shape1");
  made.Header->setGeometry(2, 2, width - 4, 30);
  // The window's own eventFilter must pass this header to DragByHeader, or the band cannot drag.
  made.Header->installEventFilter(&window);
  made.Title = new QLabel(made.Frame);
  made.Title->setObjectName(titleName);
  made.Title->setGeometry(titleBounds);
  made.Title->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont bold = made.Title->font();
  bold.setBold(true);
  made.Title->setFont(bold);
  return made;
}

bool TMonitorCustomForm::TakeEnter(QObject* watched, QEvent* event, QAbstractButton& button,
                                   const std::function<void()>& press) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  // Any other key is not taken.
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  if (watched == &button) {
    press();
  } else {
    focusNextChild();
  }
  return true;
}

TRbButton* MakeCloseButton(QWidget* parent) {
  auto* button = new TRbButton(parent);
  button->setObjectName("rbtClose");
  button->setGeometry(6, 6, 20, 20);
  button->SetGlyph(ButtonGlyph(ButtonPicture::Close));
  button->setToolTip(QString::fromUtf8("Schließen"));
  return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& bounds, const char* text) {
  auto* made = new QLabel(QString::fromUtf8(text), parent);
  made->setObjectName(name);
  made->setGeometry(bounds);
  return made;
}

void SetTextColour(QLabel& label, std::uint32_t colour) {
  QPalette palette = label.palette();
  // QLabel draws its text in the WindowText role of its palette.
  palette.setColor(QPalette::WindowText, WinColour(colour));
  label.setPalette(palette);
}

QLineEdit* MaskedEdit(QWidget* parent, const char* name, const QRect& bounds) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(bounds);
  edit->setEchoMode(QLineEdit::Password);
  edit->setFrame(false);
  // Code 45 is the hyphen the typed characters show as.
  edit->setStyleSheet("QLineEdit { lineedit-password-character: 45; background: white; }");
  return edit;
}

}  // namespace qep
