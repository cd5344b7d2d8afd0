// TFmPinAbfr, "Bitte geben Sie Ihren PIN ein": asks for the operator's PIN before a session
// starts and can keep it on this workstation (registry value OperatorPin, hex) so that later
// starts pass without typing: a correct kept PIN closes the dialog by itself a second after
// it is shown. Enter checks the typed PIN with the relay server and closes the dialog;
// Confirmed() says whether the PIN was right.
//
// An operator for whom the server keeps no PIN has nothing to prove: the same check that
// passes a kept PIN confirms such an operator, so that an operator without a PIN can start
// sessions at all. The server is asked on a relay worker.
#pragma once

#include <QLineEdit>

#include <QPixmap>

#include <string>
#include <vector>

#include "session/ui_task.h"
#include "transport/relay_commands.h"
#include "ui/click_image.h"
#include "ui/fm_con_pin.h"

namespace qep {

inline constexpr std::string_view kOperatorPinValue = "OperatorPin";

// imglHaken of the dialogs with tick images, owned by `owner`: 0 an empty box, 1 the box
// ticked, drawn in the design colours and recoloured to the accent like every picture.
TImageList* MakeTickImageList(QObject* owner, const AccentColours& accents);

class TFmPinAbfr : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 242;
  static constexpr int kHeight = 116;
  static constexpr int kBlinkMs = 500;
  static constexpr int kAutoCheckMs = 1000;

  TFmPinAbfr(const std::string& operatorText, const RelayEndpoint& relay, const AccentColours& accents,
             QWidget* parent = nullptr);

  bool Confirmed() const { return confirmed_; }
  bool StoreLocally() const { return storeLocally_; }
  void cbPinLokSpeichernClick();

  TRbPanel* rbpanFenstRand = nullptr;
  QWidget* Shape1 = nullptr;
  QLabel* lbUeberschrPinAbfr = nullptr;
  QLabel* lbauth = nullptr;
  QLineEdit* edPinKontr = nullptr;
  QLabel* lbPinOps = nullptr;
  TClickImage* cbPinLokSpeichern = nullptr;
  TImageList* imglHaken = nullptr;
  TRbButton* rbtClose = nullptr;
  QTimer* TimBlinken = nullptr;
  QTimer* TiAutoClosePinOk = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Asks the server and confirms when its answer allows; `closeAlways`: Enter's check,
  // which ends the dialog whatever the answer.
  UiTask<> Check(bool closeAlways);
  void ShowTick();

  std::string operatorText_;
  RelayEndpoint relay_;
  bool confirmed_ = false;
  bool storeLocally_ = false;
  bool shownOnce_ = false;
  SequenceSlot checkSlot_;
  TaskScope scope_;
};

}  // namespace qep
