/*
 * Shows the remote-access host overview, listing network segments on the left and the hosts of the
 * chosen segment on the right. Load fetches the host list text on a worker and keeps its split
 * lines in lines_, which stays as the shared source. SelectSegment and FillHosts rebuild the host
 * rows from lines_ for lastSegment_, which carries over to the next reload. The connect button,
 * double-click and Enter open a login dialog, and an accepted login stores the host key and
 * accepts this dialog. The context menu toggles quick access or removes a stored password, and the
 * first load is started by a zero-interval timer on the first show.
 */
#include "ui/fm_ubers_rem_acc.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

#include "config/language.h"
#include "protocol/remote_access.h"
#include "session/remote_access.h"
#include "support/log.h"
#include "ui/console_images.h"
#include "ui/message_box.h"
#include "ui/monitor_custom_form.h"

namespace qep {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The item delegate paints the rows according to kind. Clicking a header does nothing, so rows
// keep the order they were inserted in.
QTreeWidget* ReportView(QWidget* parent, const char* name, const QRect& bounds, int columns,
                        TReportRowDelegate::Kind kind, const AccentColours& accents) {
  auto* view = new QTreeWidget(parent);
  view->setObjectName(name);
  view->setGeometry(bounds);
  view->setColumnCount(columns);
  view->setRootIsDecorated(false);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setItemDelegate(new TReportRowDelegate(kind, accents, view));
  view->header()->setSectionsClickable(false);
  return view;
}

TRbButton* DialogButton(QWidget* parent, const char* name, const char* caption, const QRect& bounds) {
  auto* button = new TRbButton(parent);
  button->setObjectName(name);
  button->setText(QString::fromUtf8(caption));
  button->setGeometry(bounds);
  return button;
}

}  // namespace

// Rebuilt on every call. The index is used both as the value in a row's UserRole and as the
// position in this list.
QList<QPixmap> HostStateImages() {
  // A small screen in the design colour with a lamp: green ready, grey not connected,
  // orange in a session, a star for quick access.
  const QColor lamps[] = {QColor(0x2E, 0xA0, 0x3C), QColor(0x90, 0x90, 0x90), QColor(0xEA, 0x85, 0x00),
                          QColor(0x90, 0x90, 0x90), QColor(0x2E, 0xA0, 0x3C)};
  QList<QPixmap> images;
  for (int index = 0; index < 5; ++index) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    // Index 1 draws the screen in grey; every other index uses the design colour.
    p.setBrush(index == 1 ? QColor(0xA0, 0xA0, 0xA0) : WinColour(kDesignColourA));
    p.drawRect(1, 1, 13, 9);
    p.setBrush(Qt::white);
    p.drawRect(2, 2, 11, 7);
    p.setBrush(index == 1 ? QColor(0xA0, 0xA0, 0xA0) : WinColour(kDesignColourA));
    p.drawRect(6, 10, 3, 2);
    p.drawRect(4, 12, 7, 2);
    p.setBrush(lamps[index]);
    // The quick-access picture swaps the round lamp for a star in the second design colour.
    if (index == kHostImageQuickAccess) {
      const QPointF star[] = {{12, 8}, {13.2, 11}, {16, 11}, {13.8, 12.8}, {14.6, 16}, {12, 14},
                              {9.4, 16}, {10.2, 12.8}, {8, 11}, {10.8, 11}};
      p.setBrush(WinColour(kDesignColourB));
      p.drawPolygon(star, 10);
    } else {
      p.drawEllipse(10, 9, 6, 6);
    }
    images.push_back(pixmap);
  }
  return images;
}

TFmUbersRemAcc::TFmUbersRemAcc(const RelayEndpoint& relay, const AccentColours& accents, OverviewTimings timings,
                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), relay_(relay), accents_(accents), timings_(timings) {
  setObjectName("FmUbersRemAcc");
  resize(kWidth, kHeight);
  const PlainFrame frame = MakePlainFrame(*this, kWidth, kHeight, "divUeberschr", QRect(32, 9, kWidth - 40, 16));
  rbpanFenstRand = frame.Frame;
  shObenFenst09 = frame.Header;
  divUeberschr = frame.Title;
  divUeberschr->setText(QString::fromUtf8("Übersicht des Remote Access System"));
  rbtClose = MakeCloseButton(rbpanFenstRand);
  // Closing by the button rejects, so chosenHost_ stays empty.
  connect(rbtClose, &QAbstractButton::clicked, this, &QDialog::reject);

  lvNetzwSegm = ReportView(rbpanFenstRand, "lvNetzwSegm", QRect(12, 64, 180, 280), 1,
                           TReportRowDelegate::Kind::Segment, accents);
  lvNetzwSegm->setHeaderLabels({QString::fromUtf8("Netzwerksegmente")});
  lvReAcHost = ReportView(rbpanFenstRand, "lvReAcHost", QRect(200, 64, kWidth - 212, 280), 3,
                          TReportRowDelegate::Kind::Host, accents);
  lvReAcHost->setHeaderLabels({"Hostname", "Status", "Informationen"});
  lvReAcHost->setColumnWidth(0, 130);
  lvReAcHost->setColumnWidth(1, 110);
  lvReAcHost->setContextMenuPolicy(Qt::CustomContextMenu);
  lvReAcHost->installEventFilter(this);
  lvNetzwSegm->installEventFilter(this);

  btAktualisieren = DialogButton(rbpanFenstRand, "btAktualisieren", "Aktualisieren", QRect(12, 356, 120, 28));
  btVerbRemAcc = DialogButton(rbpanFenstRand, "btVerbRemAcc", "Verbinden", QRect(kWidth - 132, 356, 120, 28));
  btVerbRemAcc->setEnabled(false);
  // The overview's own buttons take the main window's theme colours for hover and default.
  BindSkinnedButton(*btAktualisieren, accents);
  BindSkinnedButton(*btVerbRemAcc, accents);
  connect(btAktualisieren, &QAbstractButton::clicked, this, &TFmUbersRemAcc::btAktualisierenClick);
  connect(btVerbRemAcc, &QAbstractButton::clicked, this, &TFmUbersRemAcc::btVerbRemAccClick);

  cmSchnellZgrHost = new QMenu(this);
  cmSchnellZgrHost->setObjectName("cmSchnellZgrHost");
  meitSchnZugSchalten = cmSchnellZgrHost->addAction(QString());
  meitSchnZugSchalten->setObjectName("meitSchnZugSchalten");
  meitLokLoginZuruecksetz = cmSchnellZgrHost->addAction(QString::fromUtf8("Automatische Anmeldung aufheben"));
  meitLokLoginZuruecksetz->setObjectName("meitLokLoginZuruecksetz");
  connect(meitSchnZugSchalten, &QAction::triggered, this, &TFmUbersRemAcc::meitSchnZugSchaltenClick);
  connect(meitLokLoginZuruecksetz, &QAction::triggered, this, &TFmUbersRemAcc::meitLokLoginZuruecksetzClick);
  connect(lvReAcHost, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The menu opens only when PrepareHostMenu finds a selected host that can be connected.
    if (PrepareHostMenu()) cmSchnellZgrHost->popup(lvReAcHost->viewport()->mapToGlobal(at));
  });

  connect(lvNetzwSegm, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) SelectSegment(item->text(0).toStdString());
  });
  // The connect button follows the current host row, so moving the selection re-checks whether the
  // host can be connected.
  connect(lvReAcHost, &QTreeWidget::currentItemChanged, this, [this] { UpdateConnectButton(); });
  connect(lvReAcHost, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (btVerbRemAcc->isEnabled()) btVerbRemAccClick();
  });

  SkinFramePanel(*rbpanFenstRand, accents);
  TimStart = new QTimer(this);
  TimStart->setObjectName("TimStart");
  TimStart->setSingleShot(true);
  // A zero interval defers the first load to the event loop, after the show has finished.
  TimStart->setInterval(0);
  connect(TimStart, &QTimer::timeout, this, &TFmUbersRemAcc::btAktualisierenClick);

  if (TLanguage* store = LanguageStore()) store->TranslateForm(*this);
  // Read after the translation, so the translated title becomes the prefix that SetHeading puts
  // before ": ".
  baseHeading_ = divUeberschr->text().toStdString();
}

void TFmUbersRemAcc::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Later shows keep the list that is already there; only F5 or the button reloads it.
  if (shownOnce_) return;
  shownOnce_ = true;
  TimStart->start();  // the first load, once the window stands
}

void TFmUbersRemAcc::SetHeading(const std::string& text) { divUeberschr->setText(Q(baseHeading_ + ": " + text)); }

void TFmUbersRemAcc::btAktualisierenClick() {
  // A second request while a load is running is ignored instead of being queued.
  if (!loadSlot_.Running()) StartSequence(Load(), scope_, &loadSlot_);
}

UiTask<> TFmUbersRemAcc::Load() {
  lvNetzwSegm->clear();
  lvReAcHost->clear();
  btVerbRemAcc->setEnabled(false);
  setCursor(Qt::WaitCursor);
  SetHeading(LookupText("UebersReAc100"));
  co_await Delay(timings_.LoadWaitMs);
  auto load = [relay = relay_] { return LoadRemoteHostList(relay); };
  std::string text;
  try {
    // On failure text stays empty and goes through the same split and segment steps as a real
    // answer.
    text = co_await OnWorker(std::move(load));
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string("host list not loaded: ") + failure.what());
  }
  lines_ = protocol::SplitHostListLines(text);
  auto segments = SegmentsOf(lines_);
  if (segments.empty()) {
    SetHeading(LookupText("UebersReAc101"));
    unsetCursor();
    // Loaded is emitted on both paths, and the wait cursor is removed before it.
    emit Loaded();
    co_return;
  }
  // The sort ignores case and is stable, so "beta", "Alpha" becomes "Alpha", "beta", and segments
  // that compare equal keep their list order.
  std::stable_sort(segments.begin(), segments.end(), [](const std::string& a, const std::string& b) {
    return Q(a).compare(Q(b), Qt::CaseInsensitive) < 0;
  });
  const QList<QPixmap> images = HostStateImages();
  const bool lastThere = std::find(segments.begin(), segments.end(), lastSegment_) != segments.end();
  // A reload keeps the segment the user had, if it still exists; otherwise the first segment in
  // sorted order is chosen.
  const std::string selected = lastThere ? lastSegment_ : segments.front();
  {
    // Blocked so that setCurrentItem does not call SelectSegment for each row; the single explicit
    // call below does that work.
    const QSignalBlocker quiet(lvNetzwSegm);
    for (const std::string& segment : segments) {
      auto* item = new QTreeWidgetItem(lvNetzwSegm, {Q(segment)});
      const int image = SegmentImage(lines_, segment);
      // The image index is stored in UserRole, where it can be read back from the row later.
      item->setData(0, Qt::UserRole, image);
      item->setIcon(0, images.at(image));
      if (segment == selected) lvNetzwSegm->setCurrentItem(item);
    }
  }
  SelectSegment(selected);
  unsetCursor();
  emit Loaded();
}

void TFmUbersRemAcc::SelectSegment(const std::string& segment) {
  lastSegment_ = segment;
  SetHeading(segment);
  FillHosts();
}

std::string TFmUbersRemAcc::SelectedSegment() const {
  const QTreeWidgetItem* item = lvNetzwSegm->currentItem();
  return item ? item->text(0).toStdString() : std::string();
}

QTreeWidgetItem* TFmUbersRemAcc::SelectedHost() const { return lvReAcHost->currentItem(); }

void TFmUbersRemAcc::FillHosts() {
  // Blocked so that filling the rows does not call UpdateConnectButton for each one; the call at
  // the end covers the final selection.
  const QSignalBlocker quiet(lvReAcHost);
  lvReAcHost->clear();
  const QList<QPixmap> images = HostStateImages();
  // A list that cannot be read counts as empty, so no host is marked for quick access.
  const auto quickAccess = ReadQuickAccessList().value_or(std::vector<std::string>{});
  for (const HostItem& host : HostItemsOf(lines_, lastSegment_, quickAccess)) {
    auto* item = new QTreeWidgetItem(lvReAcHost, {Q(host.Host), Q(host.State), Q(host.Info)});
    item->setData(0, Qt::UserRole, host.Image);
    item->setIcon(0, images.at(host.Image));
  }
  // The first host is selected so that the connect button and the context menu have a row to act
  // on.
  if (lvReAcHost->topLevelItemCount() > 0) lvReAcHost->setCurrentItem(lvReAcHost->topLevelItem(0));
  UpdateConnectButton();
}

void TFmUbersRemAcc::UpdateConnectButton() {
  const QTreeWidgetItem* item = SelectedHost();
  // Whether a host can be connected depends only on the image index stored in its row.
  btVerbRemAcc->setEnabled(item && HostImageConnectable(item->data(0, Qt::UserRole).toInt()));
}

void TFmUbersRemAcc::btVerbRemAccClick() {
  const QTreeWidgetItem* host = SelectedHost();
  const std::string segment = SelectedSegment();
  if (segment.empty() || !host) {
    ShowMessageBox(LookupText("UebersReAc103"), LookupText("UebersReAc102"), MessageBoxIcon::Warning,
                   MessageBoxButtons::Ok);
    return;
  }
  const std::string key = protocol::HostKey(segment, host->text(0).toStdString());
  auto* login = new TFmLoginRemAcc(key, relay_, accents_, true, timings_.Login, this);
  // The login deletes itself when closed, so this dialog never owns it past its lifetime.
  login->setAttribute(Qt::WA_DeleteOnClose);
  connect(login, &QDialog::finished, this, [this, key](int result) {
    if (result != QDialog::Accepted) return;
    chosenHost_ = key;
    // Accepting the overview makes ChosenHost return this key to the caller.
    accept();
  });
  emit LoginOpened(login);
  // open() returns at once, and the result arrives later through the finished signal.
  login->open();
}

bool TFmUbersRemAcc::PrepareHostMenu() {
  const QTreeWidgetItem* host = SelectedHost();
  if (!host || !btVerbRemAcc->isEnabled()) return false;
  const std::string name = host->text(0).toStdString();
  const auto quickAccess = ReadQuickAccessList().value_or(std::vector<std::string>{});
  // Remembered now, so the click handler toggles in the direction that the menu text showed.
  menuShowsDisable_ = IsQuickAccess(quickAccess, name);
  meitSchnZugSchalten->setText(Q(LookupText(menuShowsDisable_ ? "SchnellZug100" : "SchnellZug101")));
  // The reset entry appears only when a password is stored under this segment and host key.
  meitLokLoginZuruecksetz->setVisible(!ReadStoredHostPassword(protocol::HostKey(SelectedSegment(), name)).empty());
  return true;
}

void TFmUbersRemAcc::ShowQuickAccessState(QTreeWidgetItem& item, bool on) {
  // Only the row changes here: its image, its UserRole index and its info column. The list is not
  // reloaded.
  const int image = on ? kHostImageQuickAccess : kHostImageReady;
  item.setData(0, Qt::UserRole, image);
  item.setIcon(0, HostStateImages().at(image));
  item.setText(2, on ? Q(LookupText("SchnellZug102")) : QString());
}

void TFmUbersRemAcc::meitSchnZugSchaltenClick() {
  QTreeWidgetItem* host = SelectedHost();
  if (!host) return;
  const std::string segment = SelectedSegment();
  const std::string name = host->text(0).toStdString();
  if (menuShowsDisable_) {
    RemoveQuickAccessStored(segment, name);  // the stored password goes with it
    ShowQuickAccessState(*host, false);
  } else {
    AddQuickAccessStored(segment, name);
    ShowQuickAccessState(*host, true);
  }
}

void TFmUbersRemAcc::meitLokLoginZuruecksetzClick() {
  const QTreeWidgetItem* host = SelectedHost();
  if (!host) return;
  try {
    DeleteStoredHostPassword(protocol::HostKey(SelectedSegment(), host->text(0).toStdString()));
  } catch (const std::exception& failure) {
    // A failure is only logged; the user sees no message.
    LogWarning(logcat::kUi, std::string("stored login not removed: ") + failure.what());
  }
}

bool TFmUbersRemAcc::eventFilter(QObject* watched, QEvent* event) {
  // DragByHeader lets the user move the frameless window by dragging its header strip.
  if (DragByHeader(*this, shObenFenst09, watched, event)) return true;
  return QDialog::eventFilter(watched, event);
}

void TFmUbersRemAcc::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_F5:
      btAktualisierenClick();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter acts like a double-click and does nothing when the selected host cannot be
      // connected.
      if (btVerbRemAcc->isEnabled()) btVerbRemAccClick();
      return;
    case Qt::Key_Escape:
      // Escape rejects, so chosenHost_ stays empty.
      reject();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace qep
