// The key channel. While a session is live the viewing console turns every key event
// into a six-byte key record (the value 2, the virtual-key code as two upper-case hex
// digits, then "1"/"0" for Shift, Ctrl and Alt) in the key list; TTastenPut sends the
// list as one enciphered line batch. TTastenGet fetches one batch with the number of batches still waiting,
// replays each record as a complete key stroke with its modifiers around it, and asks the screen scanner for the
// strip under the pointer while few batches wait.
//
// The key list also carries the viewing side's presentation options (a record of their
// own, protocol/records.h): TTastenPut closes a batch after such a record, so a presenting
// console that does not know it and ends its batch there loses no key; TTastenGet hands the
// options to its target whether steering is allowed or not.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/live_context.h"
#include "channels/live_queues.h"
#include "channels/thread_komm_basis.h"
#include "platform/services/input_injector.h"
#include "protocol/records.h"

namespace qep {

std::string MakeKeyRecord(int virtualKey, KeyModifiers held);

// What the main window does with a key event while the session is live: whether the key
// is swallowed (kept from the window's own controls) and the record to queue, if any.
struct KeyDecision {
  bool swallow = false;
  std::optional<std::string> record;
};
// Tab and the arrows go on key-up (and keep their local effect on key-down); Ctrl or Alt
// with no modifier state is swallowed without a record; every other key is recorded on
// key-down and swallowed. Every key-up is swallowed.
KeyDecision FormKeyDownDecision(int virtualKey, KeyModifiers held);
KeyDecision FormKeyUpDecision(int virtualKey, KeyModifiers held);

class TTastenPut final : public TThreadKommBasis {
 public:
  explicit TTastenPut(bool createSuspended);
  ~TTastenPut() override;
  const char* ClassName() const override { return "TTastenPut"; }
  void SetKeyList(TLineQueue* list) { KeyList = list; }
  // Sends that failed and kept their batch for the next turn.
  std::uint64_t BatchesKept() const { return batchesKept_.load(); }

 protected:
  void Turn() override;

 private:
  TLineQueue* KeyList = nullptr;
  std::atomic<std::uint64_t> batchesKept_{0};
};

class TTastenGet final : public TThreadKommBasis {
 public:
  TTastenGet(bool createSuspended, std::unique_ptr<InputInjector> injector);
  ~TTastenGet() override;
  const char* ClassName() const override { return "TTastenGet"; }

  void SetContext(TLiveContext* context) { Context = context; }
  void SetBlocked(bool blocked) { Blocked = blocked; }
  // Before the first resume: what applies the viewing side's presentation options.
  void SetOptionsTarget(std::function<void(const protocol::PresentationOptions&)> target) {
    optionsTarget_ = std::move(target);
  }
  // The second half of a turn: `pending` from the answer, `enciphered` the batch.
  void HandleBatch(std::int32_t pending, const MemoryStream& enciphered);
  void ReplayKeys();

 protected:
  void Turn() override;

 private:
  std::vector<std::string> Received;
  std::int32_t Pending = 0;
  std::atomic<bool> Blocked{false};
  TLiveContext* Context = nullptr;
  std::unique_ptr<InputInjector> injector_;
  std::function<void(const protocol::PresentationOptions&)> optionsTarget_;
};

}  // namespace qep
