// The features of the main window that other windows carry: connection settings, remote
// access with its quick-access list, and the playback of recordings (the web conference's
// set-up and control are in fm_main_conference.cpp). The menu entries and starts that lead to them call these
// functions; a feature that this build does not have says so in the user's language and
// leaves the console as it was, ready for the next choice.
#include <QMenu>

#include "config/language.h"
#include "support/log.h"
#include "ui/fm_main.h"
#include "ui/fm_main_shared.h"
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
  ShowFeatureUnavailable("Die Verbindungseinstellung", "The connection setting");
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
