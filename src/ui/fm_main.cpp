#include "ui/fm_main.h"
#include "support/log.h"
#include "ui/fm_akt_schirm_oper.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWindow>

#include "config/language.h"
#include "config/locale_language.h"
#include "config/registry_settings.h"
#include "crypto/crypt_rijndael.h"
#include "platform/backend/platform_factory.h"
#include "platform/desktop/desktop_shell.h"
#include "platform/process_counter.h"
#include "platform/services/keyboard_state.h"
#include "session/fast_channel_probe.h"
#include "session/fast_probe.h"
#include "support/customisation_block.h"
#include "support/errors.h"
#include "support/utilities.h"
#include "transport/relay_commands.h"
#include "ui/console_images.h"
#include "ui/message_box.h"

namespace qep {

namespace {

// What the direct symbol's information box opens: the product site's page on direct mode
// (what an administrator sets up for it; the same text as docs/operations.md).
constexpr std::string_view kQepDirectDocument = "http://www.qepworks.net/qepdirect";

// The direct symbol: two arrows meeting (the server reaches this console), crossed out
// when the server cannot.
QPixmap DirectSymbol(bool available) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(available ? QColor(0x00, 0x80, 0x30) : QColor(0x80, 0x80, 0x80), 2));
  p.drawLine(QPointF(2, 5), QPointF(13, 5));
  p.drawLine(QPointF(10, 2), QPointF(13, 5));
  p.drawLine(QPointF(14, 11), QPointF(3, 11));
  p.drawLine(QPointF(6, 14), QPointF(3, 11));
  if (!available) {
    p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2));
    p.drawLine(QPointF(2, 2), QPointF(14, 14));
  }
  return pixmap;
}

}  // namespace

// A picture of the form that reports clicks: the images that act as buttons.
class TClickImage : public QLabel {
  Q_OBJECT

 public:
  explicit TClickImage(QWidget* parent) : QLabel(parent) { setProperty("qepKind", "image"); }

 signals:
  void Clicked();
  void DoubleClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && property("pressLook").toBool()) PressButton(*this);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    if (property("pressLook").toBool()) ReleaseButton(*this);
    if (rect().contains(event->position().toPoint())) emit Clicked();
  }
  void mouseDoubleClickEvent(QMouseEvent*) override { emit DoubleClicked(); }
};

namespace {

QString Q(const std::string& text) { return QString::fromStdString(DisplayText(text)); }

// The operator list's rows: white, black text, the list picture 2 pixels from the left.
class OperatorRowDelegate : public QStyledItemDelegate {
 public:
  OperatorRowDelegate(QObject* parent, const TImageList& images, const bool& remoteAccess)
      : QStyledItemDelegate(parent), images_(images), remoteAccess_(remoteAccess) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, selected ? WinColour(kDefaultSelectedFillColour) : QColor(Qt::white));
    const QPixmap picture = images_.At(remoteAccess_ ? 2 : 0);
    painter->drawPixmap(option.rect.left() + 2, option.rect.top() + (option.rect.height() - 16) / 2, picture);
    painter->setPen(Qt::black);
    painter->drawText(option.rect.adjusted(2 + 16 + 10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      index.data().toString());
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 20));
    return size;
  }

 private:
  const TImageList& images_;
  const bool& remoteAccess_;
};

class StatusLabelAdapter : public LabelControl {
 public:
  explicit StatusLabelAdapter(QLabel& label) : label_(label) {}
  void SetCaption(const std::string& text) override { label_.setText(Q(text)); }
  void SetHint(const std::string& text) override { label_.setToolTip(Q(text)); }

 private:
  QLabel& label_;
};

constexpr int kPanelWidth = 342;
constexpr int kPanelHeight = 382;
constexpr int kCompactWidth = 342;  // Tag of panQepModKomp
constexpr int kCompactHeight = 28;
constexpr int kCompactParkTop = 333;
constexpr int kWarningLeft = 238;   // Tag of imgStatWarn

const char* const kModeButtonNames[] = {"", "rbtnSupp", "rbtnPresent", "rbtnRemote", "rbtnKonf"};
const char* const kModeCaptions[] = {"", "Support", "Present", "Remote", "Conference"};
const char* const kModeTitleKeys[] = {"", "QEPCon100", "QEPCon101", "QEPCon102", "QEPCon103"};
const char* const kModeDescriptionKeys[] = {"", "QEPCon104", "QEPCon105", "QEPCon106", "QEPCon107"};

// Texts of the two session starts whose dialogs this console does not have yet.
std::string NotYetText(bool remote) {
  const bool german = LanguageStore() == nullptr || LanguageStore()->CurrentLanguage() == "DE";
  if (remote) {
    return german ? "Die Übersicht der Remote Access Hosts steht in dieser Version der Konsole noch nicht zur "
                    "Verfügung.\r\n\r\nDie Konsole wird geschlossen."
                  : "The overview of remote access hosts is not available in this version of the console.\r\n\r\n"
                    "The console will be closed.";
  }
  return german ? "Die Einrichtung einer Webkonferenz steht in dieser Version der Konsole noch nicht zur "
                  "Verfügung.\r\n\r\nDer Sitzungsraum wird wieder geschlossen."
                : "Setting up a web conference is not available in this version of the console.\r\n\r\n"
                  "The session room will be closed again.";
}

}  // namespace

TFmMain::TFmMain(ConsoleOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), options_(std::move(options)) {
  setObjectName("FmMain");
  setAttribute(Qt::WA_DeleteOnClose, false);
  session_ = std::make_unique<TSessionControl>(*this, this);
  session_->SetTimings(options_.Timings);
  BuildForm();
  cursor99_ = CursorFromImages(imglCursor->At(0), imglCursor->At(1));
  cursor98_ = CursorFromImages(imglCursor->At(2), imglCursor->At(3));
  panQepModKomp->setFixedWidth(TagOf(*panQepModKomp));
}

TFmMain::~TFmMain() { emit TearingDown(); }

// --- form ----------------------------------------------------------------------------------

TRbButton* TFmMain::MakeButton(QWidget* parent, const char* name, const QRect& bounds, int tag) {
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
  image->setGeometry(QRect(position, pixmap.deviceIndependentSize().toSize()));
  return image;
}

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
    if (button.objectName() != "btBetreuer" && scbSchirm) scbSchirm->setFocus();
  });
}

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

  BuildViewer();
  BuildFullPanel();
  BuildCompactPanel();
  BuildMenu();

  TimStartOps = new QTimer(this);
  TimStartOps->setObjectName("TimStartOps");
  TimStartOps->setInterval(250);
  TimStartOps->setSingleShot(true);
  connect(TimStartOps, &QTimer::timeout, this, &TFmMain::TimStartOpsTimer);

  tiHaupt = new QSystemTrayIcon(QIcon(ProgramIcon()), this);
  tiHaupt->setObjectName("tiHaupt");
  tiHaupt->setToolTip("QEPWORKS");
  tiHaupt->setContextMenu(pmHaupt);
  connect(tiHaupt, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
      showNormal();
      raise();
      activateWindow();
    }
  });
  if (QSystemTrayIcon::isSystemTrayAvailable()) tiHaupt->show();

  setWindowIcon(QIcon(ProgramIcon()));
  resize(kPanelWidth, kPanelHeight);
}

void TFmMain::BuildViewer() {
  scbSchirm = new QScrollArea(this);
  scbSchirm->setObjectName("scbSchirm");
  scbSchirm->setFrameShape(QFrame::NoFrame);
  scbSchirm->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scbSchirm->setStyleSheet("QScrollArea { background: #303030; }");
  scbSchirm->setFocusPolicy(Qt::StrongFocus);
  img32ViewerSchrm = new QLabel;
  img32ViewerSchrm->setObjectName("img32ViewerSchrm");
  img32ViewerSchrm->setProperty("qepKind", "none");
  scbSchirm->setWidget(img32ViewerSchrm);  // the scroll box owns it
  lbHorScroll = new QWidget(scbSchirm);
  lbHorScroll->setObjectName("lbHorScroll");
  lbHorScroll->hide();
  scbSchirm->hide();
}

void TFmMain::BuildFullPanel() {
  rbPanQepModul = new TRbPanel(this);
  rbPanQepModul->setObjectName("rbPanQepModul");
  rbPanQepModul->setGeometry(0, 0, kPanelWidth, kPanelHeight);
  rbPanQepModul->SetColor(kDefaultPanelColour);
  rbPanQepModul->SetBorderColor(0x909090);
  rbPanQepModul->SetBorderWidth(2);

  // Header band: dragging the window, close, minimise, menu, product picture, flag.
  rbPanQepModKopf = new TRbPanel(rbPanQepModul);
  rbPanQepModKopf->setObjectName("rbPanQepModKopf");
  rbPanQepModKopf->setGeometry(2, 2, kPanelWidth - 4, 50);
  rbPanQepModKopf->SetColor(0xFFFFFF);
  rbPanQepModKopf->SetBorderWidth(0);
  connect(rbPanQepModKopf, &TRbPanel::MousePressed, this, [this](QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) DragWindow(*this);
  });
  rbtClose = MakeButton(rbPanQepModKopf, "rbtClose", QRect(6, 6, 20, 20));
  rbtClose->SetGlyph(ButtonGlyph(ButtonPicture::Close));
  connect(rbtClose, &QAbstractButton::clicked, this, &TFmMain::btEnde1Click);
  btAblegen = MakeButton(rbPanQepModKopf, "btAblegen", QRect(30, 6, 20, 20));
  btAblegen->SetGlyph(ButtonGlyph(ButtonPicture::Minimise));
  connect(btAblegen, &QAbstractButton::clicked, this, [this] { showMinimized(); });
  btKontMenu = MakeButton(rbPanQepModKopf, "btKontMenu", QRect(54, 6, 20, 20));
  btKontMenu->SetGlyph(ButtonGlyph(ButtonPicture::Menu));
  connect(btKontMenu, &QAbstractButton::clicked, this, [this] {
    pmHaupt->popup(mapToGlobal(QPoint(btKontMenu->x() + 12, btKontMenu->y() + 8)));
  });
  ImgQepSchr = MakeImage(rbPanQepModKopf, "ImgQepSchr", QPoint(182, 10), ProductPicture());
  lbOperMod = MakeLabel(rbPanQepModKopf, "lbOperMod", QRect(182, 6, 150, 40));
  lbOperMod->setProperty("qepKind", "image");
  lbOperMod->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbOperMod->hide();
  ImgLangFahne = MakeImage(rbPanQepModKopf, "ImgLangFahne", QPoint(82, 10), flags_.value(2));
  SetTag(*ImgLangFahne, 9);
  ImgLeiste0 = MakeImage(rbPanQepModul, "ImgLeiste0", QPoint(2, 52), HeaderStrip(kPanelWidth - 4));

  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  QFont bold = font();
  bold.setBold(true);

  // Server
  lbVerbZuSrv = MakeLabel(rbPanQepModul, "lbVerbZuSrv", QRect(12, 62, 230, 16));
  lbVerbZuSrv->setFont(small);
  edServer = MakeLabel(rbPanQepModul, "edServer", QRect(12, 80, 160, 18), QString::fromUtf8(kDesignServer.data()));
  edServer->setFont(bold);
  edPort = MakeLabel(rbPanQepModul, "edPort", QRect(12, 80, 40, 18), "80");
  edPort->hide();
  edQEPSpeedPort = MakeLabel(rbPanQepModul, "edQEPSpeedPort", QRect(60, 80, 40, 18), "443");
  edQEPSpeedPort->hide();
  ImSymVerb = MakeImage(rbPanQepModul, "ImSymVerb", QPoint(178, 82), ConnectedSymbol());
  ImSymVerb->hide();
  ImSymVerbUnterbr = MakeImage(rbPanQepModul, "ImSymVerbUnterbr", QPoint(178, 82), InterruptedSymbol());
  ImSymVerbUnterbr->hide();
  ImgQepSpeed = MakeImage(rbPanQepModul, "ImgQepSpeed", QPoint(176, 83), FastChannelSymbol());
  ImgQepSpeed->hide();
  ImgQEPDirect = MakeImage(rbPanQepModul, "ImgQEPDirect", QPoint(158, 82), DirectSymbol(true));
  ImgQEPDirect->setCursor(Qt::PointingHandCursor);
  ImgQEPDirect->hide();
  connect(ImgQEPDirect, &TClickImage::Clicked, this, &TFmMain::ImgQEPDirectClick);
  QPixmap markTop(11, 6), markBottom(11, 3);
  markTop.fill(WinColour(kDesignColourB));
  markBottom.fill(WinColour(kDesignColourA));
  ImgTrueColorOb = MakeImage(rbPanQepModul, "ImgTrueColorOb", QPoint(194, 83), markTop);
  ImgTrueColorOb->setScaledContents(true);
  ImgTrueColorOb->hide();
  ImgTrueColorUn = MakeImage(rbPanQepModul, "ImgTrueColorUn", QPoint(194, 89), markBottom);
  ImgTrueColorUn->setScaledContents(true);
  ImgTrueColorUn->hide();
  btIpPortSrv = MakeButton(rbPanQepModul, "btIpPortSrv", QRect(238, 72, 92, 26));
  btIpPortSrv->setEnabled(false);
  connect(btIpPortSrv, &QAbstractButton::clicked, this, &TFmMain::btIpPortSrvClick);

  // Operator
  lbGewOper = MakeLabel(rbPanQepModul, "lbGewOper", QRect(12, 106, 220, 16));
  lbGewOper->setFont(small);
  lbGewOper->hide();
  cboxBetreuer = new QComboBox(rbPanQepModul);
  cboxBetreuer->setObjectName("cboxBetreuer");
  cboxBetreuer->setGeometry(12, 124, 218, 26);
  SetTag(*cboxBetreuer, 1);
  cboxBetreuer->setItemDelegate(new OperatorRowDelegate(cboxBetreuer, *Imgl16, remoteAccessMode_));
  cboxBetreuer->setStyleSheet(
      "QComboBox { background: white; border: 1px solid #C0C0C0; padding-left: 4px; }"
      "QComboBox::drop-down { border: none; width: 18px; }");
  cboxBetreuer->hide();
  lbOperCode = new QListWidget(rbPanQepModul);
  lbOperCode->setObjectName("lbOperCode");
  lbOperCode->hide();
  btBetreuer = MakeButton(rbPanQepModul, "btBetreuer", QRect(238, 124, 92, 26));
  btBetreuer->setEnabled(false);
  connect(btBetreuer, &QAbstractButton::clicked, this, [this] {
    cboxBetreuer->setFocus();
    cboxBetreuer->showPopup();
  });

  // Modes
  for (int mode = kModeSupport; mode <= kModeConference; ++mode) {
    TRbButton* button = MakeButton(rbPanQepModul, kModeButtonNames[mode], QRect(12 + (mode - 1) * 80, 162, 76, 30), mode);
    button->setText(kModeCaptions[mode]);
    button->setEnabled(false);
    connect(button, &QAbstractButton::clicked, this, [this, mode] { rbtnsSitzmodus(mode); });
    modeButtons_[static_cast<std::size_t>(mode)] = button;
  }
  lbSitzbez = MakeLabel(rbPanQepModul, "lbSitzbez", QRect(12, 200, 318, 18));
  lbSitzbez->setFont(bold);
  lbSitzArtBeschr = MakeLabel(rbPanQepModul, "lbSitzArtBeschr", QRect(12, 218, 318, 44));
  lbSitzArtBeschr->setWordWrap(true);
  lbSitzArtBeschr->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // Start and join code
  rbtnStart = MakeButton(rbPanQepModul, "rbtnStart", QRect(12, 266, 230, 52));
  rbtnStart->SetGlyph(imglBtnEinr->At(0));
  rbtnStart->setFont(bold);
  rbtnStart->setEnabled(false);
  connect(rbtnStart, &QAbstractButton::clicked, this, &TFmMain::rbtnStartClick);
  rbPanSitzBeitrCode = new TRbPanel(rbPanQepModul);
  rbPanSitzBeitrCode->setObjectName("rbPanSitzBeitrCode");
  rbPanSitzBeitrCode->setGeometry(248, 266, 82, 52);
  rbPanSitzBeitrCode->SetColor(0xFFFFFF);
  rbPanSitzBeitrCode->SetBorderColor(kDesignColourB);
  rbPanSitzBeitrCode->SetCaptionColour(kDesignColourA);
  QFont codeFont = font();
  codeFont.setPointSizeF(codeFont.pointSizeF() * 1.3);
  codeFont.setBold(true);
  codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  rbPanSitzBeitrCode->SetCaptionFont(codeFont);
  rbPanSitzBeitrCode->setToolTip(QString::fromUtf8("Sitzungscode für den Beitritt"));
  rbPanSitzBeitrCode->hide();

  // Status
  lbStatus = MakeLabel(rbPanQepModul, "lbStatus", QRect(12, 324, 290, 18));
  lbStatus->setCursor(Qt::ArrowCursor);
  lbStatus->installEventFilter(this);
  imgStatWarn = MakeImage(rbPanQepModul, "imgStatWarn", QPoint(kWarningLeft, 325), WarningMark());
  SetTag(*imgStatWarn, kWarningLeft);
  imgStatWarn->hide();
  ImgVisHauptKons = MakeImage(rbPanQepModul, "ImgVisHauptKons", QPoint(311, 323), ImgLVerbAnz->At(0));
  ImgVisHauptKons->hide();

  // Links and version
  panWerbBetr = new TRbPanel(rbPanQepModul);
  panWerbBetr->setObjectName("panWerbBetr");
  panWerbBetr->setGeometry(12, 344, 150, 18);
  panWerbBetr->SetBorderWidth(0);
  panWerbBetr->SetCaption("...");
  panWerbBetr->SetCaptionColour(kDesignColourA);
  panWerbBetr->hide();
  panWerbQep = new TRbPanel(rbPanQepModul);
  panWerbQep->setObjectName("panWerbQep");
  panWerbQep->setGeometry(170, 344, 160, 18);
  panWerbQep->SetBorderWidth(0);
  panWerbQep->SetCaption(QString::fromUtf8(kProductDomain.data()));
  panWerbQep->SetCaptionColour(kDesignColourA);
  panWerbQep->SetCaptionFont(small);
  for (TRbPanel* link : {panWerbBetr, panWerbQep}) {
    connect(link, &TRbPanel::MouseEntered, this, [this, link] { ShowLink(*link, true); });
    connect(link, &TRbPanel::MouseLeft, this, [this, link] { ShowLink(*link, false); });
  }
  connect(panWerbBetr, &TRbPanel::Clicked, this, [this] { OpenWithDesktop(panWerbBetr->toolTip().toStdString()); });
  connect(panWerbQep, &TRbPanel::Clicked, this,
          [] { OpenWithDesktop("http://" + std::string(kProductDomain)); });
  lbVersion = MakeLabel(rbPanQepModul, "lbVersion", QRect(12, 362, 150, 16));
  lbVersion->setFont(small);
  lbVersion->setStyleSheet("color: #808080;");
  rbPanQepModul->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(rbPanQepModul, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (rbPanQepModul->property("menuAttached").toBool()) pmHaupt->popup(rbPanQepModul->mapToGlobal(at));
  });
}

void TFmMain::BuildCompactPanel() {
  panQepModKomp = new TRbPanel(this);
  panQepModKomp->setObjectName("panQepModKomp");
  SetTag(*panQepModKomp, kCompactWidth);
  panQepModKomp->setGeometry(0, kCompactParkTop, kCompactWidth, kCompactHeight);
  panQepModKomp->SetColor(kDefaultPanelColour);
  panQepModKomp->SetBorderColor(0x909090);
  connect(panQepModKomp, &TRbPanel::MousePressed, this, [this](QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragOrigin_ = event->globalPosition().toPoint();
    dragging_ = true;
  });
  connect(panQepModKomp, &TRbPanel::MouseMoved, this, [this](QMouseEvent* event) {
    if (!dragging_) return;
    const QPoint now = event->globalPosition().toPoint();
    const QPoint step = now - dragOrigin_;
    if (session_->Presenting()) move(pos() + step);
    else panQepModKomp->move(panQepModKomp->pos() + step);
    dragOrigin_ = now;
    session_->PassWindowRectToClicks();
  });
  connect(panQepModKomp, &TRbPanel::MouseReleased, this, [this](QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
  });

  btWechsOnlKomp = MakeButton(panQepModKomp, "btWechsOnlKomp", QRect(4, 3, 24, 22), 4);
  btWechsOnlKomp->SetGlyph(imgLBlickWechs->At(0));
  connect(btWechsOnlKomp, &QAbstractButton::clicked, this, &TFmMain::btWechsOnlFensterClick);
  rbpanAktSitzPartn = new TRbPanel(panQepModKomp);
  rbpanAktSitzPartn->setObjectName("rbpanAktSitzPartn");
  rbpanAktSitzPartn->setGeometry(4, 3, 24, 22);
  rbpanAktSitzPartn->hide();
  btQepRec = MakeButton(panQepModKomp, "btQepRec", QRect(32, 3, 24, 22));
  btQepRec->SetGlyph(ButtonGlyph(ButtonPicture::Record));
  ImgDatueb = MakeImage(panQepModKomp, "ImgDatueb", QPoint(62, 6), ButtonGlyph(ButtonPicture::File));
  ImgDatueb->setProperty("pressLook", true);
  btZusFunktKomp = MakeButton(panQepModKomp, "btZusFunktKomp", QRect(84, 3, 24, 22));
  btZusFunktKomp->SetGlyph(ButtonGlyph(ButtonPicture::Menu));
  connect(btZusFunktKomp, &QAbstractButton::clicked, this, [this] {
    pmHaupt->popup(panQepModKomp->mapToGlobal(QPoint(btZusFunktKomp->x() + 12, btZusFunktKomp->y() + 8)));
  });
  btDatVonRemHostTrans = MakeButton(panQepModKomp, "btDatVonRemHostTrans", QRect(448, 3, 24, 22));
  btDatVonRemHostTrans->SetGlyph(ButtonGlyph(ButtonPicture::FromHost));
  btDatVonRemHostTrans->hide();
  ImgVerbInd = MakeImage(panQepModKomp, "ImgVerbInd", QPoint(150, 4), ImgLVerbAnz->At(0));
  connect(ImgVerbInd, &TClickImage::DoubleClicked, this, &TFmMain::ImgVerbIndDblClick);

  ImgFenstMod = MakeImage(panQepModKomp, "ImgFenstMod", QPoint(185, 6), ImgLSchaltfl->At(0));
  SetTag(*ImgFenstMod, 185);
  ImgFenstMod->setProperty("pressLook", true);
  connect(ImgFenstMod, &TClickImage::Clicked, this, &TFmMain::btFenstModClick);
  btSkalieren = MakeButton(panQepModKomp, "btSkalieren", QRect(209, 3, 24, 22), 209);
  btSkalieren->SetGlyph(ButtonGlyph(ButtonPicture::Scale));
  ImgAnzSchirmAufb = MakeImage(panQepModKomp, "ImgAnzSchirmAufb", QPoint(377, 4), imgLBlickWechs->At(6));
  SetTag(*ImgAnzSchirmAufb, 377);
  ImgAnzSchirmAufb->setToolTip(QString::fromUtf8("Synchronisationspuffer zum Partner"));
  connect(ImgAnzSchirmAufb, &TClickImage::DoubleClicked, this, &TFmMain::ImgVerbIndDblClick);
  btFernstKontr = MakeButton(panQepModKomp, "btFernstKontr", QRect(401, 3, 24, 22), 401);
  btFernstKontr->SetGlyph(imgLBlickWechs->At(4));
  connect(btFernstKontr, &QAbstractButton::clicked, this, &TFmMain::btFernstKontr1Click);

  ImgSchlKmp = MakeImage(panQepModKomp, "ImgSchlKmp", QPoint(318, 6), ButtonGlyph(ButtonPicture::EndSession));
  ImgSchlKmp->setProperty("pressLook", true);
  connect(ImgSchlKmp, &TClickImage::Clicked, this, &TFmMain::btEnde1Click);
  panQepModKomp->hide();
}

void TFmMain::BuildMenu() {
  pmHaupt = new QMenu(this);
  pmHaupt->setObjectName("pmHaupt");
  const auto item = [this](QMenu* menu, const char* name, const char* text) {
    auto* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(name);
    return action;
  };
  const auto submenu = [](QMenu* menu, const char* name, const char* text) {
    QMenu* sub = menu->addMenu(QString::fromUtf8(text));
    sub->setObjectName(name);
    return sub;
  };
  QMenu* languages = submenu(pmHaupt, "meitInternational", "Sprache");
  const std::pair<const char*, const char*> languageItems[] = {
      {"meitLangDeutsch", "DE"}, {"meitLangEngl", "EN"}, {"meitLangUSA", "EN"}};
  const char* languageTexts[] = {"Deutsch", "English", "United States"};
  for (std::size_t i = 0; i < std::size(languageItems); ++i) {
    QAction* action = item(languages, languageItems[i].first, languageTexts[i]);
    const std::string code = languageItems[i].second;
    const int flag = static_cast<int>(i) + 1;
    connect(action, &QAction::triggered, this, [this, code, flag] {
      SetLanguage(code);
      ShowLanguageFlag(*ImgLangFahne, flags_, code, flag);
    });
  }
  meitProxyEinst = item(pmHaupt, "meitProxyEinst", "Verbindungseinstellungen");
  meitProxyEinst->setVisible(false);  // the connection settings dialog is not part of this console yet
  QMenu* presentation = submenu(pmHaupt, "meitPreasOpt", "Präsentationsoptionen");
  meitsubFarbtiefe = submenu(presentation, "meitsubFarbtiefe", "Farbtiefe");
  meit256 = item(meitsubFarbtiefe, "meit256", "256 Farben (Standard)");
  meitTrueColor = item(meitsubFarbtiefe, "meitTrueColor", "True Color (Hohes Datenvolumen)");
  for (QAction* depth : {meit256, meitTrueColor}) depth->setCheckable(true);
  auto* depthGroup = new QActionGroup(this);
  depthGroup->addAction(meit256);
  depthGroup->addAction(meitTrueColor);
  meit256->setChecked(true);
  connect(meitTrueColor, &QAction::toggled, this, [this](bool on) {
    session_->TrueColor = on;
    ShowTrueColourMark(on);
  });
  meitOptPraesGerBandBr = item(presentation, "meitOptPraesGerBandBr", "Optimierung Präsentation für geringe Bandbreite");
  meitOptPraesGerBandBr->setCheckable(true);
  meitOptPraesGerBandBr->setEnabled(false);
  meitAktSitzProt = item(pmHaupt, "meitAktSitzProt", "Aktives Sitzungsprotokoll");
  meitAktSitzProt->setEnabled(false);
  meitAktSitzProt->setVisible(false);  // the session protocol window comes with its own work
  QMenu* security = submenu(pmHaupt, "meitOperatSicherh", "Operatorensicherheit");
  meitLokPinAufheben = item(security, "meitLokPinAufheben", "Lokal gespeicherten PIN aufheben");
  meitLokPinAufheben->setEnabled(false);
  security->menuAction()->setVisible(false);
  QMenu* recordings = submenu(pmHaupt, "meitAufzeichnungen", "Aufzeichnungen");
  meitAufzWiederg = item(recordings, "meitAufzWiederg", "Aufzeichnung wiedergeben");
  recordings->menuAction()->setVisible(false);
  meitWebKonEinr = item(pmHaupt, "meitWebKonEinr", "Webkonferenz...");
  meitWebKonEinr->setCheckable(true);
  meitWebKonEinr->setVisible(false);
  meitWebKonEinr->setEnabled(false);
}

// --- first show ----------------------------------------------------------------------------

void TFmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shownOnce_) FirstShow();
}

void TFmMain::FirstShow() {
  // 1. Languages and message tables.
  TLanguage* store = LanguageStore();
  if (!store) store = &CreateLanguageStore();
  if (store->Languages().empty()) FillLanguageStore(*store);
  const std::string locale = options_.LocaleCode ? *options_.LocaleCode : LocaleLanguageCode();
  ShowLanguageFlag(*ImgLangFahne, flags_, locale);
  SelectLocaleLanguage(*store, locale);

  // 2. Version.
  StatusLabelAdapter version(*lbVersion);
  ShowVersion(version);
  lbVersion->setText(QString::fromUtf8(kVersionCaption.data(), static_cast<int>(kVersionCaption.size())));

  // 3. The full panel gives the window its size.
  ShowFullPanel();
  resize(rbPanQepModul->size());

  // 4. and 5. Process count and operator identifier.
  int count = 1;
  try {
    CountProcesses(static_cast<std::uint32_t>(winId()), count);
  } catch (const std::exception&) {
    count = 1;  // without the shared counter this run counts as the first
  }
  session_->ProcessNumber = count;
  if (count == 1) {
    session_->OperatorId = ToHex(std::to_string(SecondsSinceMidnight()));
    try {
      WriteRegText("OperatorID", session_->OperatorId);
    } catch (const std::exception& failure) {
      LogWarning(logcat::kUi, std::string("operator id not saved: ") + failure.what());
    }
  }
  // 6. and 7.
  cboxBetreuer->view()->setMinimumWidth(150);
  img32ViewerSchrm->setCursor(cursor99_);

  // 8. Conference re-entry.
  try {
    if (ReadRegFlag("BlickRichtungGew", false)) {
      if (count > 1 && ReadRegText("MultiPresModus") == "True") {
        meitWebKonEinr->setChecked(true);
        session_->ConferenceFlag = true;
      } else {
        WriteRegText("MultiPresModus", "False");
      }
    } else {
      WriteRegText("MultiPresModus", "False");
    }
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string("conference mode not read or saved: ") + failure.what());
  }

  // 9. and 10.
  ReadCustomisation();
  if (!operatorListPreset_ && !options_.Join) TimStartOps->start();

  // 11. Branding.
  if (rbPanQepModul->Color() != kDefaultPanelColour) {
    ImgQepSchr->hide();
    lbOperMod->move(182, 6);
    lbOperMod->show();
    if (panWerbBetr->Caption() != "...") panWerbBetr->show();
    panWerbQep->SetCaption("powered by " + QString::fromUtf8(kProductDomain.data()));
  }

  // 12. Server address: the block's primary server, then the stored last server wins.
  if (!primaryServer_.empty()) edServer->setText(QString::fromStdString(primaryServer_));
  edServer->setText(QString::fromStdString(LoadLastServer(edServer->text().toStdString())));
  if (options_.Server) edServer->setText(QString::fromStdString(*options_.Server));
  if (options_.Port) edPort->setText(QString::fromStdString(*options_.Port));
  if (options_.FastPort) edQEPSpeedPort->setText(QString::fromStdString(*options_.FastPort));
  session_->SetServer(edServer->text().toStdString(), edPort->text().toStdString(),
                      edQEPSpeedPort->text().toStdString());

  // 13. Texts.
  store->TranslateForm(*this);
  SetStartHint();

  // 14.
  if (meitWebKonEinr->isChecked()) SetTopmost(true);

  // 15. Session mode.
  const int mode = SessionModeFromText(ReadRegText("LetzterSitzungsModus"));
  rbtnsSitzmodus(mode);
  if (mode == kModePresent) {
    if (ReadRegText("SitzTrueColor") == "0") meitTrueColor->setChecked(true);
    else meit256->setChecked(true);
    ShowTrueColourMark(meitTrueColor->isChecked());
  }
  // With a preset operator list the start-up sequence never runs; the controls become
  // usable here instead.
  if (operatorListPreset_) {
    EnableStartControls();
    btIpPortSrv->setEnabled(true);
  }

  // 16. to 18.
  shownOnce_ = true;
  try {
    const std::string* argument = options_.ParticipantArgument ? &*options_.ParticipantArgument : nullptr;
    participantNumber_ = ParticipantNumberFromArgument(argument);
    session_->ParticipantNumber = participantNumber_;
    // A participant copy of a conference connects at once; the conference itself is not
    // part of this console yet, so such a copy runs as a normal run.
    try {
      WriteRegText("SchirmWebkonfVollstSenden", "-1");
    } catch (const std::exception& failure) {
      LogWarning(logcat::kUi, std::string("participant setting not saved: ") + failure.what());
    }
  } catch (const ConversionError& error) {
    participantNumber_ = 0;
    session_->ParticipantNumber = 0;
    ShowMessageBox("QEPWORKS", error.what(), MessageBoxIcon::Critical, MessageBoxButtons::Ok);
  }

  if (options_.Join) QTimer::singleShot(0, this, &TFmMain::StartJoin);
  if (options_.WatchScrollLock) {
    try {
      keyboard_ = Platform().MakeKeyboardState();
      scrollLockOn_ = keyboard_->ScrollLockOn();
      scrollLockTimer_ = new QTimer(this);
      scrollLockTimer_->setInterval(250);
      connect(scrollLockTimer_, &QTimer::timeout, this, &TFmMain::PollScrollLock);
      scrollLockTimer_->start();
    } catch (const std::exception&) {
      keyboard_.reset();  // no X display: no Scroll Lock switch
    }
  }
}

void TFmMain::ReadCustomisation() {
  try {
    MemoryStream block;
    ReadCustomisationBlock(options_.ProgramFile, block);
    const CustomisationRecord record = DecodeCustomisationBlock(block);
    TFarbWechsel recolour(*this, record.selectedBorderColour, record.selectedFillColour, record.panelColour);
    recolour.Apply();
    selectedBorderColour_ = record.selectedBorderColour;
    selectedFillColour_ = record.selectedFillColour;
    panelColour_ = record.panelColour;
    // The join code panel and the header follow the brand as well.
    rbPanSitzBeitrCode->SetBorderColor(selectedBorderColour_);
    rbPanQepModKopf->SetColor(panelColour_);
    panWerbBetr->SetCaption(QString::fromStdString(record.linkCaption));
    panWerbBetr->setToolTip(QString::fromStdString(record.linkTarget));
    operatorListPreset_ = !record.operatorList.empty();
    if (!record.logo.empty()) {
      logo_.loadFromData(reinterpret_cast<const uchar*>(record.logo.data()), static_cast<uint>(record.logo.size()),
                         "BMP");
      if (!logo_.isNull()) lbOperMod->setPixmap(logo_.scaled(150, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    if (!record.operatorList.empty()) FillOperatorList(record.operatorList, true);
    rbtnStart->SetGlyph(imglBtnEinr->At(0));  // the glyph from the recoloured list
    primaryServer_ = record.primaryServer;
    alternativeServer_ = record.alternativeServer;
    if (!record.httpPort.empty()) edPort->setText(QString::fromStdString(record.httpPort));
    if (!record.fastPort.empty()) edQEPSpeedPort->setText(QString::fromStdString(record.fastPort));
    SelectLastOperator();
  } catch (const std::exception& error) {
    SetStatusText(LookupText("Exc1000") + " " + error.what());
    selectedBorderColour_ = kDefaultSelectedBorderColour;
    selectedFillColour_ = kDefaultSelectedFillColour;
    panelColour_ = kDefaultPanelColour;
  }
}

void TFmMain::FillOperatorList(const std::string& text, bool allowCodes) {
  const std::vector<std::string> lines = SplitTextLines(text);
  const bool codes = allowCodes && std::any_of(lines.begin(), lines.end(),
                                               [](const std::string& line) { return line.find('@') != std::string::npos; });
  cboxBetreuer->clear();
  lbOperCode->clear();
  for (const std::string& line : lines) {
    if (codes) {
      const std::size_t at = line.find('@');
      cboxBetreuer->addItem(QString::fromStdString(at == std::string::npos ? std::string() : line.substr(0, at)));
      lbOperCode->addItem(QString::fromStdString(at == std::string::npos ? line : line.substr(at + 1)));
    } else {
      cboxBetreuer->addItem(QString::fromStdString(line));
    }
  }
  for (int i = 0; i < cboxBetreuer->count(); ++i) cboxBetreuer->setItemIcon(i, QIcon(Imgl16->At(remoteAccessMode_ ? 2 : 0)));
  operatorHasCodes_ = codes;
}

// --- operations --------------------------------------------------------------------------

void TFmMain::SetStartHint() {
  std::string hint = "Sitzungsraum einrichten %s über %s QEPSpeed über Port %s";
  if (TLanguage* store = LanguageStore()) {
    if (auto element = store->FindText("FmMain", "rbtnStart")) hint = element->Hint;
  }
  for (const QLabel* field : {edServer, edPort, edQEPSpeedPort}) {
    const std::size_t at = hint.find("%s");
    if (at == std::string::npos) break;
    hint.replace(at, 2, field->text().toStdString());
  }
  rbtnStart->setToolTip(Q(hint));
}

void TFmMain::SelectLastOperator() {
  const QString last = QString::fromStdString(LoadLastOperator());
  for (int i = 0; i < cboxBetreuer->count(); ++i) {
    if (cboxBetreuer->itemText(i) == last) cboxBetreuer->setCurrentIndex(i);  // the last equal entry wins
  }
}

void TFmMain::EnableStartControls() {
  cboxBetreuer->show();
  lbGewOper->show();
  for (int mode = kModeSupport; mode <= kModeConference; ++mode) modeButtons_[static_cast<std::size_t>(mode)]->setEnabled(true);
  rbtnStart->setEnabled(cboxBetreuer->count() > 0);
  btBetreuer->setEnabled(true);
}

void TFmMain::ShowStatusWarning(bool show) {
  if (show) {
    const int textWidth = lbStatus->fontMetrics().horizontalAdvance(lbStatus->text());
    imgStatWarn->move(lbStatus->x() + textWidth + 15, imgStatWarn->y());
    imgStatWarn->show();
  } else {
    imgStatWarn->move(TagOf(*imgStatWarn), imgStatWarn->y());
    imgStatWarn->hide();
  }
}

void TFmMain::ApplySessionMode(int mode) {
  session_->SetSessionMode(mode);
  lbSitzbez->setText(Q(LookupText(kModeTitleKeys[mode])));
  lbSitzArtBeschr->setText(Q(LookupText(kModeDescriptionKeys[mode])));
  std::string caption = "starten: %s";
  if (TLanguage* store = LanguageStore()) {
    if (auto element = store->FindText("FmMain", "rbtnStart")) caption = element->Caption;
  }
  const std::size_t at = caption.find("%s");
  if (at != std::string::npos) caption.replace(at, 2, modeButtons_[static_cast<std::size_t>(mode)]->text().toStdString());
  rbtnStart->setText(Q(caption));
}

void TFmMain::SetLanguage(const std::string& code) {
  TLanguage* store = LanguageStore();
  if (!store) return;
  store->SetLanguage(code);
  const QString status = lbStatus->text();
  const QString startCaption = rbtnStart->text();
  store->TranslateForm(*this);
  lbStatus->setText(status);
  SetStartHint();
  if (session_->SessionState() == kSessionIdle && !rbtnStart->Inert()) ApplySessionMode(session_->SessionMode());
  else rbtnStart->setText(startCaption);
}

// --- start-up sequence -----------------------------------------------------------------------

void TFmMain::Wait(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

void TFmMain::TimStartOpsTimer() {
  TimStartOps->stop();
  startupRunning_ = true;
  // The manual server choice dialog is not part of this console yet; QEPSrvManWaehlen
  // is therefore not consulted.
  rbPanQepModul->setProperty("menuAttached", false);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  cboxBetreuer->hide();
  cboxBetreuer->clear();
  lbOperCode->clear();
  SetStatusText(LookupText("ConStat100"));
  ShowStatusWarning(false);

  probeAborted_ = false;
  probeRunning_ = true;
  lbStatus->setCursor(Qt::PointingHandCursor);
  lbStatus->setToolTip(Q(LookupText("ConStat101")));
  Wait(session_->Timings().StartupWaitMs);
  const std::string server = edServer->text().toStdString();
  session_->SetServer(server, edPort->text().toStdString(), edQEPSpeedPort->text().toStdString());
  bool fast = false;
  if (!probeAborted_) {
    FastProbeView probe;
    probe.ProcessPendingEvents = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); };
    probe.Aborted = [this] { return probeAborted_; };
    probe.HideConnectionSymbols = [this] {
      ImgQepSpeed->hide();
      ImSymVerb->hide();
      ImSymVerbUnterbr->hide();
    };
    probe.ShowFastSymbol = [this] {
      ImgQepSpeed->move(176, 83);
      ImgQepSpeed->show();
    };
    probe.ShowConnectedSymbol = [this] { ImSymVerb->show(); };
    probe.SetStatusText = [this](const std::string& text) { SetStatusText(text); };
    probe.ShowStatusWarning = [this](bool show) { ShowStatusWarning(show); };
    probe.Wait = [this](int milliseconds) { Wait(milliseconds); };
    fast = ProbeFastChannel(server, edQEPSpeedPort->text().toStdString(), probe);
  }
  session_->FastChannel = fast;
  probeRunning_ = false;
  lbStatus->setCursor(Qt::ArrowCursor);
  lbStatus->setToolTip({});

  bool connected = false;
  if (!probeAborted_) {
    if (!fast) SetStatusText(LookupText("ConStat103"));
    ProcessPendingEvents();
    connected = CheckConnection(server, edPort->text().toStdString(), Bounds(), fast, session_->ProxyDefinition);
  }
  if (probeAborted_ || !connected) {
    ImSymVerb->hide();
    ImSymVerbUnterbr->show();
    QApplication::restoreOverrideCursor();
    ShowMessageBox(LookupText("ConMess101"), LookupText("ConMess100"), MessageBoxIcon::Warning, MessageBoxButtons::Ok);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    SetStatusText(LookupText("ConStat105"));
    ShowStatusWarning(true);
  } else {
    SetStatusText(LookupText("ConStat104"));
    Wait(session_->Timings().StartupWaitMs);
    FillOperatorList(LoadOperatorList(session_->Relay()), false);
    SelectLastOperator();
    SetStatusText("...");
    rbPanQepModul->setProperty("menuAttached", true);
    EnableStartControls();
    if (rbtnStart->isEnabled()) rbtnStart->setFocus();
  }
  QApplication::restoreOverrideCursor();
  btIpPortSrv->setEnabled(true);
  startupRunning_ = false;
}

void TFmMain::btVerbVersAbbrClick() {
  if (probeRunning_) probeAborted_ = true;
}

void TFmMain::btIpPortSrvClick() {
  rbtnStart->setEnabled(false);
  useAlternativeServer_ = !useAlternativeServer_;
  edServer->setText(QString::fromStdString(useAlternativeServer_ ? alternativeServer_ : primaryServer_));
  session_->SetServer(edServer->text().toStdString(), edPort->text().toStdString(),
                      edQEPSpeedPort->text().toStdString());
  SetStartHint();
  if (!operatorListPreset_) TimStartOpsTimer();
}

bool TFmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbStatus && event->type() == QEvent::MouseButtonRelease) btVerbVersAbbrClick();
  return QWidget::eventFilter(watched, event);
}

// --- modes and session start ------------------------------------------------------------------

void TFmMain::rbtnsSitzmodus(int mode) {
  if (session_->TimerActive() || rbtnStart->Inert()) return;
  if (mode < kModeSupport || mode > kModeConference) mode = kModeSupport;
  ApplySessionMode(mode);
  for (int other = kModeSupport; other <= kModeConference; ++other) {
    TRbButton* button = modeButtons_[static_cast<std::size_t>(other)];
    button->SetBorderColor(other == mode ? selectedBorderColour_ : kSilver);
    button->SetDefaultTo(other == mode ? selectedFillColour_ : panelColour_);
  }
}

void TFmMain::LockModeButtons() {
  rbtnStart->SetInert(true);
  rbtnStart->SetBorderColor(selectedBorderColour_);
  rbtnStart->SetDefaultTo(selectedFillColour_);
  for (int mode = kModeSupport; mode <= kModeConference; ++mode) {
    if (mode != session_->SessionMode()) modeButtons_[static_cast<std::size_t>(mode)]->setEnabled(false);
  }
  cboxBetreuer->setEnabled(false);
  btBetreuer->setEnabled(false);
  btIpPortSrv->setEnabled(false);
  meitLokPinAufheben->setEnabled(true);
  meitAktSitzProt->setEnabled(true);
  meitProxyEinst->setEnabled(false);
  ImgVisHauptKons->show();
}

void TFmMain::rbtnStartClick() {
  if (rbtnStart->Inert() || !rbtnStart->isEnabled()) return;
  LockModeButtons();
  session_->DirectPort = -1;
  switch (session_->SessionMode()) {
    case kModeSupport:
      meit256->setChecked(true);
      ConnectSession();
      break;
    case kModePresent:
      ToggleDirection();
      ConnectSession();
      break;
    case kModeRemote:
      meit256->setChecked(true);
      StartRemoteAccess();
      break;
    case kModeConference:
      meit256->setChecked(true);
      ToggleDirection();
      ConnectSession();
      if (session_->SessionState() == kSessionWaiting) {
        ShowMessageBox("QEPWORKS", NotYetText(false), MessageBoxIcon::Information, MessageBoxButtons::Ok);
        session_->EndSession();
      }
      break;
    default:
      break;
  }
}

void TFmMain::ToggleDirection() {
  session_->SetPresenting(!session_->Presenting());
  if (session_->Presenting()) {
    meitsubFarbtiefe->menuAction()->setVisible(true);
  } else {
    meitWebKonEinr->setChecked(false);
    session_->ConferenceFlag = false;
    try {
      WriteRegText("MultiPresModus", "False");
    } catch (const std::exception& failure) {
      LogWarning(logcat::kUi, std::string("conference mode not saved: ") + failure.what());
    }
    meit256->setChecked(true);
    meitsubFarbtiefe->menuAction()->setVisible(false);
  }
}

void TFmMain::ConnectSession() {
  TSessionControl::ConnectRequest request;
  request.OperatorSelected = cboxBetreuer->count() > 0 && cboxBetreuer->currentIndex() >= 0;
  if (!request.OperatorSelected) return;
  const int index = cboxBetreuer->currentIndex();
  request.OperatorText = operatorHasCodes_ && lbOperCode->item(index) ? lbOperCode->item(index)->text().toStdString()
                                                                      : cboxBetreuer->currentText().toStdString();
  meitAufzWiederg->setEnabled(false);
  meitsubFarbtiefe->setEnabled(false);
  session_->TrueColor = meitTrueColor->isChecked();
  session_->SetServer(edServer->text().toStdString(), edPort->text().toStdString(),
                      edQEPSpeedPort->text().toStdString());
  if (session_->ConnectSession(request) && !remoteAccessMode_) {
    SaveLastOperator(cboxBetreuer->currentText().toStdString());
  }
}

void TFmMain::StartRemoteAccess() {
  operatorHasCodes_ = false;
  SetStatusText(LookupText("ConStat107"));
  SetBusyCursor(true);
  try {
    if (!CheckConnection(session_->Server(), session_->Port(), Bounds(), false, session_->ProxyDefinition)) {
      throw std::runtime_error(LookupText("coErrNetzwerkProblem"));
    }
    ProcessPendingEvents();
    Wait(session_->Timings().RemoteWaitMs);
    std::string version;
    if (!CheckProtocolVersion(session_->Relay(), version)) {
      ShowOutdatedModule();
      throw std::runtime_error(LookupText("coErrVersionsproblem"));
    }
    if (cboxBetreuer->currentIndex() < 0 || !AskOperatorPin()) throw std::runtime_error(LookupText("coErrPinUnguletig"));
    SaveLastOperator(cboxBetreuer->currentText().toStdString());
    remoteAccessMode_ = true;
    SetBusyCursor(false);
    // The host overview would now offer the hosts; without it no host is chosen, and a
    // run without a chosen host closes.
    ShowMessageBox("QEPWORKS", NotYetText(true), MessageBoxIcon::Information, MessageBoxButtons::Ok);
    CloseWindow();
  } catch (const std::exception& error) {
    SetBusyCursor(false);
    std::string text = LookupText("coErrHauptVerbindung");
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, error.what());
    ShowMessageBox(LookupText("coErrHautpVerbindungTitel"), text, MessageBoxIcon::Critical, MessageBoxButtons::Ok);
    SetStatusText("...");
    CloseWindow();
  }
}

void TFmMain::StartJoin() {
  // The partner side: no operator list, no mode choice; the room decides the direction.
  lbVerbZuSrv->show();
  for (int mode = kModeSupport; mode <= kModeConference; ++mode) modeButtons_[static_cast<std::size_t>(mode)]->setEnabled(false);
  rbtnStart->SetInert(true);
  rbtnStart->setEnabled(true);
  ImgVisHauptKons->show();
  session_->SetServer(edServer->text().toStdString(), edPort->text().toStdString(),
                      edQEPSpeedPort->text().toStdString());
  session_->JoinSession(options_.JoinCode, options_.PartnerName);
  if (session_->SessionState() == kSessionWaiting) {
    ApplySessionMode(session_->SessionMode());
    rbtnsSitzmodus(session_->SessionMode());
    ShowStartButtonState(2, LookupText("BtnStart101"));
  }
}

// --- session events ----------------------------------------------------------------------------

void TFmMain::btEnde1Click() { close(); }

void TFmMain::btWechsOnlFensterClick() { session_->SwitchDirection(); }

void TFmMain::btFernstKontr1Click() {
  if (session_->Presenting() && session_->SessionState() == kSessionLive) session_->ToggleRemoteControl(true);
}

void TFmMain::btFenstModClick() {
  if (session_->Presenting()) return;
  if (windowFlags() & Qt::FramelessWindowHint) SetWindowedMode();
  else SetFullScreenMode();
}

void TFmMain::ImgVerbIndDblClick() {
  // One line per existing sender or receiver thread; none exist before the live channels.
  ImgVerbInd->setToolTip(transportHint_ ? QString::fromStdString(transportHint_()) : QString());
}

void TFmMain::PollScrollLock() {
  if (!keyboard_) return;
  const bool on = keyboard_->ScrollLockOn();
  if (on != scrollLockOn_) {
    scrollLockOn_ = on;
    session_->ScrollLockChanged(on);
  }
}

void TFmMain::closeEvent(QCloseEvent* event) {
  if (closeForced_ || session_->CloseRequested()) {
    if (TimStartOps) TimStartOps->stop();
    if (scrollLockTimer_) scrollLockTimer_->stop();
    if (notice_) notice_->close();
    if (tiHaupt) tiHaupt->hide();
    closed_ = true;
    event->accept();
    emit WindowClosed();
    return;
  }
  event->ignore();
}

void TFmMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  scbSchirm->setGeometry(rect());
}

// --- SessionView ---------------------------------------------------------------------------------

void TFmMain::SetStatusText(const std::string& text) {
  lbStatus->setText(Q(text));
  if (imgStatWarn->isVisible()) ShowStatusWarning(true);
}

void TFmMain::SetStatusHint(const std::string& text) {
  if (!probeRunning_) lbStatus->setToolTip(Q(text));
}

void TFmMain::ShowConnectionState(bool online, bool fastChannel) {
  ImgQepSpeed->setVisible(online && fastChannel);
  ImSymVerb->setVisible(online && !fastChannel);
  ImSymVerbUnterbr->setVisible(!online);
}

void TFmMain::ShowConnectedSymbol() { ImSymVerb->show(); }

void TFmMain::ShowDirectSymbol(const std::string& hint, bool available) {
  ImgQEPDirect->setPixmap(DirectSymbol(available));
  ImgQEPDirect->setToolTip(Q(hint));
  ImgQEPDirect->show();
}

void TFmMain::ImgQEPDirectClick() {
  const MessageBoxAnswer answer = ShowMessageBox(
      "QEPDirect",
      "QEPDirect ist ein zusätzliches Protokoll des QEP Servers, das eine \r\ngesicherte Art der Direktverbindung "
      "zwischen einem Operator und einem\r\nPartner im Internet ermöglicht.\r\n\r\nQEPDirect ermöglicht dadurch ein "
      "sehr P E R F O R M A N T E S   A R B E I T E N und\r\nist grundsätzlich immer vefügbar wenn sich der QEPServer "
      "und die ZIZUrozuvu im selben\r\nlokalen Netzwerk befinden.\r\n\r\nWeiterführende Informationen zum "
      "Implementieren von QEPDirect erhalten sie auf unserer\r\nWebseite. Soll die Webseite geöffnet werden?\r\n",
      MessageBoxIcon::Warning, MessageBoxButtons::YesNo);
  if (answer == MessageBoxAnswer::Yes) OpenWithDesktop(std::string(kQepDirectDocument));
}

void TFmMain::AdvanceIndicator(int frame, bool /*live*/) {
  if (compactPanelShown_) ImgVerbInd->setPixmap(ImgLVerbAnz->At(frame));
  else if (session_->SessionState() == kSessionWaiting) ImgVisHauptKons->setPixmap(ImgLVerbAnz->At(frame));
}

void TFmMain::ShowBacklog(int imageIndex) { ImgAnzSchirmAufb->setPixmap(imgLBlickWechs->At(imageIndex)); }

void TFmMain::ShowJoinCode(const std::string& code) {
  rbPanSitzBeitrCode->SetCaption(QString::fromStdString(code));
  rbPanSitzBeitrCode->show();
}

void TFmMain::ShowStartButtonState(int glyph, const std::string& caption) {
  rbtnStart->SetGlyph(imglBtnEinr->At(glyph));
  rbtnStart->setText(Q(caption));
}

void TFmMain::SetBusyCursor(bool busy) {
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void TFmMain::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void TFmMain::MoveSymbolsTo(bool compact) {
  QWidget* target = compact ? static_cast<QWidget*>(panQepModKomp) : rbPanQepModul;
  for (QWidget* symbol : std::initializer_list<QWidget*>{ImSymVerbUnterbr, ImSymVerb, ImgQepSpeed, ImgTrueColorOb, ImgTrueColorUn}) {
    const bool visible = symbol->isVisible();
    symbol->setParent(target);
    symbol->setVisible(visible);
  }
  const bool fast = session_->FastChannel;
  if (compact) {
    ImSymVerbUnterbr->move(114, 9);
    ImSymVerb->move(114, 9);
    ImgQepSpeed->move(112, 10);
    const int x = fast ? 113 : 114;
    ImgTrueColorOb->setGeometry(x + 16, 6, fast ? ImgTrueColorOb->width() : 11, 2);
    ImgTrueColorUn->setGeometry(x + 16, 21, fast ? ImgTrueColorUn->width() : 11, 2);
  } else {
    ImSymVerbUnterbr->move(178, 82);
    ImSymVerb->move(178, 82);
    ImgQepSpeed->move(176, 83);
  }
}

void TFmMain::ShowCompactPanel() {
  rbPanQepModul->hide();
  panQepModKomp->show();
  MoveSymbolsTo(true);
  if (session_->FastChannel) ImgQepSpeed->show();
  else ImSymVerb->show();
  if (session_->Presenting()) {
    scbSchirm->hide();
    setWindowFlag(Qt::FramelessWindowHint, true);
    const QRect monitor = MonitorRect();
    setGeometry(monitor.left() + monitor.width() / 30, monitor.top(), kCompactWidth, kCompactHeight);
    panQepModKomp->move(0, 0);
    show();
  } else {
    scbSchirm->show();
    panQepModKomp->move(width() / 30, 1);
  }
  panQepModKomp->raise();
  compactPanelShown_ = true;
  ProcessPendingEvents();
}

void TFmMain::ShowFullPanel() {
  panQepModKomp->hide();
  scbSchirm->hide();
  rbPanQepModul->show();
  MoveSymbolsTo(false);
  ShowTrueColourMark(meitTrueColor->isChecked());
  if (session_->Presenting() || !(windowFlags() & Qt::FramelessWindowHint) || width() != rbPanQepModul->width()) {
    // The session's end returns to the panel: borderless, the panel's size.
    if (!(windowFlags() & Qt::FramelessWindowHint)) {
      setWindowFlag(Qt::FramelessWindowHint, true);
      if (isMaximized()) showNormal();
      show();
    }
    resize(rbPanQepModul->size());
  }
  panQepModKomp->move(0, kCompactParkTop);
  compactPanelShown_ = false;
  ProcessPendingEvents();
}

void TFmMain::ShowTrueColourMark(bool shown) {
  if (ImgTrueColorOb->parentWidget() == rbPanQepModul) {
    ImgTrueColorOb->setGeometry(194, 83, 11, 6);
    ImgTrueColorUn->setGeometry(194, 89, 11, 3);
  }
  ImgTrueColorOb->setVisible(shown);
  ImgTrueColorUn->setVisible(shown);
}

void TFmMain::PrepareViewerBitmap() {
  const int width = std::max(1, session_->PartnerWidth());
  const int height = std::max(1, session_->PartnerStripHeight() * 6);
  viewerBitmap_ = QImage(width, height, meitTrueColor->isChecked() ? QImage::Format_RGB16 : QImage::Format_RGB32);
  viewerBitmap_.fill(QColor(0x30, 0x30, 0x30));
  img32ViewerSchrm->setPixmap(QPixmap::fromImage(viewerBitmap_));
  img32ViewerSchrm->resize(width, height);
  img32ViewerSchrm->setCursor(cursor99_);
}

QRect TFmMain::MonitorRect() const {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

void TFmMain::FitPartnerScreenWindow() {
  const int partnerWidth = session_->PartnerWidth();
  const int partnerHeight = session_->PartnerStripHeight() * 6;
  lbHorScroll->resize(partnerWidth, 1);
  const QScreen* primary = QGuiApplication::primaryScreen();
  const int primaryWidth = primary ? primary->geometry().width() : partnerWidth;
  if (primaryWidth < partnerWidth) {
    SetWindowedMode();
  } else if (primaryWidth == partnerWidth) {
    SetFullScreenMode();
    SetScrollBars(false);
  } else {
    SetWindowedMode();
    resize(partnerWidth + 1, partnerHeight + 2);
    scaling_ = false;
    const QRect monitor = MonitorRect();
    move(monitor.left() + (monitor.width() - width()) / 2,
         monitor.top() + (monitor.height() / 2 - height() / 2) / 2);
  }
  const std::string title = "ZIZUROZUVU  |||  " + LookupText("coPartnerSchirm") + ": " + std::to_string(partnerWidth) +
                            " x " + std::to_string(partnerHeight) + "  |||  " + LookupText("coSitzungNr") + ": " +
                            std::to_string(session_->ProcessNumber);
  setWindowTitle(QString::fromStdString(title));
  ImgFenstMod->setEnabled(true);
  ImgFenstMod->setPixmap(ImgLSchaltfl->At(1));
}

void TFmMain::SetWindowedMode() {
  hide();
  ProcessPendingEvents();
  setWindowFlag(Qt::FramelessWindowHint, false);
  const QRect monitor = MonitorRect();
  resize(monitor.width() - monitor.width() / 24, monitor.height() - monitor.height() / 20);
  scbSchirm->setGeometry(rect());
  showNormal();
  ProcessPendingEvents();
  SetScrollBars(true);
  scaling_ = true;
  const WindowBounds saved = session_->SavedBounds();
  if (saved.Width > 0 || saved.Height > 0) {
    // The saved bounds are the frame's (as Bounds() reports them): move() places the
    // frame, resize() sizes the inside.
    const QSize frameExtra = frameGeometry().size() - size();
    resize(saved.Width - frameExtra.width(), saved.Height - frameExtra.height());
    move(saved.Left, saved.Top);
  } else {
    move(monitor.left() + (monitor.width() - width()) / 2, monitor.top() + (monitor.height() / 2 - height() / 2) / 2);
  }
  scbSchirm->setGeometry(rect());
  panQepModKomp->raise();
  ImgFenstMod->setPixmap(ImgLSchaltfl->At(1));
}

void TFmMain::SetFullScreenMode() {
  hide();
  ProcessPendingEvents();
  setWindowFlag(Qt::FramelessWindowHint, true);
  const QRect monitor = MonitorRect();
  const QScreen* primary = QGuiApplication::primaryScreen();
  setGeometry(monitor.left(), 0, monitor.width(), primary ? primary->geometry().height() : monitor.height());
  scbSchirm->setGeometry(rect());
  SetScrollBars(monitor.width() < lbHorScroll->width());
  show();
  ProcessPendingEvents();
  scaling_ = false;
  panQepModKomp->raise();
  ImgFenstMod->setPixmap(ImgLSchaltfl->At(0));
}

void TFmMain::SetScrollBars(bool shown) {
  const Qt::ScrollBarPolicy policy = shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  scbSchirm->setHorizontalScrollBarPolicy(policy);
  scbSchirm->setVerticalScrollBarPolicy(policy);
}

void TFmMain::ArrangeDirectionButtons(bool presenting) {
  QWidget* const viewingPair[] = {ImgFenstMod, btSkalieren};
  QWidget* const presentingPair[] = {ImgAnzSchirmAufb, btFernstKontr};
  for (int i = 0; i < 2; ++i) {
    QWidget* own = viewingPair[i];
    QWidget* other = presentingPair[i];
    if (presenting) {
      own->move(TagOf(*other), own->y());
      other->move(TagOf(*own), other->y());
    } else {
      own->move(TagOf(*own), own->y());
      other->move(TagOf(*other), other->y());
    }
  }
  btWechsOnlKomp->SetGlyph(imgLBlickWechs->At(presenting ? 1 : 0));
}

void TFmMain::ShowRemoteControlState(bool on) {
  btFernstKontr->SetGlyph(imgLBlickWechs->At(on ? 5 : 4));
  btFernstKontr->setToolTip(Q(LookupText(on ? "coHinwFernstPraesAktiv" : "coHinwPraesAktivFernst")));
}

void TFmMain::EnablePresentingMenu(bool presenting) { meitOptPraesGerBandBr->setEnabled(presenting); }

void TFmMain::SetTopmost(bool topmost) {
  if (static_cast<bool>(windowFlags() & Qt::WindowStaysOnTopHint) == topmost) return;
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
  if (visible) {
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
  }
}

void TFmMain::CloseWindow() {
  closeForced_ = true;
  close();
}

WindowBounds TFmMain::Bounds() const {
  const QRect frame = frameGeometry();
  return WindowBounds{frame.left(), frame.top(), frame.width(), frame.height()};
}

bool TFmMain::IsForeground() const { return isActiveWindow(); }

bool TFmMain::IsSizeableNormal() const {
  return isVisible() && !(windowFlags() & Qt::FramelessWindowHint) && !isMaximized() && !isMinimized();
}

bool TFmMain::PointerInside(const WindowBounds& rect) const {
  const QPoint at = QCursor::pos();
  return at.x() >= rect.Left && at.x() < rect.Left + rect.Width && at.y() >= rect.Top && at.y() < rect.Top + rect.Height;
}

void TFmMain::OwnScreenSize(int& width, int& height) const {
  const QScreen* primary = QGuiApplication::primaryScreen();
  width = primary ? primary->geometry().width() : 1024;
  height = primary ? primary->geometry().height() : 768;
}

void TFmMain::ShowNotice(int /*kind*/, const std::string& textKey) {
  // A small skinned notice below the compact panel that goes away by itself.
  if (!notice_) {
    notice_ = new TRbPanel(nullptr);
    notice_->setObjectName("FmMeld");
    notice_->setAttribute(Qt::WA_DeleteOnClose);
    notice_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    notice_->setAttribute(Qt::WA_ShowWithoutActivating);
    notice_->SetColor(panelColour_);
    notice_->SetBorderColor(selectedBorderColour_);
    notice_->SetBorderWidth(2);
    connect(notice_, &TRbPanel::Clicked, notice_, &QWidget::close);
  }
  notice_->SetCaption(Q(LookupText(textKey)));
  notice_->resize(230, 56);
  const QRect monitor = MonitorRect();
  notice_->move(monitor.left() + (monitor.width() - notice_->width()) / 2, monitor.top() + kCompactHeight + 12);
  notice_->show();
  QPointer<TRbPanel> shown = notice_;
  QTimer::singleShot(std::max(1000, session_->Timings().LiveStartWaitMs * 2), this, [shown] {
    if (shown) shown->close();
  });
}

bool TFmMain::NoticeVisible() const { return notice_ && notice_->isVisible(); }

void TFmMain::BringNoticeToFront() {
  if (notice_) notice_->raise();
}

void TFmMain::ShowPartnerSnapshot(const std::vector<std::uint8_t>& bitmapFile) {
  ShowPartnerSnapshotWindow(this, bitmapFile);  // TFmAktSchirmOper, one per window
}

bool TFmMain::AskOperatorPin() {
  // The operator PIN query is not part of this console yet, and the relay server does not
  // keep PINs yet: every operator of the list may start a session.
  return true;
}

void TFmMain::ShowLink(QWidget& panel, bool underlined) {
  if (auto* link = qobject_cast<TRbPanel*>(&panel)) link->SetLinkLook(underlined);
  panel.setCursor(underlined ? cursor98_ : QCursor(Qt::ArrowCursor));
}

}  // namespace qep

#include "fm_main.moc"
