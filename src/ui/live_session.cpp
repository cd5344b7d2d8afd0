#include "ui/live_session.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include "config/registry_settings.h"
#include "platform/backend/platform_factory.h"
#include "support/log.h"
#include "ui/click_image.h"
#include "ui/fm_akt_schirm_oper.h"
#include "ui/fm_main.h"

namespace qep {

TLiveSession* TLiveSession::Attach(TFmMain& window, LiveTimings timings) {
  return new TLiveSession(window, timings);  // owned by the window's parent tree
}

TLiveSession::TLiveSession(TFmMain& window, LiveTimings timings)
    : QObject(&window), window_(window), session_(window.Session()), timings_(timings) {
  MakeChannels();
  InstallHooks();
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &TLiveSession::Shutdown);
  window_.installEventFilter(this);
  // The window's members (the session control among them) go before its children do.
  connect(&window_, &TFmMain::TearingDown, this, &TLiveSession::Shutdown);
  // The threads of an ended session carry its identifier: the next session gets new ones.
  // Back to viewing after a switch: the viewer takes the keyboard at once, so typing steers
  // without a click into the view first (the presenting bar never held the focus to give back).
  connect(&session_, &TSessionControl::DirectionChanged, this, [this](bool presenting) {
    if (presenting || shutDown_ || !window_.isVisible()) return;
    window_.raise();
    window_.activateWindow();
  });
  connect(&session_, &TSessionControl::ReturnedToStart, this, [this] {
    if (shutDown_) return;
    StopChannels();
    if (view_) view_->deleteLater();  // the next channels get a view of their own
    MakeChannels();
  });
}

void TLiveSession::MakeChannels() {
  const ConsoleParts parts = window_.Parts();
  QScrollArea* scroll = parts.Viewer;
  QLabel* image = parts.ViewerImage;
  LivePlatform platform;
  platform.MakeCapture = [] { return Platform().MakeScreenCapture(); };
  platform.MakeInjector = [] { return Platform().MakeInputInjector(); };
  platform.MakeCursorSource = [] { return Platform().MakeCursorSource(); };
  platform.MakeScreenChanges = [] { return Platform().MakeScreenChangeSource(); };
  channels_ = std::make_unique<TLiveChannels>(std::move(platform), nullptr, timings_);
  if (scroll != nullptr && image != nullptr) {
    std::unique_ptr<KeyboardState> keyboard;
    try {
      keyboard = Platform().MakeKeyboardState();
    } catch (const std::exception& failure) {
      // Without the keyboard service no key is recorded; everything else works.
      LogWarning(logcat::kUi, std::string("no keyboard service, keys are not sent: ") + failure.what());
    }
    TSessionControl* session = &session_;
    view_ = new TPartnerView(&window_, scroll, image, channels_->Context(), channels_->ClickQueue(),
                             channels_->KeyQueue(), std::move(keyboard), [session] {
                               return session->SessionState() == kSessionLive && !session->Presenting();
                             });
    channels_->SetView(view_);
    window_.SetPartnerView(view_);  // the window modes drive the view's scaling
    if (QAbstractButton* scale = parts.ScaleButton) {
      connect(scale, &QAbstractButton::clicked, view_, [this] { view_->btSkalierenClick(true); });
    }
  }
  session_.SetDirectReceivers(&channels_->DirectTarget());
}

void TLiveSession::InstallHooks() {
  window_.SetPresentationTarget([this](const protocol::PresentationOptions& options) {
    if (!channels_) return false;
    if (session_.SessionState() == kSessionLive && !session_.Presenting() && channels_->ViewerRunning()) {
      channels_->SendPresentationOptions(options);
      return true;
    }
    if (!channels_->Scanner()) return false;
    channels_->SetPresentationOptions(options);
    return true;
  });
  TSessionControl::ChannelHooks hooks;
  // After Shutdown the hooks find no channels and do nothing.
  hooks.StartViewer = [this] {
    if (!channels_) return;
    if (view_ != nullptr) view_->PrepareBitmap(session_.PartnerWidth(), session_.PartnerStripHeight() * 6);
    channels_->StartViewer(Params());
    // The options are the operator's: the partner's scanner starts with its own choice, and
    // the operator's follows at once. A partner that views leaves the operator's as they are.
    if (!window_.IsPartnerSide()) channels_->SendPresentationOptions(window_.ChosenPresentationOptions());
  };
  hooks.StartPresenter = [this] {
    if (!channels_) return;
    channels_->SetOwnerWindow(window_.winId());
    if (const QScreen* screen = window_.screen()) channels_->Context().MonitorLeft = screen->geometry().left();
    PassWindowRect();
    channels_->StartPresenter(Params());
    if (const QAction* lowBandwidth = window_.Parts().LowBandwidthItem) {
      channels_->SetLowBandwidth(lowBandwidth->isChecked());
    }
  };
  hooks.Pause = [this](bool presentingSet) {
    if (channels_) channels_->Pause(presentingSet);
  };
  hooks.PassWindowRect = [this] { PassWindowRect(); };
  hooks.RemoteControl = [this] {
    if (channels_) channels_->SetRemoteControl(session_.RemoteControlOn());
  };
  hooks.StartDirectReceiver = [this] {
    if (channels_) channels_->StartDirectReceivers(Params());
  };
  hooks.PartQueueCount = [this]() -> std::size_t { return channels_ ? channels_->PartQueue().Count() : 0; };
  hooks.SendCompleteScreen = [this] {
    if (channels_) channels_->SendCompleteScreen();
  };
  session_.SetChannelHooks(std::move(hooks));
  // The web conference's steps reach this process's scanner.
  ConferenceScreenHooks conference;
  conference.ScannerExists = [this] { return channels_ && channels_->Scanner() != nullptr; };
  conference.ScannerRunning = [this] {
    return channels_ && channels_->Scanner() != nullptr && channels_->PresenterRunning();
  };
  conference.SendCompleteScreen = [this] {
    if (channels_) channels_->SendCompleteScreen();
  };
  conference.SetLowBandwidth = [this](bool on) {
    if (channels_) channels_->SetLowBandwidth(on);
  };
  window_.Conference().SetScreenHooks(std::move(conference));
  if (TClickImage* send = window_.Parts().SendScreenButton) {
    connect(send, &TClickImage::Clicked, this, &TLiveSession::btSchrmOperSendClick);
  }
  window_.SetTransportHintSource([this] { return channels_ ? channels_->TransportHint() : std::string(); });
  // What the session recorder records: the scanner's last capture while presenting, the
  // viewer's picture while viewing.
  window_.SetRecordingSources(
      [this] {
        TSchirmAbtast* scanner = channels_ ? channels_->Scanner() : nullptr;
        return scanner ? XrgbFromStrip(scanner->CopyFullScreen()) : XrgbPicture{};
      },
      [this] { return view_ ? view_->ViewerBitmap() : QImage(); });
  // While presenting, the capture follows the window: Qt makes a new native window when
  // the window's frame changes, and the window may move to another monitor.
  auto* follow = new QTimer(this);
  follow->setInterval(1500);
  connect(follow, &QTimer::timeout, this, [this] {
    if (!channels_ || !channels_->PresenterRunning()) return;
    channels_->SetOwnerWindow(window_.winId());
    if (const QScreen* screen = window_.screen()) channels_->Context().MonitorLeft = screen->geometry().left();
  });
  follow->start();
}

TLiveSession::~TLiveSession() { Shutdown(); }

bool TLiveSession::eventFilter(QObject* watched, QEvent* event) {
  // Looked at once the show is through, when the window system has had its say.
  if (watched == &window_ && event->type() == QEvent::Show) {
    QMetaObject::invokeMethod(this, &TLiveSession::MendActivation, Qt::QueuedConnection);
  }
  return false;
}

void TLiveSession::MendActivation() {
  // The window changes its frame for every viewing mode: it is hidden, Qt makes a new
  // native window and shows it. Hiding takes the widget's activation, but the window
  // system's "focus gone" is addressed to the native window that no longer exists and is
  // dropped, so Qt keeps our window as the focus window; when the window manager then
  // gives the new native window the focus, Qt sees no change and the window is never
  // activated again. Inactive, the view sends no pointer position and records no key
  // until the user minimises and restores the window. Qt's focus window is ours: the
  // window is the active one.
  if (!window_.isVisible() || window_.isMinimized() || window_.isActiveWindow()) return;
  if (QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget() != nullptr) return;
  if (window_.windowHandle() == nullptr || QGuiApplication::focusWindow() != window_.windowHandle()) return;
  LogDebug(logcat::kUi, "main window activated again after its frame changed");
  QApplication::setActiveWindow(&window_);
}

void TLiveSession::Shutdown() {
  if (shutDown_) return;  // once: later calls may come after the session control is gone
  shutDown_ = true;
  StopChannels();
}

void TLiveSession::StopChannels() {
  // The direct listener calls into the receivers: it ends before they go.
  session_.CloseDirectListener();
  session_.SetDirectReceivers(nullptr);
  // The threads stop with the channels (they paint into the view); the view, which stays
  // until the window goes, no longer touches the channels' context after that.
  if (channels_) channels_->Context().SetRefusalCursor({});
  if (view_) view_->ForgetContext();
  channels_.reset();
}

void TLiveSession::btSchrmOperSendClick() {
  // Marked before the upload, so that the own loop never fetches the picture back; a
  // picture that did not arrive takes the mark away again.
  session_.SetOwnSnapshotSent();
  QPointer<TSessionControl> session = &session_;
  StartSequence(SendScreenSnapshot(session_.Relay(), false, &window_,
                                   [session] {
                                     if (session) session->ForgetOwnSnapshot();
                                   }),
                scope_);
}

LiveSessionParams TLiveSession::Params() const {
  LiveSessionParams p;
  p.Endpoint = session_.Relay();
  p.FastChannel = session_.FastChannel;
  p.DirectMode = session_.DirectMode;
  p.PartnerWidth = session_.PartnerWidth();
  p.PartnerStripHeight = session_.PartnerStripHeight();
  p.TrueColor = session_.TrueColor;
  p.RemoteControlOn = session_.RemoteControlOn();
  return p;
}

void TLiveSession::PassWindowRect() {
  if (!channels_) return;
  const QRect frame = window_.frameGeometry();
  channels_->SetGuardRect({frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()});
}

}  // namespace qep
