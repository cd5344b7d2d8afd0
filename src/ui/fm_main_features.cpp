// The features of the main window that other windows carry: the connection settings and
// remote access with its overview, login and quick-access list. The web conference's set-up
// and control are in fm_main_conference.cpp, the playback of recordings in
// fm_main_recording.cpp.
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>

#include "config/language.h"
#include "support/log.h"
#include "ui/fm_main.h"
#include "ui/fm_main_shared.h"
#include "ui/fm_login_rem_acc.h"
#include "ui/fm_ubers_rem_acc.h"
#include "ui/fm_proxy_einst.h"
#include "ui/message_box.h"
#include "session/remote_access.h"

namespace qep {

using namespace fm_main;

namespace {
// Where the file button from the host waits, outside the compact panel, while it is hidden.
constexpr int kFromHostButtonHiddenLeft = 448;
}  // namespace

void TFmMain::OpenProxySettings() {
  TFmProxyEinst dialog(StoredProxyDialogValues(), true, Accents(), this);
  dialog.move(x() + width() / 20, y() + height() / 20);
  if (dialog.exec() != QDialog::Accepted) return;
  try {
    SaveProxySettings(dialog.Values());
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string("connection settings not saved: ") + failure.what());
    ShowMessageBox(LookupText("GlMessBox110"), failure.what(), MessageBoxIcon::Warning, MessageBoxButtons::Ok);
    return;
  }
  // A console that found no relay server tries again with what the user just typed, so a
  // corrected proxy or password needs no restart.
  if (!StartupRunning() && !operatorListPreset_ && !options_.Join && cboxBetreuer->count() == 0) TimStartOpsTimer();
}

void TFmMain::SetRemoteAccessMode(bool on) {
  btDatVonRemHostTrans->move(on ? btWechsOnlKomp->x() : kFromHostButtonHiddenLeft, btDatVonRemHostTrans->y());
  btDatVonRemHostTrans->setVisible(on);
  btWechsOnlKomp->setVisible(!on);
  remoteAccessMode_ = on;
  for (int i = 0; i < cboxBetreuer->count(); ++i) cboxBetreuer->setItemIcon(i, QIcon(Imgl16->At(on ? 2 : 0)));
  panQepModKomp->update();
}

void TFmMain::OpenRemoteAccess(const std::string& quickHost) {
  session_->SetServer(edServer->text().trimmed().toStdString(), edPort->text().toStdString(),
                      edQEPSpeedPort->text().toStdString());
  const RelayEndpoint relay = session_->Relay();
  // Both windows are modal to the user but not to the program: the event loop runs on, and
  // the start goes on when the window is finished.
  if (quickHost.empty()) {
    OverviewTimings timings;
    timings.LoadWaitMs = 4 * session_->Timings().RemoteWaitMs;
    auto* overview = new TFmUbersRemAcc(relay, Accents(), timings, this);
    overview->setAttribute(Qt::WA_DeleteOnClose);
    connect(overview, &QDialog::finished, this, [this, overview] { RemoteHostChosen(overview->ChosenHost(), true); });
    emit RemoteAccessWindowOpened(overview);
    overview->open();
    return;
  }
  ShowChosenHost(quickHost);
  auto* login = new TFmLoginRemAcc(quickHost, relay, Accents(), true, {}, this);
  login->setAttribute(Qt::WA_DeleteOnClose);
  connect(login, &QDialog::finished, this,
          [this, quickHost](int result) { RemoteHostChosen(result == QDialog::Accepted ? quickHost : "", true); });
  emit RemoteAccessWindowOpened(login);
  login->open();
}

void TFmMain::ShowChosenHost(const std::string& host) {
  // The chosen host becomes the only entry of the operator box.
  cboxBetreuer->clear();
  if (host.empty()) return;
  cboxBetreuer->addItem(QIcon(Imgl16->At(2)), QString::fromStdString(host));
  cboxBetreuer->setCurrentIndex(0);
  SetBusyCursor(false);
  ImSymVerb->hide();
  cboxBetreuer->setEnabled(false);
  SetStatusText(LookupText("ConStat109"));
}

void TFmMain::RemoteHostChosen(const std::string& host, bool loggedIn) {
  ShowChosenHost(host);
  if (host.empty() || !loggedIn) {
    CloseWindow();  // no host: the run is over
    return;
  }
  ConnectSession();
}

std::optional<std::vector<std::string>> TFmMain::ReadQuickAccessList() { return qep::ReadQuickAccessList(); }

void TFmMain::QuickConnect(const std::string& entry) {
  if (startupSlot_.Running() || session_->StartRunning() || session_->SessionState() != kSessionIdle) return;
  LockModeButtons();
  session_->DirectPort = -1;
  meit256->setChecked(true);
  StartSequence(RemoteAccessSequence(entry), scope_, &startupSlot_);
}

}  // namespace qep
