// The screen-part channel. On the presenting side TSchirmTeilPut takes the oldest encoded
// screen part of the part queue, enciphers it and posts it (code 48, fast code 24); the
// part leaves the queue only after the send, so a failed send sends it again. It removes
// the part it sent by its queue number, not whatever is oldest by then: flow control may
// have refilled the queue meanwhile. On the viewing side TSchirmTeilGet drains what the
// relay server holds in one polling round (code 44, fast code 25), decodes each part against its own copy of the
// strip and hands the repainted strip to the partner view. Its strip copies live as long
// as the thread, so they survive from one session to the next; every session starts with
// a full refresh that replaces them before any difference refers to them.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>

#include "channels/live_context.h"
#include "channels/live_queues.h"
#include "channels/thread_komm_basis.h"
#include "screen/screen_part.h"

namespace qep {

class TSchirmTeilPut final : public TThreadKommBasis {
 public:
  explicit TSchirmTeilPut(bool createSuspended);
  ~TSchirmTeilPut() override;
  const char* ClassName() const override { return "TSchirmTeilPut"; }
  void SetQueue(TPartQueue* queue) { Queue = queue; }
  std::uint64_t PartsSent() const { return partsSent_.load(); }

 protected:
  void Turn() override;

 private:
  TPartQueue* Queue = nullptr;
  std::atomic<std::uint64_t> partsSent_{0};
};

class TSchirmTeilGet final : public TThreadKommBasis {
 public:
  explicit TSchirmTeilGet(bool createSuspended);
  ~TSchirmTeilGet() override;
  const char* ClassName() const override { return "TSchirmTeilGet"; }

  void SetDirectMode(bool direct) { DirectMode = direct; }
  void SetViewer(PartnerViewTarget* viewer) { Viewer = viewer; }
  void SetStripHeight(int height) { StripHeight = height; }
  // Direct mode: what each turn calls to have the records that were held while the
  // viewing side was paused handed on (before the first resume).
  void SetHeldRecords(std::function<void()> handOn) { handOnHeld_ = std::move(handOn); }

  // Decodes one payload and has its strip painted. False when the payload could not be
  // deciphered and inflated (the caller's polling round ends); a part with nothing to
  // apply is dropped and gives true. Any thread.
  bool ReceivePart(const MemoryStream& payload);
  // Parts painted so far, and the bytes of every part received (as they came).
  std::uint64_t PartsPainted() const { return partsPainted_.load(); }
  std::uint64_t BytesReceived() const { return bytesReceived_.load(); }
  // A copy of the receiver's picture of strip k (tests compare it with the capture).
  StripImage StripCopy(int k) const;

  // Most requests of one polling round (the relay server holds at most 64 parts).
  static constexpr int kMaxRequestsPerRound = 80;
  // Failed requests in a row before a round that has received nothing gives up.
  static constexpr int kMaxEmptyRetries = 3;

 protected:
  void Turn() override;

 private:
  void PaintPart();

  // Pending fields of the part being painted, and the strip copies; under paintMutex_
  // because the direct listener may deliver on another thread.
  mutable std::mutex paintMutex_;
  std::int32_t PendingStrip = 0;
  MemoryStream PendingBody;
  std::uint8_t PendingType = 0;
  std::array<StripImage, kStripCount> StripImages;

  std::atomic<PartnerViewTarget*> Viewer{nullptr};
  std::atomic<int> StripHeight{0};
  std::atomic<bool> DirectMode{false};
  std::function<void()> handOnHeld_;
  std::atomic<std::uint64_t> partsPainted_{0};
  std::atomic<std::uint64_t> bytesReceived_{0};
};

}  // namespace qep
