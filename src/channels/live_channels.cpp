#include "channels/live_channels.h"

#include <algorithm>

namespace qep {

namespace {

// A platform service, or none when this desktop cannot give it (no X server, a missing
// extension): the session goes on without what needs it.
template <class Make>
auto Made(const Make& make) -> decltype(make()) {
  if (!make) return nullptr;
  try {
    return make();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

TLiveChannels::TLiveChannels(LivePlatform platform, PartnerViewTarget* view, LiveTimings timings)
    : platform_(std::move(platform)), view_(view), timings_(timings) {}

TLiveChannels::~TLiveChannels() {
  bridge_.Attach(nullptr, nullptr);
  // Every thread is asked first, so the waits for requests still under way overlap.
  WorkerThread* all[] = {mausPut_.get(),     mausKlickPut_.get(), tastenPut_.get(),     schirmTeilGet_.get(),
                         mausInfoGet_.get(), scanner_.get(),      schirmTeilPut_.get(), mausInfoPut_.get(),
                         mausGet_.get(),     mausKlickGet_.get(), tastenGet_.get()};
  for (WorkerThread* t : all) {
    if (t != nullptr) t->RequestStop();
  }
  context_.Scanner = nullptr;
  for (WorkerThread* t : all) {
    if (t != nullptr) t->StopAndJoin();
  }
}

void TLiveChannels::CommonSetUp(TThreadKommBasis& thread, const LiveSessionParams& params) const {
  thread.Setup(params.Endpoint, params.FastChannel);
}

void TLiveChannels::ScalePause(TThreadKommBasis& thread) const {
  thread.SetPauseMs(std::max(1, thread.PauseMs() / std::max(1, timings_.ReceiverPauseScale)));
}

void TLiveChannels::MakeViewerReceivers(const LiveSessionParams& params) {
  if (schirmTeilGet_) return;  // made early for direct mode
  schirmTeilGet_ = std::make_unique<TSchirmTeilGet>(true);
  schirmTeilGet_->SetDirectMode(params.DirectMode);
  if (!params.DirectMode) CommonSetUp(*schirmTeilGet_, params);
  schirmTeilGet_->SetViewer(view_);
  schirmTeilGet_->SetHeldRecords([this] { bridge_.HandOnHeld(); });
  ScalePause(*schirmTeilGet_);
  mausInfoGet_ = std::make_unique<TMausInfoGet>(true);
  mausInfoGet_->SetDirectMode(params.DirectMode);
  if (!params.DirectMode) CommonSetUp(*mausInfoGet_, params);
  mausInfoGet_->SetViewer(view_);
  ScalePause(*mausInfoGet_);
}

void TLiveChannels::StartDirectReceivers(const LiveSessionParams& params) {
  MakeViewerReceivers(params);
  if (params.PartnerStripHeight > 0) schirmTeilGet_->SetStripHeight(params.PartnerStripHeight);
  schirmTeilGet_->Resume();
  mausInfoGet_->Resume();
}

void TLiveChannels::StartViewer(const LiveSessionParams& params) {
  if (!mausPut_) {
    mausPut_ = std::make_unique<TMausPut>(true, Made(platform_.MakeInjector));
    CommonSetUp(*mausPut_, params);
    mausPut_->SetContext(&context_);
    mausKlickPut_ = std::make_unique<TMausKlickPut>(true);
    CommonSetUp(*mausKlickPut_, params);
    mausKlickPut_->SetClickList(&clickQueue_);
    tastenPut_ = std::make_unique<TTastenPut>(true);
    CommonSetUp(*tastenPut_, params);
    tastenPut_->SetKeyList(&keyQueue_);
    MakeViewerReceivers(params);
  }
  mausPut_->SetPartnerWidth(params.PartnerWidth);
  mausPut_->SetPartnerStripHeight(params.PartnerStripHeight);
  schirmTeilGet_->SetStripHeight(params.PartnerStripHeight);
  for (TThreadKommBasis* t : std::initializer_list<TThreadKommBasis*>{
           mausPut_.get(), mausKlickPut_.get(), tastenPut_.get(), schirmTeilGet_.get(), mausInfoGet_.get()}) {
    t->Resume();
  }
  // From now on the picture exists: what the direct listener holds may be painted.
  bridge_.Attach(schirmTeilGet_.get(), mausInfoGet_.get());
  viewerRunning_ = true;
}

void TLiveChannels::StartPresenter(const LiveSessionParams& params) {
  remoteControlOn_ = params.RemoteControlOn;
  if (!schirmTeilPut_) {
    try {
      scanner_ = std::make_unique<TSchirmAbtast>(
          true, params.TrueColor ? PixelFormat::Rgb565 : PixelFormat::Palette8, Made(platform_.MakeCapture),
          Made(platform_.MakeInjector), timings_.Scanner);
      scanner_->SetChangeSource(Made(platform_.MakeScreenChanges));
    } catch (const std::exception&) {
      scanner_.reset();  // no screen to capture: the other channels still run
    }
  }
  if (scanner_ && !schirmTeilPut_) {
    scanner_->SetOutputQueue(&partQueue_);
    scanner_->SetOwnerWindow(ownerWindow_);
    context_.Scanner = scanner_.get();
  }
  if (!schirmTeilPut_) {
    schirmTeilPut_ = std::make_unique<TSchirmTeilPut>(true);
    CommonSetUp(*schirmTeilPut_, params);
    schirmTeilPut_->SetQueue(&partQueue_);
    mausInfoPut_ = std::make_unique<TMausInfoPut>(true, Made(platform_.MakeCursorSource));
    CommonSetUp(*mausInfoPut_, params);
    mausInfoPut_->SetContext(&context_);
    mausGet_ = std::make_unique<TMausGet>(true, Made(platform_.MakeInjector));
    CommonSetUp(*mausGet_, params);
    mausGet_->SetContext(&context_);
    ScalePause(*mausGet_);
    mausKlickGet_ = std::make_unique<TMausKlickGet>(true, Made(platform_.MakeInjector));
    CommonSetUp(*mausKlickGet_, params);
    mausKlickGet_->SetContext(&context_);
    mausKlickGet_->SetGuardRect(guard_);
    ScalePause(*mausKlickGet_);
    tastenGet_ = std::make_unique<TTastenGet>(true, Made(platform_.MakeInjector));
    CommonSetUp(*tastenGet_, params);
    tastenGet_->SetContext(&context_);
    tastenGet_->SetOptionsTarget(
        [this](const protocol::PresentationOptions& options) { SetPresentationOptions(options); });
    ScalePause(*tastenGet_);
  }
  if (scanner_) scanner_->SetPixelFormat(params.TrueColor ? PixelFormat::Rgb565 : PixelFormat::Palette8);
  SetRemoteControl(remoteControlOn_);
  if (scanner_) scanner_->RequestFullRefresh();
  for (WorkerThread* t :
       std::initializer_list<WorkerThread*>{scanner_.get(), schirmTeilPut_.get(), mausInfoPut_.get(),
                                            mausGet_.get(), mausKlickGet_.get(), tastenGet_.get()}) {
    if (t != nullptr) t->Resume();
  }
  presenterRunning_ = true;
}

void TLiveChannels::Pause(bool presentingSet) {
  if (presentingSet) {
    for (WorkerThread* t :
         std::initializer_list<WorkerThread*>{scanner_.get(), schirmTeilPut_.get(), mausInfoPut_.get(),
                                              mausGet_.get(), mausKlickGet_.get(), tastenGet_.get()}) {
      if (t != nullptr) t->Pause();
    }
    presenterRunning_ = false;
  } else {
    for (TThreadKommBasis* t : std::initializer_list<TThreadKommBasis*>{
             mausPut_.get(), mausKlickPut_.get(), tastenPut_.get(), schirmTeilGet_.get(), mausInfoGet_.get()}) {
      if (t != nullptr) t->Pause();
    }
    // What the direct listener receives from now on waits for the next start of the
    // viewing side: that start prepares a fresh picture, which would paint over strips
    // that came before it (after a direction switch the first, complete picture would be
    // lost and the view would stay grey but for what changes).
    bridge_.Attach(nullptr, nullptr);
    viewerRunning_ = false;
  }
}

void TLiveChannels::SendCompleteScreen() {
  if (scanner_ && presenterRunning_) scanner_->RequestFullRefresh();
}

void TLiveChannels::SetRemoteControl(bool on) {
  remoteControlOn_ = on;
  if (mausGet_) mausGet_->SetBlocked(!on);
  if (mausKlickGet_) mausKlickGet_->SetBlocked(!on);
  if (tastenGet_) tastenGet_->SetBlocked(!on);
}

void TLiveChannels::SetGuardRect(const GuardRect& rect) {
  guard_ = rect;
  if (mausKlickGet_) mausKlickGet_->SetGuardRect(rect);
}

void TLiveChannels::SetOwnerWindow(WindowId window) {
  ownerWindow_ = window;
  if (scanner_) scanner_->SetOwnerWindow(window);
}

void TLiveChannels::SetLowBandwidth(bool on) {
  if (scanner_) scanner_->LowBandwidth = on;
}

void TLiveChannels::SetPresentationOptions(const protocol::PresentationOptions& options) {
  if (!scanner_) return;
  scanner_->SetPixelFormat(options.trueColour ? PixelFormat::Rgb565 : PixelFormat::Palette8);
  scanner_->LowBandwidth = options.lowBandwidth;
}

void TLiveChannels::SendPresentationOptions(const protocol::PresentationOptions& options) {
  keyQueue_.Append(protocol::BuildPresentationOptionsRecord(options));
}

std::string TLiveChannels::TransportHint() const {
  if (!mausPut_) return {};
  return mausPut_->StatusText() + "\n" + mausKlickPut_->StatusText() + "\n" + schirmTeilGet_->StatusText() + "\n" +
         tastenPut_->StatusText();
}

}  // namespace qep
