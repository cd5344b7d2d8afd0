// TFmSitzKomm, the session protocol: while a session waits for its partner or runs, the
// operator writes down the partner's name and notes; both are kept on the relay server
// under the session's identifier (codes 17 and 18) and loaded again whenever the window is
// shown. Not modal, on top of other windows; kept by the main window from its first opening.
// Requests run on a relay worker; the window stays responsive meanwhile.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>

#include "session/ui_task.h"
#include "transport/relay_commands.h"
#include "ui/monitor_custom_form.h"

namespace qep {

struct ProtocolWindowTimings {
  int StatusMs = 250;
  int SavedCloseMs = 1500;
  int RefusedMs = 3000;
  static ProtocolWindowTimings Quick() { return {10, 30, 30}; }
};

class TFmSitzKomm : public TMonitorCustomForm {
  Q_OBJECT

 public:
  static constexpr int kWidth = 482;
  static constexpr int kHeight = 327;

  TFmSitzKomm(const AccentColours& accents, QWidget* parent, ProtocolWindowTimings timings = {});

  // Shows the window for this session and loads its protocol (edits are discarded).
  void Open(const RelayEndpoint& relay, const std::string& sessionId);
  void btSpeichernClick();
  // The first load after the last Open has finished (successfully or not).
  bool Loaded() const { return loaded_; }

  QLabel* lbPartner = nullptr;
  QLineEdit* edSitzPartner = nullptr;
  QLabel* lbUebMemo = nullptr;
  QPlainTextEdit* meSitzKomm = nullptr;
  TShape* shMemo = nullptr;
  QLabel* lbStatus = nullptr;
  TRbButton* btSpeichern = nullptr;
  QTimer* TimStart = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  UiTask<> Load();
  UiTask<> Save();
  void SetStatus(const std::string& text, std::uint32_t colour);

  RelayEndpoint relay_;
  std::string sessionId_;
  ProtocolWindowTimings timings_;
  bool loaded_ = false;
  SequenceSlot loadSlot_, saveSlot_;
  TaskScope scope_;
};

}  // namespace qep
