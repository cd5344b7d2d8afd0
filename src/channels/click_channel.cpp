#include "channels/click_channel.h"

#include <charconv>

#include "protocol/records.h"

#include "platform/services/key_table.h"
#include "support/errors.h"
#include "support/log.h"

namespace qep {

MemoryStream BuildLineBatch(const std::vector<std::string>& lines) {
  MemoryStream batch(protocol::BuildLineBatch(lines));
  batch.Rewind();
  return batch;
}

bool SendOrPutBack(TLineQueue& list, std::vector<std::string>& lines, const std::function<bool()>& send) {
  bool sent = false;
  try {
    sent = send();
  } catch (const std::exception& failure) {
    static RepeatedLog failed(LogLevel::Warning, logcat::kLive);
    failed.Report(std::string("input batch kept for the next send: ") + failure.what());
  }
  if (!sent) list.PutBack(std::move(lines));
  return sent;
}

TMausKlickPut::TMausKlickPut(bool createSuspended) : TThreadKommBasis(createSuspended) { SetPauseMs(1); }
TMausKlickPut::~TMausKlickPut() { StopAndJoin(); }

void TMausKlickPut::Turn() {
  if (ClickList == nullptr || ClickList->Empty()) return;
  std::vector<std::string> lines = ClickList->TakeAll();
  if (lines.empty()) return;
  const bool sent = SendOrPutBack(*ClickList, lines,
                                  [&] { return SendPayload(protocol::Channel::Clicks, BuildLineBatch(lines)); });
  if (!sent) {
    ++batchesKept_;
    SleepMs(kResendPauseMs);  // a relay that is away is not asked a thousand times a second
  }
}

TMausKlickGet::TMausKlickGet(bool createSuspended, std::unique_ptr<InputInjector> injector)
    : TThreadKommBasis(createSuspended), injector_(std::move(injector)) {
  SetPauseMs(10);
}
TMausKlickGet::~TMausKlickGet() { StopAndJoin(); }

void TMausKlickGet::SetGuardRect(const GuardRect& rect) {
  std::lock_guard lock(guardMutex_);
  guard_ = rect;
}

void TMausKlickGet::Turn() {
  MemoryStream payload;
  FetchPayload(protocol::Channel::Clicks, payload);
  HandleBatch(payload);
  PaceFetch(payload.Size() > 0);
}

void TMausKlickGet::HandleBatch(const MemoryStream& payload) {
  Released = false;
  Received.clear();
  try {
    Received = protocol::ParseLineBatch(payload.View());
  } catch (const FormatError&) {
    Received.clear();  // a malformed batch is dropped whole
  }
  if (!Received.empty() && !Blocked && injector_) {
    Point p;
    injector_->PointerPosition(p.x, p.y);
    GuardRect guard;
    {
      std::lock_guard lock(guardMutex_);
      guard = guard_;
    }
    if (!guard.Contains(p)) {
      ReplayClicks();
    } else if (Context != nullptr) {
      // The viewing user may not click into the presenting console's own window.
      Context->ShowRefusalCursor(true);
      SleepMs(refusalMs_);
      Context->ShowRefusalCursor(false);
    }
  }
  if (Released || buttonHeld_) {
    PriorityScanTarget* scanner = Context != nullptr ? Context->Scanner.load() : nullptr;
    if (scanner != nullptr) {
      if (Released) scanner->SetPriorityMode(0);
      if (buttonHeld_) scanner->SetPriorityMode(2);
      scanner->RequestPriorityScan(true);
    }
  }
}

void TMausKlickGet::ReplayClicks() {
  InputInjector& in = *injector_;
  for (const std::string& line : Received) {
    int value = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (ec != std::errc() || ptr != line.data() + line.size()) value = 0;
    const int code = value & 0xFF;
    auto withKey = [&](int key, auto action) {
      in.KeyDown(key, false);
      action();
      in.KeyUp(key, false);
    };
    switch (code) {
      case click::kRightDown:
        in.ButtonDown(MouseButton::Right);
        buttonHeld_ = true;
        break;
      case click::kRightUp:
        in.ButtonUp(MouseButton::Right);
        buttonHeld_ = false;
        Released = true;
        break;
      case click::kLeftDown:
        in.ButtonDown(MouseButton::Left);
        buttonHeld_ = true;
        break;
      case click::kLeftUp:
        in.ButtonUp(MouseButton::Left);
        buttonHeld_ = false;
        Released = true;
        break;
      case click::kCtrlLeftDown:
        withKey(vk::kControl, [&] { in.ButtonDown(MouseButton::Left); });
        break;
      case click::kCtrlLeftUp:
        withKey(vk::kControl, [&] { in.ButtonUp(MouseButton::Left); });
        Released = true;
        break;
      case click::kDoubleClick:
        Released = true;
        break;
      case click::kShiftLeftDown:
        withKey(vk::kShift, [&] { in.ButtonDown(MouseButton::Left); });
        break;
      case click::kShiftLeftUp:
        withKey(vk::kShift, [&] { in.ButtonUp(MouseButton::Left); });
        Released = true;
        break;
      default:
        break;
    }
  }
}

}  // namespace qep
