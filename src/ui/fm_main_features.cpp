// The features of the main window that other windows carry: connection settings, the web
// conference's set-up and control, remote access with its quick-access list, and the
// playback of recordings. The menu entries and starts that lead to them call these
// functions; a feature that this build does not have says so in the user's language and
// leaves the console as it was, ready for the next choice.
#include <QComboBox>
#include <QMenu>

#include "config/language.h"
#include "support/log.h"
#include "ui/fm_main.h"
#include "ui/fm_main_shared.h"
#include "ui/fm_proxy_einst.h"
#include "ui/message_box.h"

namespace qep {

using namespace fm_main;

void TFmMain::ShowFeatureUnavailable(const char* germanName, const char* englishName) {
  const bool german = LanguageStore() != nullptr && LanguageStore()->CurrentLanguage() == "DE";
  const std::string text =
      german ? std::string(germanName) + " steht in dieser Version der Konsole nicht zur Verfügung."
             : std::string(englishName) + " is not available in this build of the console.";
  LogInfo(logcat::kUi, std::string("not available in this build: ") + englishName);
  ShowMessageBox("QEPWORKS", text, MessageBoxIcon::Information, MessageBoxButtons::Ok);
}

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

bool TFmMain::OpenConferenceSetup() {
  ShowFeatureUnavailable("Die Einrichtung einer Webkonferenz", "Setting up a web conference");
  return false;
}

void TFmMain::ControlConference(ConferenceControl /*what*/) {
  ShowFeatureUnavailable("Die Steuerung der Webkonferenz", "Controlling the web conference");
}

void TFmMain::OpenRemoteAccess() {
  ShowFeatureUnavailable("Die Übersicht der Remote Access Hosts", "The overview of remote access hosts");
  // No host was chosen: the console is ready for the next start.
  remoteAccessMode_ = false;
  ShowStartState();
}

std::optional<std::vector<std::string>> TFmMain::ReadQuickAccessList() { return std::nullopt; }

void TFmMain::QuickConnect(const std::string& /*entry*/) {
  ShowFeatureUnavailable("Der Remote Access Schnellzugriff", "Remote access fast connect");
}

}  // namespace qep
