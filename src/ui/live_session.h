// TLiveSession: binds the live channels to the main window. It owns the channel threads
// (TLiveChannels) with the platform services of this desktop (from the platform factory)
// and the partner view on the window's `scbSchirm` and `img32ViewerSchrm`, and installs
// the session control's channel hooks: start the viewing or presenting set, pause a set,
// pass the window's bounds to the click guard, apply remote control. The threads are
// stopped and joined when the application is about to quit, before any window goes.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "channels/live_channels.h"
#include "session/ui_task.h"
#include "ui/partner_view.h"

class QAction;

namespace qep {

class TFmMain;
class TSessionControl;

class TLiveSession : public QObject {
  Q_OBJECT

 public:
  // The object becomes a child of the window.
  static TLiveSession* Attach(TFmMain& window, LiveTimings timings = {});
  ~TLiveSession() override;

  TLiveChannels* Channels() { return channels_.get(); }
  TPartnerView* View() { return view_; }
  // btSchrmOperSendClick: a snapshot of this desktop's primary screen for the partner, in
  // 256 colours; the own loop then does not fetch it back.
  void btSchrmOperSendClick();
  // Stops and joins every thread (also done at quit and on destruction).
  void Shutdown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MendActivation();
  TLiveSession(TFmMain& window, LiveTimings timings);
  void MakeChannels();
  void InstallHooks();
  void StopChannels();
  LiveSessionParams Params() const;
  void PassWindowRect();

  TFmMain& window_;
  TSessionControl& session_;
  QPointer<TPartnerView> view_;  // child of the window
  std::unique_ptr<TLiveChannels> channels_;
  LiveTimings timings_;
  bool shutDown_ = false;
  TaskScope scope_;  // the snapshot upload ends with the session
};

}  // namespace qep
