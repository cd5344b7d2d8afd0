// The main window's context menu (languages, presentation options) and the texts that
// follow the language.
#include "ui/fm_main.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include "config/language.h"
#include "config/locale_language.h"
#include "ui/click_image.h"
#include "ui/console_images.h"
#include "ui/fm_main_shared.h"

namespace qep {

using namespace fm_main;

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
  connect(meit256, &QAction::triggered, this, &TFmMain::meit256Click);
  connect(meitTrueColor, &QAction::triggered, this, &TFmMain::meitTrueColorClick);
  meitOptPraesGerBandBr =
      item(presentation, "meitOptPraesGerBandBr", "Optimierung Präsentation für geringe Bandbreite");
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
  recordings->addSeparator();
  SetUpRecording(*recordings);
  meitWebKonEinr = item(pmHaupt, "meitWebKonEinr", "Webkonferenz...");
  meitWebKonEinr->setCheckable(true);
  meitWebKonEinr->setVisible(false);
  meitWebKonEinr->setEnabled(false);
}

void TFmMain::SetStartHint() {
  std::string hint = "Sitzungsraum einrichten %s über %s QEPSpeed über Port %s";
  if (TLanguage* store = LanguageStore()) {
    if (auto element = store->FindText("FmMain", "rbtnStart")) hint = element->Hint;
  }
  for (const QLineEdit* field : {edServer, edPort, edQEPSpeedPort}) {
    const std::size_t at = hint.find("%s");
    if (at == std::string::npos) break;
    hint.replace(at, 2, field->text().toStdString());
  }
  rbtnStart->setToolTip(Q(hint));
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
  if (options_.Join) {
    ShowPartnerTexts();
    rbtnStart->setText(session_->SessionState() == kSessionIdle && !rbtnStart->Inert()
                           ? Q(LookupText("coPartnerBeitreten"))
                           : startCaption);
  } else if (session_->SessionState() == kSessionIdle && !rbtnStart->Inert()) {
    ApplySessionMode(session_->SessionMode());
  } else {
    rbtnStart->setText(startCaption);
  }
}

}  // namespace qep
