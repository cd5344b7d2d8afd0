// The main window's part of the web conference: the set-up dialog before the operator's
// room is requested, the set-up once the room is there (the record to the relay server,
// one further console process per participant), the start of such a participant process,
// the conference menu, and what the conference control shows in the window.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSystemTrayIcon>

#include "config/language.h"
#include "config/registry_settings.h"
#include "crypto/crypt_rijndael.h"
#include "platform/desktop/desktop_shell.h"
#include "platform/settings_store.h"
#include "session/conference_control.h"
#include "support/log.h"
#include "ui/click_image.h"
#include "ui/fm_einr_web_konf.h"
#include "ui/fm_main.h"
#include "ui/fm_main_shared.h"
#include "ui/message_box.h"

namespace qep {

using namespace fm_main;

namespace {

// Between the starts of two participant processes.
constexpr int kParticipantStartGapMs = 500;
// The window of a participant process once its participant is known.
constexpr double kParticipantOpacity = 250.0 / 255.0;

}  // namespace

void TFmMain::MakeConferenceControl() {
  conference_ = std::make_unique<TConferenceControl>(*session_, *this);
  session_->SetConferenceStep([this](protocol::StatusFields fields) { return conference_->Tick(std::move(fields)); });
}

bool TFmMain::OpenConferenceSetup() {
  TFmEinrWebKonf dialog(Accents(), this);
  dialog.SetModerator(cboxBetreuer->currentText().toStdString());
  dialog.exec();
  if (dialog.Participants() < 2) {
    LogInfo(logcat::kUi, "conference set-up abandoned");
    return false;
  }
  pendingConference_ = PendingConference{dialog.Description(), dialog.Participants(), dialog.AccessCode()};
  return true;
}

std::vector<std::string> TFmMain::ParticipantArguments(int number) const {
  std::vector<std::string> arguments = {EncryptToHex(std::to_string(number)),
                                        "--server",
                                        edServer->text().toStdString(),
                                        "--port",
                                        edPort->text().toStdString(),
                                        "--fast-port",
                                        edQEPSpeedPort->text().toStdString(),
                                        "--settings-dir",
                                        SettingsDirectory().string()};
  arguments.insert(arguments.end(), options_.CopyArguments.begin(), options_.CopyArguments.end());
  return arguments;
}

bool TFmMain::StartParticipantProcess(int number) {
  const int pid = StartTiedProgramCopy(options_.CopyProgram, ParticipantArguments(number));
  if (pid < 0) {
    // Nothing waits for a copy: one that does not start never reports a participant.
    LogWarning(logcat::kUi, "participant process " + std::to_string(number) + " could not be started");
    return false;
  }
  LogInfo(logcat::kUi, "participant process " + std::to_string(number) + " started (" + std::to_string(pid) + ")");
  return true;
}

UiTask<> TFmMain::SetUpConferenceSequence(PendingConference choice) {
  try {
    meitWebKonEinr->setChecked(true);
    session_->ConferenceFlag = true;
    WriteRegText("MultiPresModus", "True");
    WriteRegText("IdHauptKanKonf", EncryptToHex(session_->SessionId()));
    // A new conference starts with nobody steering and no file signal from an old one.
    meitWebKonAlleInteraktiv->setChecked(false);
    WriteRegText("StatusInteraktivAlleTeiln", "1");
    WriteRegText("DatTransAnAlleTeiln", "-2");
  } catch (const std::exception& failure) {
    // Without the shared values the participant processes cannot find the conference.
    LogWarning(logcat::kUi, std::string("conference values not saved: ") + failure.what());
    ShowMessageBox("QEPWORKS", failure.what(), MessageBoxIcon::Critical, MessageBoxButtons::Ok);
    session_->EndSession();
    co_return;
  }
  auto send = [relay = session_->Relay(), id = session_->SessionId(), choice] {
    SendConferenceSetup(relay, id, choice.Description, choice.Participants, choice.AccessCode);
  };
  co_await OnWorker(std::move(send));
  LogInfo(logcat::kUi, "conference set up for " + std::to_string(choice.Participants) + " participants");
  for (int number = 2; number <= choice.Participants; ++number) {
    StartParticipantProcess(number);
    co_await Delay(kParticipantStartGapMs);
    WriteRegText("LaufendeTeilnNrWebKonf", std::to_string(number));
  }
  participantNumber_ = 1;
  session_->ParticipantNumber = 1;
  SetParticipantTitle(1);
  ShowConferencePanel();
}

void TFmMain::SetParticipantTitle(int number) {
  SetApplicationTitle(std::to_string(number) + "." + LookupText("coAppTit100"));
}

void TFmMain::ShowConferencePanel() {
  const bool conference = meitWebKonEinr->isChecked();
  btWechsOnlKomp->setVisible(!conference);
  if (!conference) return;
  rbpanAktSitzPartn->SetCaption(QString::number(session_->ProcessNumber));
  rbpanAktSitzPartn->move(TagOf(*btWechsOnlKomp), rbpanAktSitzPartn->y());
  rbpanAktSitzPartn->show();
  meitWebKonEinr->setEnabled(false);
}

void TFmMain::StartAsParticipant() {
  // A copy the operator's console started for one more participant: it presents this
  // desktop in a room of its own as soon as it is shown.
  SetParticipantTitle(participantNumber_);
  TimStartOps->stop();
  const std::string lastOperator = LoadLastOperator();
  cboxBetreuer->clear();
  cboxBetreuer->addItem(QString::fromStdString(lastOperator));
  cboxBetreuer->setCurrentIndex(0);
  rbtnStart->setEnabled(true);
  rbtnStart->SetInert(true);  // no action: the copy connects by itself
  LockModeButtons();
  session_->SetSessionMode(kModeConference);
  ToggleDirection();
  std::string conferenceId = "-1";
  try {
    conferenceId = DecryptFromHex(ReadRegText("IdHauptKanKonf"));
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string("the conference's room is unreadable: ") + failure.what());
  }
  ConnectSession(conferenceId.empty() ? "-1" : conferenceId);
  SetStatusText(LookupText("ConStat108") + ": " + std::to_string(participantNumber_));
  meitWebKonEinr->setEnabled(false);
  try {
    WriteRegText("DatTransAnAlleTeiln", "-2");
  } catch (const std::exception& failure) {
    LogWarning(logcat::kUi, std::string("participant file signal not reset: ") + failure.what());
  }
  if (tiHaupt) tiHaupt->hide();
  ShowConferencePanel();
}

void TFmMain::ControlConference(ConferenceControl what) {
  try {
    switch (what) {
      case ConferenceControl::Invite: {
        const int number = conference_->NextParticipantNumber();
        StartParticipantProcess(number);
        break;
      }
      case ConferenceControl::SendFiles:
        conference_->SendFilesToAll();
        break;
      case ConferenceControl::AllInteractive:
        conference_->ToggleAllInteractive();
        break;
      case ConferenceControl::CloseForAll:
        conference_->CloseForAll();
        break;
    }
  } catch (const std::exception& failure) {
    // The switch did not reach the other processes: the operator is told so.
    LogWarning(logcat::kUi, std::string("conference switch not saved: ") + failure.what());
    ShowMessageBox("QEPWORKS", failure.what(), MessageBoxIcon::Warning, MessageBoxButtons::Ok);
  }
}

// --- ConferenceView ------------------------------------------------------------------------

void TFmMain::SetApplicationTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void TFmMain::ShowParticipantName(const std::string& title, const std::string& name) {
  rbpanAktSitzPartn->setToolTip(QString::fromStdString(title));
  meitWebKonEinr->setText(meitWebKonEinr->text() + QString::fromStdString("  teilgenommen " + name));
  setWindowOpacity(kParticipantOpacity);
}

void TFmMain::ShowLowBandwidth(bool on) { meitOptPraesGerBandBr->setChecked(on); }

bool TFmMain::AllInteractiveChecked() const { return meitWebKonAlleInteraktiv->isChecked(); }

void TFmMain::SetAllInteractiveChecked(bool checked) { meitWebKonAlleInteraktiv->setChecked(checked); }

void TFmMain::StartFileUpload() { emit ImgDatueb->Clicked(); }

}  // namespace qep
