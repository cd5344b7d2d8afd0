// The main window: its construction, what it shows for the session (SessionView), the
// shapes it takes (full panel, compact panel, viewer, windowed and full screen) and its
// close. The form is built in fm_main_panels.cpp, the first show and the start-up search
// are in fm_main_startup.cpp, the modes and the session's start in fm_main_session.cpp,
// the menu and the languages in fm_main_menu.cpp.
#include "ui/fm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include "config/language.h"
#include "platform/desktop/desktop_shell.h"
#include "platform/process_counter.h"
#include "platform/services/keyboard_state.h"
#include "ui/click_image.h"
#include "ui/console_images.h"
#include "ui/fm_akt_schirm_oper.h"
#include "ui/fm_main_shared.h"
#include "ui/message_box.h"

namespace qep {

using namespace fm_main;

TFmMain::TFmMain(ConsoleOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), options_(std::move(options)) {
  setObjectName("FmMain");
  setAttribute(Qt::WA_DeleteOnClose, false);
  session_ = std::make_unique<TSessionControl>(*this, this);
  session_->SetTimings(options_.Timings);
  connect(session_.get(), &TSessionControl::StartFinished, this, &TFmMain::OnSessionStarted);
  connect(session_.get(), &TSessionControl::ReturnedToStart, this, &TFmMain::ShowStartState);
  MakeConferenceControl();
  BuildForm();
  cursor99_ = CursorFromImages(imglCursor->At(0), imglCursor->At(1));
  cursor98_ = CursorFromImages(imglCursor->At(2), imglCursor->At(3));
  panQepModKomp->setFixedWidth(TagOf(*panQepModKomp));
}

TFmMain::~TFmMain() {
  emit TearingDown();
  // The last notice goes with the main window even when its closing timer never fired.
  delete notice_.data();
}

ConsoleParts TFmMain::Parts() const {
  return ConsoleParts{panQepModKomp, ImgDatueb,        btDatVonRemHostTrans,  btSkalieren,
                      scbSchirm,     img32ViewerSchrm, meitOptPraesGerBandBr, ImgSchirmSenden};
}

// --- session events ----------------------------------------------------------------------------

void TFmMain::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();  // a late second close (the session's end after the deadline) changes nothing
    return;
  }
  if (closeForced_ || session_->CloseRequested()) {
    scope_.Cancel();  // a start-up search or remote-access start in progress goes no further
    if (TimStartOps) TimStartOps->stop();
    if (scrollLockTimer_) scrollLockTimer_->stop();
    if (notice_) notice_->close();
    if (tiHaupt) tiHaupt->hide();
    closed_ = true;
    event->accept();
    emit WindowClosed();
    return;
  }
  // The session ends first and closes the window once its room is closed. A server that
  // does not answer cannot keep the window open: the close goes through after a moment.
  event->ignore();
  QTimer::singleShot(kCloseDeadlineMs, this, [this] {
    if (!closed_) CloseWindow();
  });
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
      "zwischen einem Operator und einem\r\nPartner im Internet ermöglicht.\r\n\r\nQEPDirect ermöglicht dadurch "
      "ein "
      "sehr P E R F O R M A N T E S   A R B E I T E N und\r\nist grundsätzlich immer vefügbar wenn sich der "
      "QEPServer "
      "und die ZIZUrozuvu im selben\r\nlokalen Netzwerk befinden.\r\n\r\nWeiterführende Informationen zum "
      "Implementieren von QEPDirect erhalten sie auf unserer\r\nWebseite. Soll die Webseite geöffnet werden?\r\n",
      MessageBoxIcon::Warning, MessageBoxButtons::YesNo);
  if (answer == MessageBoxAnswer::Yes) OpenWithDesktop(std::string(kQepDirectDocument));
}

void TFmMain::AdvanceIndicator(int frame, bool /*live*/) {
  if (compactPanelShown_)
    ImgVerbInd->setPixmap(ImgLVerbAnz->At(frame));
  else if (session_->SessionState() == kSessionWaiting)
    ImgVisHauptKons->setPixmap(ImgLVerbAnz->At(frame));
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
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void TFmMain::MoveSymbolsTo(bool compact) {
  QWidget* target = compact ? static_cast<QWidget*>(panQepModKomp) : rbPanQepModul;
  for (QWidget* symbol :
       std::initializer_list<QWidget*>{ImSymVerbUnterbr, ImSymVerb, ImgQepSpeed, ImgTrueColorOb, ImgTrueColorUn}) {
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
  if (session_->FastChannel)
    ImgQepSpeed->show();
  else
    ImSymVerb->show();
  if (session_->Presenting()) {
    scbSchirm->hide();
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);  // see SetTakesFocus; shown below
    setWindowFlag(Qt::FramelessWindowHint, true);
    const QRect monitor = MonitorRect();
    setGeometry(monitor.left() + monitor.width() / 30, monitor.top(), kCompactWidth, kCompactHeight);
    panQepModKomp->move(0, 0);
    show();
  } else {
    SetTakesFocus(true);
    scbSchirm->show();
    panQepModKomp->move(width() / 30, 1);
  }
  panQepModKomp->raise();
  compactPanelShown_ = true;
}

void TFmMain::SetTakesFocus(bool takes) {
  if (!(windowFlags() & Qt::WindowDoesNotAcceptFocus) == takes) return;
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowDoesNotAcceptFocus, !takes);
  if (visible) show();
}

void TFmMain::ShowFullPanel() {
  SetTakesFocus(true);
  panQepModKomp->hide();
  scbSchirm->hide();
  rbPanQepModul->show();
  MoveSymbolsTo(false);
  ShowTrueColourMark(meitTrueColor->isChecked());
  if (session_->Presenting() || !(windowFlags() & Qt::FramelessWindowHint) || size() != rbPanQepModul->size()) {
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
  img32ViewerSchrm->setCursor(cursor99_);
  if (ViewerScaling* view = Scaling()) {
    // The view paints the strips; the window's shape is fitted to its picture next.
    view->PrepareBitmap(width, height);
    return;
  }
  viewerBitmap_ = QImage(width, height, meitTrueColor->isChecked() ? QImage::Format_RGB16 : QImage::Format_RGB32);
  viewerBitmap_.fill(QColor(0x30, 0x30, 0x30));
  img32ViewerSchrm->setPixmap(QPixmap::fromImage(viewerBitmap_));
  img32ViewerSchrm->resize(width, height);
}

QRect TFmMain::MonitorRect() const {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

void TFmMain::SetPartnerView(QObject* view) { partnerView_ = view; }

ViewerScaling* TFmMain::Scaling() const { return dynamic_cast<ViewerScaling*>(partnerView_.data()); }

void TFmMain::SetViewerScaling(bool on) {
  if (ViewerScaling* view = Scaling(); view && view->Scaled() != on) view->btSkalierenClick(false);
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
    if (const ViewerScaling* view = Scaling()) {
      // 1:1 in a window that fits the picture (the view sizes and places it); a picture
      // taller than this screen's work area stays scaled, never cut by the screen's edge.
      if (view->PictureFitsWindow()) SetViewerScaling(false);
    } else {
      resize(partnerWidth + 1, partnerHeight + 2);
      const QRect monitor = MonitorRect();
      move(monitor.left() + (monitor.width() - width()) / 2,
           monitor.top() + (monitor.height() / 2 - height() / 2) / 2);
    }
  }
  // The product's name is the caption's first part; the application adds no second one.
  const std::string title = "ZIZUROZUVU  |||  " + LookupText("coPartnerSchirm") + ": " +
                            std::to_string(partnerWidth) + " x " + std::to_string(partnerHeight) + "  |||  " +
                            LookupText("coSitzungNr") + ": " + std::to_string(session_->ProcessNumber);
  setWindowTitle(QString::fromStdString(title));
  ImgFenstMod->setEnabled(true);
  ImgFenstMod->setPixmap(ImgLSchaltfl->At(1));
}

void TFmMain::SetWindowedMode() {
  hide();
  setWindowFlag(Qt::FramelessWindowHint, false);
  const QRect monitor = MonitorRect();
  resize(monitor.width() - monitor.width() / 24, monitor.height() - monitor.height() / 20);
  scbSchirm->setGeometry(rect());
  showNormal();
  SetScrollBars(true);
  // A window shows the partner's screen scaled (the window takes the picture's proportions).
  SetViewerScaling(true);
  const WindowBounds saved = session_->SavedBounds();
  if (saved.Width > 0 || saved.Height > 0) {
    // The saved bounds are the frame's (as Bounds() reports them): move() places the
    // frame, resize() sizes the inside.
    const QSize frameExtra = frameGeometry().size() - size();
    resize(saved.Width - frameExtra.width(), saved.Height - frameExtra.height());
    move(saved.Left, saved.Top);
  } else {
    move(monitor.left() + (monitor.width() - frameGeometry().width()) / 2,
         monitor.top() + (monitor.height() / 2 - frameGeometry().height() / 2) / 2);
  }
  // The user's last choice of 1:1 holds in every window.
  if (ViewerScaling* view = Scaling()) {
    if (view->ScalingOffByUser()) view->btSkalierenClick(false);
    view->KeepOnScreen();
  } else {
    KeepWindowOnScreen(*this);
  }
  scbSchirm->setGeometry(rect());
  panQepModKomp->raise();
  ImgFenstMod->setPixmap(ImgLSchaltfl->At(1));
}

void TFmMain::SetFullScreenMode() {
  hide();
  setWindowFlag(Qt::FramelessWindowHint, true);
  const QRect monitor = MonitorRect();
  const QScreen* primary = QGuiApplication::primaryScreen();
  setGeometry(monitor.left(), 0, monitor.width(), primary ? primary->geometry().height() : monitor.height());
  scbSchirm->setGeometry(rect());
  SetScrollBars(monitor.width() < lbHorScroll->width());
  show();
  // Full screen shows the partner's screen at its own size.
  SetViewerScaling(false);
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

void TFmMain::ShowPartnerControl(PartnerControl state) {
  // A steering operator must see whether the partner lets the input through: the mark on
  // the bar says it (its hint in words), and over the partner's picture the pointer is the
  // forbidden sign while nothing passes. No notice: one would hold up the direction switch.
  if (state == PartnerControl::None) {
    ImgPartnerFernst->hide();
    img32ViewerSchrm->setCursor(cursor99_);
    return;
  }
  const bool allowed = state == PartnerControl::Allowed;
  const char* text = allowed                                  ? "coFernstFreigegeben"
                     : state == PartnerControl::NotYetAllowed ? "coFernstNochGesperrt"
                                                              : "coFernstGesperrt";
  ImgPartnerFernst->setPixmap(imgLBlickWechs->At(allowed ? 5 : 4));
  ImgPartnerFernst->setToolTip(Q(LookupText(text)));
  ImgPartnerFernst->show();
  img32ViewerSchrm->setCursor(allowed ? cursor99_ : QCursor(Qt::ForbiddenCursor));
}

void TFmMain::EnablePresentingMenu(bool presenting) {
  // A console that views a live session chooses for the partner's scanner.
  meitOptPraesGerBandBr->setEnabled(presenting || session_->SessionState() == kSessionLive);
}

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
  return at.x() >= rect.Left && at.x() < rect.Left + rect.Width && at.y() >= rect.Top &&
         at.y() < rect.Top + rect.Height;
}

void TFmMain::OwnScreenSize(int& width, int& height) const {
  const QScreen* primary = QGuiApplication::primaryScreen();
  width = primary ? primary->geometry().width() : 1024;
  height = primary ? primary->geometry().height() : 768;
}

void TFmMain::ShowNotice(int kind, const std::string& textKey) {
  // A direction switch's notice belongs to the window and replaces the one before; the
  // others are windows of their own. Each closes by itself.
  const std::string address = "http://" + std::string(kProductDomain);
  if (kind == 3) delete notice_.data();
  auto* notice = new TFmMeld(kind, address, Accents(), kind == 3 ? this : nullptr);
  notice->setAttribute(Qt::WA_DeleteOnClose);
  notice->ShowContent(textKey);
  notice->show();
  notice_ = notice;
}

bool TFmMain::NoticeVisible() const { return notice_ && notice_->isVisible(); }

void TFmMain::ShowCallingMarks() {
  // Only the direction switch's notice has them.
  if (notice_ && notice_->isVisible() && notice_->Kind() == 3) notice_->ShowCallingMarks();
}

void TFmMain::BringNoticeToFront() {
  if (notice_) notice_->raise();
}

void TFmMain::ShowPartnerSnapshot(const std::vector<std::uint8_t>& bitmapFile) {
  ShowPartnerSnapshotWindow(this, bitmapFile);  // TFmAktSchirmOper, one per window
}

bool TFmMain::MessageBoxOpen() const { return QApplication::activeModalWidget() != nullptr; }

UiTask<> TFmMain::WaitForOpenBoxes() {
  while (MessageBoxOpen()) co_await Delay(kBoxPollMs);
}

void TFmMain::ShowLink(QWidget& panel, bool underlined) {
  if (auto* link = qobject_cast<TRbPanel*>(&panel)) link->SetLinkLook(underlined);
  panel.setCursor(underlined ? cursor98_ : QCursor(Qt::ArrowCursor));
}

}  // namespace qep
