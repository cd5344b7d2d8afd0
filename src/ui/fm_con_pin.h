// TFmConPin, "PIN Code für Operator": shows whether the selected operator has a PIN on the
// relay server, makes the user prove the old one, and registers a new PIN or removes it
// (an empty new PIN). Opened modally from the main window's menu entry meItBetrPin.
//
// The server is asked on a relay worker; the window stays responsive while it waits. A
// PIN that could not be read (no answer from the server) allows no change: the dialog says
// so instead of taking the missing answer for an empty PIN.
#pragma once

#include <QLineEdit>

#include <string>

#include "session/ui_task.h"
#include "transport/relay_commands.h"
#include "ui/monitor_custom_form.h"

namespace qep {

// The pauses between the dialog's steps, so that the user can follow them (tests shorten them).
struct PinDialogTimings {
  int StepMs = 500;
  int ReceivedMs = 1000;
  int CloseAfterRegisterMs = 3000;
  static PinDialogTimings Quick() { return {20, 20, 50}; }
};

class TFmConPin : public TMonitorCustomForm {
  Q_OBJECT

 public:
  static constexpr int kWidth = 242;
  static constexpr int kHeight = 257;
  static constexpr int kBlinkMs = 250;

  TFmConPin(const std::string& operatorName, const RelayEndpoint& relay, const AccentColours& accents,
            QWidget* parent = nullptr, PinDialogTimings timings = {});

  // The server's answer has been taken (a PIN exists, none exists, or it could not be read).
  bool PinRead() const { return pinRead_; }
  void btRegistrierenClick();

  QLabel* lblOperator = nullptr;
  QLabel* lbOperBez = nullptr;
  QLabel* lbStatus = nullptr;
  QLabel* lbPinBisher = nullptr;
  QLineEdit* edPinbisher = nullptr;
  QLabel* lbauth = nullptr;
  QLineEdit* edPinKontr = nullptr;
  QLabel* lbUser = nullptr;
  QLineEdit* edPinNeu = nullptr;
  QLabel* lbPassw = nullptr;
  QLineEdit* edPinWiederh = nullptr;
  TRbButton* btRegistrieren = nullptr;
  QTimer* TimStart = nullptr;
  QTimer* TimeBlinken = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  UiTask<> ReadPin();
  UiTask<> Register();
  void ProveOldPin();
  void NewPinChanged();
  void SetStatus(const std::string& text, std::uint32_t colour = 0x000000);

  std::string operatorName_;
  RelayEndpoint relay_;
  PinDialogTimings timings_;
  std::string currentPin_;
  bool pinRead_ = false;
  SequenceSlot registerSlot_;
  TaskScope scope_;  // last: its sequences end before the controls go
};

}  // namespace qep
