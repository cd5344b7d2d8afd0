// TTeileDwld: the receiving side of a file transfer. It reads the sender's announcement
// (code 7: fields separated by backslashes, field 1 the package size, field 2 the number
// of parts), fetches the parts one by one as the relay server offers them (code 12 until
// "0", then code 10 into PartStream), joins them, checks the size, unpacks the files into
// the received-files folder, which then opens, and confirms the transfer (code 13). With a
// relay server that offers a window of several parts (code 90) it fetches each part by
// its index (code 92) instead, without asking first whether one waits.
//
// The announced size and count are checked before anything is fetched: the count must be
// the one the size gives, and the size within the package limit; what arrives can never
// exceed what was announced. A failure shows the GlMessBox105 box; either way the
// context's DownloadFinished is called at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/memory_stream.h"
#include "transfer/transfer_thread.h"

namespace qep {

class TDateiTransfer;

class TTeileDwld final : public TransferThread {
 public:
  TTeileDwld() = default;
  ~TTeileDwld() override { Stop(); }

  std::unique_ptr<MemoryStream> PartStream;

  // Names of the files written by the last run (for the caller's log and tests).
  std::vector<std::string> WrittenFiles() const;

 protected:
  void Execute() override;

 private:
  // The parts one by one as the relay server offers them (12, 10): the plain form.
  void FetchOneByOne(TDateiTransfer& transfer, std::int64_t size, std::int64_t count);
  // The parts by their index (92) from a server with a window of several parts.
  void FetchIndexed(TDateiTransfer& transfer, std::int64_t size, std::int64_t count);
  // Checks that PartStream holds whole parts from place `index` on, appends them and
  // gives their number.
  std::int64_t TakeParts(TDateiTransfer& transfer, std::int64_t size, std::int64_t index);

  mutable std::mutex filesMutex_;
  std::vector<std::string> written_;
};

}  // namespace qep
