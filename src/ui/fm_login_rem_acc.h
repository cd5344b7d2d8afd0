// TFmLoginRemAcc, the login to a remote-access host: the user types the host's password,
// which the relay server checks (code 53); a stored password (registry, enciphered) logs
// in by itself after a short wait that the user may stop by unticking "log on
// automatically". A wrong password turns the host's label red and leaves the window open
// for typing; Escape closes it without a login. The result is Accepted after a successful
// login only. The server is asked on a relay worker: the window keeps painting.
#pragma once

#include <QDialog>
#include <QLineEdit>

#include <string>

#include "session/ui_task.h"
#include "transport/relay_commands.h"
#include "ui/click_image.h"
#include "ui/skin.h"

class QLabel;
class QTimer;

namespace qep {

struct LoginTimings {
  int AutoLoginStartMs = 250;  // from showing to the automatic login
  int AutoLoginStepMs = 250;   // three steps, in which unticking stops it
};

class TFmLoginRemAcc : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 150;

  TFmLoginRemAcc(const std::string& hostKey, const RelayEndpoint& relay, const AccentColours& accents,
                 bool quickAccessMode = true, LoginTimings timings = {}, QWidget* parent = nullptr);

  const std::string& HostKey() const { return hostKey_; }
  bool SaveLogin() const { return saveLogin_; }
  bool HostLabelRed() const;
  bool AutoLoginRunning() const { return autoLoginSlot_.Running(); }
  void cbPinLokSpeichernClick();

  TRbPanel* rbpanFenstRand = nullptr;
  QWidget* Shape1 = nullptr;
  QLabel* divUeberschr = nullptr;
  QLabel* lbRemAccHost = nullptr;
  QLineEdit* edLoginPassw = nullptr;
  TClickImage* cbPinLokSpeichern = nullptr;
  QLabel* lbErklAutoLoginReAc = nullptr;
  QLabel* lbAutoLogin = nullptr;
  TImageList* imglHaken = nullptr;
  TRbButton* rbtClose = nullptr;
  QTimer* TimAutoLogin = nullptr;

 signals:
  // A login was refused (the label is red now); for tests and the event log.
  void LoginRefused();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  UiTask<> Login();
  UiTask<> AutoLogin();
  void ShowTick();
  void ShowHostLabel(bool red);

  std::string hostKey_;
  RelayEndpoint relay_;
  LoginTimings timings_;
  std::string storedPassword_;
  bool saveLogin_ = false;
  bool shownOnce_ = false;
  SequenceSlot loginSlot_;
  SequenceSlot autoLoginSlot_;
  TaskScope scope_;
};

}  // namespace qep
