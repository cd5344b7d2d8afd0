// TTeileUpld: the sending side of a file transfer. It packs the files (the clipboard's
// list, or a list given to it), cuts the package into enciphered parts, announces size
// and part count to the relay server (code 6), waits until the receiving side is ready
// (code 8, at most 51 answers), then sends the parts one by one (code 9), waiting after
// each until the relay server has handed it on (code 11), and finally waits for the
// receiver's confirmation (code 14). A relay server that offers a window of several parts
// (code 90) gets the parts with their index (code 91) without the wait after each.
//
// Progress goes to OnProgress as (kind, value): 0 at the start, 1 with the number of
// parts, 2 with the index of each part sent, 4 after a part failed in transport (it is
// sent again), 3 after the last part, -1 when the receiver confirmed. A failure shows the
// GlMessBox108 box; either way the context's UploadFinished is called at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transfer/transfer_thread.h"

namespace qep {

class TDateiTransfer;

// The marker of the sending side in the announcement: "CO" for the operator's console,
// "PA" for the partner side.
std::string SenderMarker(std::uint8_t senderKind);

class TTeileUpld final : public TransferThread {
 public:
  TTeileUpld() = default;
  ~TTeileUpld() override { Stop(); }

  std::uint8_t SenderKind = 0;
  std::function<void(std::int32_t kind, std::int32_t value)> OnProgress;
  // Files to send instead of the clipboard's list.
  std::optional<std::vector<std::string>> Files;

 protected:
  void Execute() override;

 private:
  void Progress(std::int32_t kind, std::int32_t value);
  // Polls `code` until its deciphered answer is "0", pausing `pause` after every other
  // answer; a failed or unreadable answer counts as another answer.
  void WaitForZero(int code, std::chrono::milliseconds pause);
  // Polls 14 until the receiver confirmed. Answers of the relay server that are not "0"
  // keep the wait alive up to CompletionTimeout; failed requests count as a stall.
  void WaitForCompletion();
  // The parts one by one, each waited for until handed on (9, 11): the plain form.
  void SendOneByOne(const TDateiTransfer& transfer, std::int32_t count);
  // Several parts in flight with their index (91), as many as the server's window holds.
  void SendWindowed(const TDateiTransfer& transfer, std::int32_t count, protocol::FileWindowState window);
};

}  // namespace qep
