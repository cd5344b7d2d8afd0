// TLiveChannels: the live part of a session as the session control drives it through its
// hooks. It owns the three shared queues, the shared context, the screen scanner and the
// ten channel threads. Each set is created the first time its direction is needed (the
// viewing side's five when this console first views, the scanner and the presenting
// side's five when it first presents), then only paused and resumed; at the end of the
// program the destructor asks every thread to stop and joins them all.
//
// The platform services each thread needs (capture, injection, cursor) are made by the
// factory on demand, one object per thread. Nothing here knows a widget: the viewing
// side's receivers paint through PartnerViewTarget.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channels/click_channel.h"
#include "channels/cursor_channel.h"
#include "channels/direct_bridge.h"
#include "channels/key_channel.h"
#include "channels/live_context.h"
#include "channels/live_queues.h"
#include "channels/pointer_channel.h"
#include "channels/screen_part_channel.h"
#include "platform/services/cursor_source.h"
#include "platform/services/input_injector.h"
#include "platform/services/screen_capture.h"
#include "screen/schirm_abtast.h"

namespace qep {

struct LivePlatform {
  std::function<std::unique_ptr<ScreenCapture>()> MakeCapture;
  std::function<std::unique_ptr<InputInjector>()> MakeInjector;
  std::function<std::unique_ptr<CursorSource>()> MakeCursorSource;
  // Optional: wakes the scanner when the screen changes.
  std::function<std::unique_ptr<ScreenChangeSource>()> MakeScreenChanges;
};

// What the session control knows when a direction starts.
struct LiveSessionParams {
  SessionEndpoint Endpoint;
  bool FastChannel = false;
  bool DirectMode = false;
  int PartnerWidth = 0;
  int PartnerStripHeight = 0;
  bool TrueColor = false;
  bool RemoteControlOn = false;
};

// Pauses of the channel threads and the scanner's intervals; tests shorten them.
struct LiveTimings {
  ScannerTimings Scanner;
  int ReceiverPauseScale = 1;  // divides the receivers' pauses (at least 1 ms each)
};

class TLiveChannels {
 public:
  TLiveChannels(LivePlatform platform, PartnerViewTarget* view, LiveTimings timings = {});
  ~TLiveChannels();
  TLiveChannels(const TLiveChannels&) = delete;
  TLiveChannels& operator=(const TLiveChannels&) = delete;

  // Where the viewing side paints; set before the viewing side first starts.
  void SetView(PartnerViewTarget* view) { view_ = view; }
  TLiveContext& Context() { return context_; }
  TPartQueue& PartQueue() { return partQueue_; }
  TLineQueue& ClickQueue() { return clickQueue_; }
  TLineQueue& KeyQueue() { return keyQueue_; }

  void StartViewer(const LiveSessionParams& params);
  // Direct mode: the screen-part and cursor-shape receivers are made at once (idle; the
  // direct listener feeds them through DirectTarget()), before the partner is there.
  void StartDirectReceivers(const LiveSessionParams& params);
  DirectReceivers& DirectTarget() { return bridge_; }
  // The scanner starts with a full refresh of the whole screen.
  void StartPresenter(const LiveSessionParams& params);
  void Pause(bool presentingSet);
  // While presenting: the next turn of the scanner sends every strip whole.
  void SendCompleteScreen();
  void SetRemoteControl(bool on);
  void SetGuardRect(const GuardRect& rect);
  void SetOwnerWindow(WindowId window);
  void SetLowBandwidth(bool on);
  // The presenting side's own scanner takes the options at once (before it exists, the
  // next start takes the colour depth from its parameters).
  void SetPresentationOptions(const protocol::PresentationOptions& options);
  // While viewing: the partner's scanner is asked to take the options, through the key list.
  void SendPresentationOptions(const protocol::PresentationOptions& options);

  bool ViewerRunning() const { return viewerRunning_; }
  bool PresenterRunning() const { return presenterRunning_; }
  // The transport hint: status texts of TMausPut, TMausKlickPut, TSchirmTeilGet and
  // TTastenPut, one a line (empty before the viewing side exists).
  std::string TransportHint() const;
  TSchirmAbtast* Scanner() { return scanner_.get(); }
  TSchirmTeilGet* ScreenReceiver() { return schirmTeilGet_.get(); }
  TMausInfoGet* CursorReceiver() { return mausInfoGet_.get(); }

 private:
  void CommonSetUp(TThreadKommBasis& thread, const LiveSessionParams& params) const;
  void ScalePause(TThreadKommBasis& thread) const;
  void MakeViewerReceivers(const LiveSessionParams& params);

  LivePlatform platform_;
  PartnerViewTarget* view_;
  LiveTimings timings_;
  TLiveContext context_;
  TPartQueue partQueue_;
  TLineQueue clickQueue_, keyQueue_;
  WindowId ownerWindow_ = 0;
  GuardRect guard_;
  bool remoteControlOn_ = false;
  bool viewerRunning_ = false, presenterRunning_ = false;

  // viewing side
  std::unique_ptr<TMausPut> mausPut_;
  std::unique_ptr<TMausKlickPut> mausKlickPut_;
  std::unique_ptr<TTastenPut> tastenPut_;
  std::unique_ptr<TSchirmTeilGet> schirmTeilGet_;
  std::unique_ptr<TMausInfoGet> mausInfoGet_;
  TDirectBridge bridge_;
  // presenting side
  std::unique_ptr<TSchirmAbtast> scanner_;
  std::unique_ptr<TSchirmTeilPut> schirmTeilPut_;
  std::unique_ptr<TMausInfoPut> mausInfoPut_;
  std::unique_ptr<TMausGet> mausGet_;
  std::unique_ptr<TMausKlickGet> mausKlickGet_;
  std::unique_ptr<TTastenGet> tastenGet_;
};

}  // namespace qep
