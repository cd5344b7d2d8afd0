#include "channels/screen_part_channel.h"

#include "crypto/crypt_rijndael.h"
#include "protocol/records.h"
#include "support/errors.h"
#include "support/log.h"

namespace qep {

TSchirmTeilPut::TSchirmTeilPut(bool createSuspended) : TThreadKommBasis(createSuspended) { SetPauseMs(1); }
TSchirmTeilPut::~TSchirmTeilPut() { StopAndJoin(); }

void TSchirmTeilPut::Turn() {
  if (Queue == nullptr || Queue->Count() == 0) return;
  TPartQueue::Entry oldest = Queue->PeekOldest();
  if (!oldest.part) return;
  std::unique_ptr<MemoryStream> enciphered = EncryptStreamCopy(*oldest.part);
  // A send that fails (a fast-channel write raises here) leaves the part for the next turn.
  if (!SendPayload(protocol::Channel::ScreenParts, *enciphered)) return;
  // The part that went, not the oldest: the scanner may have refilled the queue meanwhile.
  Queue->Remove(oldest.id);
  ++partsSent_;
}

TSchirmTeilGet::TSchirmTeilGet(bool createSuspended) : TThreadKommBasis(createSuspended) { SetPauseMs(25); }
TSchirmTeilGet::~TSchirmTeilGet() { StopAndJoin(); }

void TSchirmTeilGet::Turn() {
  if (DirectMode) {
    // The listener delivers on its own threads; what it held while this side was paused
    // is handed on here, so it does not wait for the next pushed record.
    if (handOnHeld_) handOnHeld_();
    return;
  }
  if (UseFastChannel) {
    for (int request = 0; request < kMaxRequestsPerRound && !StopRequested() && !PauseRequested(); ++request) {
      const protocol::FastAnswer answer = FetchFast(protocol::Channel::ScreenParts);
      PaceFetch(!answer.payload.empty());
      if (answer.payload.empty()) return;  // nothing more waits
      if (!ReceivePart(MemoryStream(answer.payload))) return;
    }
    return;
  }
  bool gotPart = false;
  int emptyAnswers = 0;
  for (int request = 0; request < kMaxRequestsPerRound && !StopRequested() && !PauseRequested(); ++request) {
    MemoryStream answer;
    FetchPayload(protocol::Channel::ScreenParts, answer);
    std::optional<protocol::PartAnswer> parsed;
    try {
      parsed = protocol::ParsePartAnswer(answer.View());
    } catch (const FormatError&) {
      PaceFetch(false);
      continue;  // a status this console does not know: ask again
    }
    PaceFetch(parsed && !parsed->ended);
    if (!parsed) {
      // A failed request: ask again while nothing has come in this round, but not
      // endlessly, so that a relay server that is down costs a few requests per turn.
      if (gotPart || ++emptyAnswers > kMaxEmptyRetries) return;
      continue;
    }
    if (parsed->ended) return;
    gotPart = true;
    if (!ReceivePart(MemoryStream(parsed->part))) return;
  }
}

bool TSchirmTeilGet::ReceivePart(const MemoryStream& payload) {
  bytesReceived_ += payload.Size();
  ReceivedPart received = ReadReceivedPart(payload);
  // A part without anything to apply (the difference of a strip that did not change, as
  // a click sends) is dropped, but the round goes on: more parts may wait behind it.
  if (received.outcome == PartOutcome::Dropped) return true;
  if (received.outcome == PartOutcome::Damaged) return false;
  const ScreenPart* part = &received.part;
  std::lock_guard lock(paintMutex_);
  PendingType = static_cast<std::uint8_t>(part->type);
  PendingStrip = part->strip;
  PendingBody.Assign(part->body);
  try {
    PaintPart();
  } catch (const std::exception& failure) {
    // A part that cannot be painted is dropped; the next one of the strip mends it.
    static RepeatedLog dropped(LogLevel::Warning, logcat::kLive);
    dropped.Report(std::string("screen part not painted: ") + failure.what());
  }
  return true;
}

void TSchirmTeilGet::PaintPart() {
  const int k = PendingStrip;
  if (k < 0 || k >= kStripCount) return;
  ScreenPart part;
  part.type = PendingType;
  part.strip = k;
  part.body.assign(PendingBody.Bytes().begin(), PendingBody.Bytes().end());
  if (PendingType != kPartWholeStrip && PendingType != kPartDifference) return;
  ApplyScreenPart(part, StripImages[k]);
  if (StripImages[k].Empty()) return;
  PartnerViewTarget* viewer = Viewer.load();
  if (viewer != nullptr) viewer->PaintStrip(k, k * StripHeight.load(), StripImages[k]);
  ++partsPainted_;
}

StripImage TSchirmTeilGet::StripCopy(int k) const {
  std::lock_guard lock(paintMutex_);
  if (k < 0 || k >= kStripCount) return {};
  return StripImages[k];
}

}  // namespace qep
