// The main window's context menu pmHaupt: its entries in the order the user sees them,
// which entries are usable in which mode and session state, the languages, the
// presentation options, the operator's PIN, the session protocol, and the texts that
// follow the language.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>

#include "config/language.h"
#include "config/locale_language.h"
#include "config/qt_translations.h"
#include "config/registry_settings.h"
#include "support/log.h"
#include "ui/click_image.h"
#include "ui/console_images.h"
#include "ui/fm_con_pin.h"
#include "ui/fm_main.h"
#include "ui/fm_main_shared.h"
#include "ui/fm_pin_abfr.h"
#include "ui/fm_sitz_komm.h"
#include "ui/message_box.h"

namespace qep {

using namespace fm_main;

namespace {

// Imgl16 pictures of the menu.
constexpr int kLanguageImage = 3;
constexpr int kConferenceImage = 4;
constexpr int kQuickHostImage = 5;
constexpr int kRemoteAccessImage = 6;

// The language entries: their Tag is the flag they show; 0 and 1 choose German.
struct LanguageEntry {
  const char* name;
  const char* caption;
};
constexpr LanguageEntry kLanguageEntries[] = {
    {"meitOesterreich", "Österreich"},
    {"meitLangDeutsch", "Deutsch"},
    {"meitLangEngl", "English"},
    {"meitLangUSA", "United States"},
};
// The language chosen in the menu, as the flag's number; the next start comes up in it.
constexpr std::string_view kLanguageChoiceValue = "SpracheGewaehlt";

std::string LanguageOfTag(int tag) { return tag <= 1 ? "DE" : "EN"; }

// Makes the menu presentable as it opens: hides separators that would stand at the start
// or end of a menu or beside another one, and drops the "int " that marks a design caption
// (one German table text still carries it).
void TidyMenu(QMenu& menu) {
  bool lastVisibleWasSeparator = true;  // a separator at the top is redundant
  QAction* pending = nullptr;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      action->setVisible(!lastVisibleWasSeparator);
      if (!lastVisibleWasSeparator) pending = action;
      lastVisibleWasSeparator = true;
      continue;
    }
    if (action->text().startsWith("int ")) action->setText(action->text().mid(4));
    if (action->menu()) TidyMenu(*action->menu());
    if (action->isVisible()) {
      lastVisibleWasSeparator = false;
      pending = nullptr;
    }
  }
  if (pending) pending->setVisible(false);  // nothing visible follows it
}

}  // namespace

namespace fm_main {

void StoreChoice(std::string_view value, std::string_view text, const char* what) {
  try {
    WriteRegText(value, text);
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string(what) + " not saved: " + failure.what());
  }
}

}  // namespace fm_main

void TFmMain::BuildMenu() {
  pmHaupt = new QMenu(this);
  pmHaupt->setObjectName("pmHaupt");
  const auto item = [this](QMenu* menu, const char* name, const char* text, int image = -1) {
    auto* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(name);
    if (image >= 0) action->setIcon(QIcon(Imgl16->At(image)));
    return action;
  };
  const auto submenu = [](QMenu* menu, const char* name, const char* text, const QPixmap& image = {}) {
    QMenu* sub = menu->addMenu(QString::fromUtf8(text));
    sub->setObjectName(name);
    sub->menuAction()->setObjectName(QString(name) + "Action");
    if (!image.isNull()) sub->setIcon(QIcon(image));
    return sub;
  };

  meitReAcSchnellZug =
      submenu(pmHaupt, "meitReAcSchnellZug", "QEP Remote Access Schnellzugriff ", Imgl16->At(kRemoteAccessImage));
  meitReAcSchnellZug->menuAction()->setVisible(false);
  pmHaupt->addSeparator();

  QMenu* languages = submenu(pmHaupt, "meitInternational", "Sprache", Imgl16->At(kLanguageImage));
  for (int tag = 0; tag < static_cast<int>(std::size(kLanguageEntries)); ++tag) {
    if (tag > 0) languages->addSeparator();
    const LanguageEntry& entry = kLanguageEntries[static_cast<std::size_t>(tag)];
    QAction* action = item(languages, entry.name, entry.caption);
    action->setIcon(QIcon(flags_.value(tag)));
    SetTag(*action, tag);
    connect(action, &QAction::triggered, this, [this, tag] { meitLanguageClick(tag); });
  }
  pmHaupt->addSeparator();

  meitProxyEinst = item(pmHaupt, "meitProxyEinst", "Verbindungseinstellungen");
  connect(meitProxyEinst, &QAction::triggered, this, &TFmMain::OpenProxySettings);
  pmHaupt->addSeparator();

  meitPreasOpt = submenu(pmHaupt, "meitPreasOpt", "Präsentationsoptionen");
  meitsubFarbtiefe = submenu(meitPreasOpt, "meitsubFarbtiefe", "Farbtiefe");
  meit256 = item(meitsubFarbtiefe, "meit256", "256 Farben (Standard)");
  meitTrueColor = item(meitsubFarbtiefe, "meitTrueColor", "True Color (Hohes Datenvolumen)");
  for (QAction* depth : {meit256, meitTrueColor}) depth->setCheckable(true);
  auto* depthGroup = new QActionGroup(this);
  depthGroup->addAction(meit256);
  depthGroup->addAction(meitTrueColor);
  meit256->setChecked(true);
  // Whoever picks the depth (the menu, the direction switch, the stored choice), the mark
  // and the next room request follow.
  connect(meitTrueColor, &QAction::toggled, this, [this](bool on) {
    session_->TrueColor = on;
    ShowTrueColourMark(on);
    // In a live session the scanner of whoever presents takes the depth at once.
    if (presentationTarget_) presentationTarget_(ChosenPresentationOptions());
  });
  connect(meit256, &QAction::triggered, this, &TFmMain::meit256Click);
  connect(meitTrueColor, &QAction::triggered, this, &TFmMain::meitTrueColorClick);
  meitPreasOpt->addSeparator();
  meitOptPraesGerBandBr =
      item(meitPreasOpt, "meitOptPraesGerBandBr", "Optimierung Präsentation für geringe Bandbreite");
  meitOptPraesGerBandBr->setCheckable(true);
  meitOptPraesGerBandBr->setEnabled(false);
  connect(meitOptPraesGerBandBr, &QAction::triggered, this, &TFmMain::meitOptPraesGerBandBrClick);
  pmHaupt->addSeparator();

  meitSteurgWebkonf =
      submenu(pmHaupt, "meitSteurgWebkonf", "Steuerung Webkonferenz", Imgl16->At(kConferenceImage));
  const std::pair<const char*, const char*> conferenceItems[] = {
      {"meitNeuenTeilnWebKonfEinladen", "Neuen Teilnehmer einladen..."},
      {"meitDatTransAnAlleTeiln", "Dateiauswahl an Alle Teilnehmer senden..."},
      {"meitWebKonAlleInteraktiv", "Alle Teilnehmer Webkonferenz interaktiv schalten..."},
      {"meitWebKonfAlleBeenden", "int Webkonferenz für alle Teilnehmer schließen"},
  };
  const ConferenceControl controls[] = {ConferenceControl::Invite, ConferenceControl::SendFiles,
                                        ConferenceControl::AllInteractive, ConferenceControl::CloseForAll};
  for (std::size_t i = 0; i < std::size(conferenceItems); ++i) {
    if (i > 0) meitSteurgWebkonf->addSeparator();
    QAction* action = item(meitSteurgWebkonf, conferenceItems[i].first, conferenceItems[i].second);
    const ConferenceControl what = controls[i];
    if (what == ConferenceControl::AllInteractive) {
      action->setCheckable(true);
      meitWebKonAlleInteraktiv = action;
    }
    connect(action, &QAction::triggered, this, [this, action, what] {
      // The switch inverts its check mark itself, from the state before the click.
      if (action->isCheckable()) action->setChecked(!action->isChecked());
      ControlConference(what);
    });
  }
  pmHaupt->addSeparator();

  meitAktSitzProt = item(pmHaupt, "meitAktSitzProt", "Aktives Sitzungsprotokoll");
  meitAktSitzProt->setEnabled(false);
  connect(meitAktSitzProt, &QAction::triggered, this, &TFmMain::meitAktSitzProtClick);
  pmHaupt->addSeparator();

  meitOperatSicherh = submenu(pmHaupt, "meitOperatSicherh", "Operatorensicherheit");
  QAction* pin = item(meitOperatSicherh, "meItBetrPin", "PIN Code für Operator");
  connect(pin, &QAction::triggered, this, &TFmMain::meItBetrPinClick);
  meitOperatSicherh->addSeparator();
  meitLokPinAufheben = item(meitOperatSicherh, "meitLokPinAufheben", "Lokal gespeicherten PIN aufheben");
  meitLokPinAufheben->setEnabled(false);
  connect(meitLokPinAufheben, &QAction::triggered, this, &TFmMain::meitLokPinAufhebenClick);
  pmHaupt->addSeparator();

  meitAufzeichnungen = submenu(pmHaupt, "meitAufzeichnungen", "Aufzeichnungen");
  meitAufzWiederg = item(meitAufzeichnungen, "meitAufzWiederg", "Aufzeichnung wiedergeben");
  connect(meitAufzWiederg, &QAction::triggered, this, &TFmMain::OpenRecordingPlayback);
  meitAufzeichnungen->addSeparator();
  QMenu* withSound = submenu(meitAufzeichnungen, "meitAufzMitAudio", "Sitzung aufzeichnen mit Ton");
  meitAufzTonEin = item(withSound, "meitAufzTonEin", "Aktiv");
  meitAufzTonAus = item(withSound, "meitAufzTonAus", "Inaktiv");
  auto* soundGroup = new QActionGroup(this);
  for (QAction* choice : {meitAufzTonEin, meitAufzTonAus}) {
    choice->setCheckable(true);
    soundGroup->addAction(choice);
  }
  meitAufzTonAus->setChecked(true);
  SetUpRecording();
  pmHaupt->addSeparator();

  // Never shown: its check mark says that this console runs a conference.
  meitWebKonEinr = item(pmHaupt, "meitWebKonEinr", "Webkonferenz...");
  meitWebKonEinr->setCheckable(true);
  meitWebKonEinr->setVisible(false);

  connect(pmHaupt, &QMenu::aboutToShow, this, [this] { AdjustMenu(CurrentMenuSituation()); });

  // Where the menu opens besides the buttons and the tray icon: a right click on the
  // compact bar, the flag, and the keyboard's menu key.
  panQepModKomp->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(panQepModKomp, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu(panQepModKomp->mapToGlobal(at)); });
  connect(ImgLangFahne, &TClickImage::Clicked, this,
          [this] { PopupMenu(ImgLangFahne->mapToGlobal(QPoint(10, 26))); });
  auto* menuKey = new QShortcut(QKeySequence(Qt::Key_Menu), this);
  menuKey->setContext(Qt::WindowShortcut);
  connect(menuKey, &QShortcut::activated, this, [this] { PopupMenu(mapToGlobal(QPoint(width() / 4, 40))); });
}

void TFmMain::PopupMenu(const QPoint& globalPosition) { pmHaupt->popup(globalPosition); }

TFmMain::MenuSituation TFmMain::CurrentMenuSituation() const {
  return {session_->SessionState(), session_->SessionMode(), session_->Presenting()};
}

void TFmMain::AdjustMenu(const MenuSituation& situation) {
  const bool idle = situation.State == kSessionIdle;
  const bool live = situation.State == kSessionLive;
  const bool conference = situation.Mode == kModeConference;
  meitWebKonEinr->setVisible(false);
  meitProxyEinst->setEnabled(idle);
  // In a live session the options also serve the viewing console: they reach the
  // partner's scanner.
  meitPreasOpt->menuAction()->setEnabled(situation.Mode == kModePresent || live);
  // Shown while set to present (the direction's choice keeps it so while idle), and to
  // both sides of a live session.
  if (!idle) meitsubFarbtiefe->menuAction()->setVisible(situation.Presenting || live);
  meitsubFarbtiefe->setEnabled(idle || live);
  meitsubFarbtiefe->menuAction()->setEnabled(idle || live);
  meitOptPraesGerBandBr->setEnabled(live);
  meitSteurgWebkonf->menuAction()->setEnabled(meitWebKonEinr->isChecked());
  meitAktSitzProt->setEnabled(!idle && !conference);
  meitOperatSicherh->menuAction()->setEnabled(true);
  meitAufzeichnungen->menuAction()->setEnabled(!conference);
  RebuildQuickAccess(situation.Mode == kModeRemote && idle);
  TidyMenu(*pmHaupt);
}

void TFmMain::RebuildQuickAccess(bool wanted) {
  meitReAcSchnellZug->menuAction()->setVisible(false);
  if (!wanted) return;
  const auto hosts = ReadQuickAccessList();
  if (!hosts || hosts->empty()) return;
  meitReAcSchnellZug->clear();
  for (const std::string& host : *hosts) {
    QAction* entry = meitReAcSchnellZug->addAction(QIcon(Imgl16->At(kQuickHostImage)), Q(host));
    connect(entry, &QAction::triggered, this, [this, host] { QuickConnect(host); });
  }
  meitReAcSchnellZug->menuAction()->setVisible(true);
}

// --- languages ----------------------------------------------------------------------------

void TFmMain::meitLanguageClick(int tag) {
  const std::string code = LanguageOfTag(tag);
  SetLanguage(code);
  ShowLanguageFlag(*ImgLangFahne, flags_, code, tag);
  StoreChoice(kLanguageChoiceValue, std::to_string(tag), "language choice");
  // The other open windows change at once too: those with texts in the tables get them,
  // and every one hears of the change to re-apply what its code wrote.
  TLanguage* store = LanguageStore();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == this) continue;
    if (store && store->FindForm(window->objectName().toStdString())) store->TranslateForm(*window);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(window, &change);
  }
}

void TFmMain::RestoreLanguageChoice() {
  const std::string stored = ReadRegText(kLanguageChoiceValue);
  if (stored.size() != 1 || stored[0] < '0' || stored[0] > '3') return;
  const int tag = stored[0] - '0';
  if (TLanguage* store = LanguageStore()) store->SetLanguage(LanguageOfTag(tag));
  ShowLanguageFlag(*ImgLangFahne, flags_, LanguageOfTag(tag), tag);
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
  UseQtTranslations(store->CurrentLanguage());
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

// --- presentation options ---------------------------------------------------------------------

protocol::PresentationOptions TFmMain::ChosenPresentationOptions() const {
  return {meitTrueColor->isChecked(), meitOptPraesGerBandBr->isChecked()};
}

void TFmMain::meitOptPraesGerBandBrClick() {
  // The menu has already flipped the mark; without a scanner it flips back.
  const bool wanted = meitOptPraesGerBandBr->isChecked();
  if (!presentationTarget_ || !presentationTarget_(ChosenPresentationOptions())) {
    meitOptPraesGerBandBr->setChecked(!wanted);
    return;
  }
  StoreChoice("OptWebKonfGerBandbr", wanted ? "True" : "False", "low-bandwidth choice");
}

// --- operator PIN ---------------------------------------------------------------------------------

std::string TFmMain::OperatorDisplayName() const { return cboxBetreuer->currentText().toStdString(); }

std::string TFmMain::OperatorText() const {
  const int index = cboxBetreuer->currentIndex();
  return operatorHasCodes_ && lbOperCode->item(index) ? lbOperCode->item(index)->text().toStdString()
                                                      : OperatorDisplayName();
}

bool TFmMain::AskOperatorPin() {
  TFmPinAbfr dialog(OperatorText(), session_->Relay(), Accents(), this);
  dialog.move(pos() + rbtnStart->mapTo(this, QPoint(20, 19)));
  dialog.exec();
  return dialog.Confirmed();
}

void TFmMain::meItBetrPinClick() {
  const RelayEndpoint relay =
      RelayAt(edServer->text().toStdString(), edPort->text().toStdString(), session_->Relay().ProxyDefinition);
  TFmConPin dialog(OperatorDisplayName(), relay, Accents(), this);
  dialog.move(x() + width() / 20, y() + height() / 20);
  dialog.exec();
}

void TFmMain::meitLokPinAufhebenClick() {
  try {
    WriteRegText(kOperatorPinValue, "");
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string("the stored PIN could not be discarded: ") + failure.what());
    return;
  }
  ShowMessageBox("DAVARIDAZ", LookupText("coLokPinAufgehoben"), MessageBoxIcon::Information,
                 MessageBoxButtons::Ok);
}

// --- session protocol -------------------------------------------------------------------------------

void TFmMain::meitAktSitzProtClick() {
  if (sessionProtocol_) {
    sessionProtocol_->hide();
  } else {
    sessionProtocol_ = new TFmSitzKomm(Accents(), this);
  }
  sessionProtocol_->move(x() + width() / 20, y() + height() / 20);
  sessionProtocol_->Open(session_->Relay(), session_->SessionId());
}

}  // namespace qep
