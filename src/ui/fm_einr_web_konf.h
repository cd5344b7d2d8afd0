// TFmEinrWebKonf, "QEPRooms Einrichten der Webkonferenz": asks the operator who sets up a
// web conference for its description, its number of participants (2 to 10) and the access
// code with which the participants join. Modal; Participants() is -1 when the operator
// left without confirming (Escape, the close button) or confirmed an empty count, which
// abandons the set-up.
//
// The rules of the count field are free functions, so that they are tested on their own:
// only digits, at most two; leaving the field shows the count clamped to 2..10 (an empty
// field stays empty); confirming turns 0 and 1 into 2 and 10 to 99 into 10.
#pragma once

#include <QLineEdit>
#include <QTime>

#include <string>

#include "ui/monitor_custom_form.h"

namespace qep {

// Whether a key typed into the count field is taken: Backspace always, a digit while the
// field holds fewer than two characters, nothing else.
bool AcceptsParticipantKey(const QString& fieldText, int key, const QString& typed);
// What the count field shows once the focus leaves it.
QString ParticipantFieldOnLeave(const QString& fieldText);
// The participant count the confirmation gives for the field's text: 2 to 10, or -1 for
// a field without a number.
int ParticipantCountOnConfirm(const QString& fieldText);
// The description the dialog proposes: "Konferenz ", the time in the system's long time
// format, a blank, the hour and " Uhr".
QString ProposedConferenceName(const QTime& time);

class TFmEinrWebKonf : public TMonitorCustomForm {
  Q_OBJECT

 public:
  static constexpr int kWidth = 342;
  static constexpr int kHeight = 224;
  static constexpr int kMaxDescription = 50;
  static constexpr int kMaxAccessCode = 20;

  TFmEinrWebKonf(const AccentColours& accents, QWidget* parent);

  // The operator box's text, shown as the conference's moderator.
  void SetModerator(const std::string& name);
  int Participants() const { return participants_; }
  std::string Description() const;
  std::string AccessCode() const;
  void btKonfEinrClick();

  QLabel* lbModerator = nullptr;
  QLabel* lbModWebkonf = nullptr;
  QLabel* lbBezKonf = nullptr;
  QLineEdit* edBezKonf = nullptr;
  QLabel* lbAnzTeiln = nullptr;
  QLineEdit* edAnzTeiln = nullptr;
  QLabel* lbZugangsKenn = nullptr;
  QLineEdit* edKonfZugKenn = nullptr;
  TRbButton* btKonfEinr = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int participants_ = -1;
  bool shownOnce_ = false;
};

}  // namespace qep
