/*
 * Downloads a file package in parts and saves its files. Execute reads the announced size and part
 * count, then fetches answers either by part index or by waiting for each part in turn. Each
 * answer lands in PartStream, and TakeParts checks that it holds whole parts before deciphering
 * them into the package. When all parts are in, the package size is checked against the
 * announcement, the files are unpacked, and their names are kept under filesMutex_ for
 * WrittenFiles.
 */
#include "transfer/teile_dwld.h"

#include "config/language.h"
#include "crypto/crypt_rijndael.h"
#include "protocol/commands.h"
#include "protocol/file_transfer.h"
#include "protocol/file_window.h"
#include "support/log.h"
#include "support/user_report.h"
#include "support/utilities.h"
#include "transfer/datei_transfer.h"
#include "transport/relay_commands.h"

namespace qep {

namespace {

constexpr std::string_view kAnnouncementIncompleteText = "Die Ankündigung der Dateiübertragung ist unvollständig.";
constexpr std::string_view kAnnouncementInvalidText =
    "Die Ankündigung der Dateiübertragung nennt eine ungültige Größe oder Teilezahl.";

namespace cmd = protocol::cmd;

}  // namespace

// Returns a copy under the lock, since Execute replaces the list on its own thread.
std::vector<std::string> TTeileDwld::WrittenFiles() const {
  std::lock_guard<std::mutex> lock(filesMutex_);
  return written_;
}

std::int64_t TTeileDwld::TakeParts(TDateiTransfer& transfer, std::int64_t size, std::int64_t index) {
  // The answer holds whole parts of the sizes of their places; anything else is a fault on
  // the way, and the transfer stops before holding it.
  const auto parts = protocol::FilePartsIn(size, index, PartStream->Size());
  // The fetch loops never retry a length_error, so this ends the transfer with a warning.
  if (!parts) throw std::length_error(LookupText("Exc1007"));
  Progressed();
  std::size_t at = 0;
  for (std::int64_t k = 0; k < *parts; ++k) {
    // Each place has its own size, so the offset advances by that place's bytes rather than by a
    // fixed step.
    const auto bytes = static_cast<std::size_t>(protocol::FilePartBytes(size, index + k));
    transfer.AppendPart(MemoryStream(PartStream->Bytes().subspan(at, bytes)));
    at += bytes;
  }
  PartStream.reset();
  return *parts;
}

void TTeileDwld::FetchOneByOne(TDateiTransfer& transfer, std::int64_t size, std::int64_t count) {
  // A part that fails again and again is logged once a minute, not every try.
  RepeatedLog retries(LogLevel::Warning, logcat::kTransfer);
  for (std::int64_t i = 0; i < count;) {
    try {
      for (;;) {
        // Polls until a part is reported waiting; CheckStall may end the wait by throwing
        // TransferStalled.
        if (IsYes(Request(cmd::kFilePartWaiting, {"0", ""}))) break;
        CheckStall();
        Pause(Timings.PartPollPause);
      }
      PartStream = std::make_unique<MemoryStream>();
      const std::string fetched = Request(cmd::kFetchFilePart, {"0"}, THTTPKomm::kGetStream, PartStream.get());
      if (fetched.empty() && PartStream->Size() > 0) {
        // This mode expects exactly one part per answer; any other count ends the transfer.
        if (TakeParts(transfer, size, i) != 1) throw std::length_error(LookupText("Exc1007"));
        ++i;
      } else {
        CheckStall();
        Pause(Timings.RetryPause);
      }
    } catch (const TransferStopped&) {
      throw;
    } catch (const TransferStalled&) {
      throw;
    } catch (const std::length_error&) {
      throw;
    } catch (const std::exception& failure) {
      // One failed step: the same part is asked for again.
      retries.Report(std::string("download step failed: ") + failure.what());
    }
  }
}

void TTeileDwld::FetchIndexed(TDateiTransfer& transfer, std::int64_t size, std::int64_t count) {
  RepeatedLog retries(LogLevel::Warning, logcat::kTransfer);
  for (std::int64_t i = 0; i < count;) {
    try {
      PartStream = std::make_unique<MemoryStream>();
      const std::string fetched = Request(protocol::cmd::kFetchFilePartAt, {"0", std::to_string(i)},
                                          THTTPKomm::kGetStream, PartStream.get());
      if (fetched.empty() && PartStream->Size() > 0) {
        // One answer may carry several consecutive parts, so the index advances by as many as were
        // taken.
        i += TakeParts(transfer, size, i);
      } else {
        // Empty: the part has not arrived yet; "-1": the request failed and is made again.
        CheckStall();
        Pause(fetched.empty() ? Timings.PartPollPause : Timings.RetryPause);
      }
    } catch (const TransferStopped&) {
      throw;
    } catch (const TransferStalled&) {
      throw;
    } catch (const std::length_error&) {
      throw;
    } catch (const std::exception& failure) {
      retries.Report(std::string("download step failed: ") + failure.what());
    }
  }
}

void TTeileDwld::Execute() {
  try {
    TDateiTransfer transfer(Context, Limits);
    // The announcement is asked again while the request fails in transport.
    std::string answer = Request(cmd::kReadAnnouncement, {"0"});
    // Only the kNothingYet answer is retried; any other answer goes on to deciphering.
    while (answer == protocol::kNothingYet) {
      CheckStall();
      Pause(Timings.RetryPause);
      answer = Request(cmd::kReadAnnouncement, {"0"});
    }
    Progressed();
    const std::string text = DecryptFromHex(answer);
    // An answer with fewer than four backslash-separated fields is refused before parsing.
    if (SplitText(text, '\\').size() < 4) throw std::runtime_error(std::string(kAnnouncementIncompleteText));
    const auto announcement =
        protocol::ParseReadAnnouncement(text, static_cast<std::int64_t>(Limits.MaxPackageBytes));
    // Parsing is given MaxPackageBytes as its limit, and any refusal ends the transfer with a
    // warning.
    if (!announcement) throw std::runtime_error(std::string(kAnnouncementInvalidText));
    const std::int64_t size = announcement->size;
    const std::int64_t count = announcement->count;
    transfer.SetExpectedSize(static_cast<std::int32_t>(size));

    // A count of zero takes the one-by-one path, whose loop then does nothing.
    if (count > 0 && QueryWindow()) {
      FetchIndexed(transfer, size, count);
    } else {
      FetchOneByOne(transfer, size, count);
    }

    // Every part was already appended to the package, so this only compares the package size with
    // the announced one.
    if (!transfer.JoinParts()) throw std::runtime_error(LookupText("Exc1007"));
    transfer.SaveReceivedFiles();
    {
      std::lock_guard<std::mutex> lock(filesMutex_);
      // Copied even when unpacking stopped early, so WrittenFiles lists whatever was written.
      written_ = transfer.WrittenFiles();
    }
    Request(cmd::kConfirmFiles, {"0"});
  } catch (const TransferStopped&) {
    // A stop ends quietly, with no warning and no DownloadFinished.
    return;
  } catch (const std::exception& e) {
    if (!StopRequested()) {
      ShowTransferWarning(
          Context, LookupText("GlMessBox104"),
          LookupText("GlMessBox105") + "\r\n\r\n" + LookupText("GlMessBox101") + "\r\n[" + e.what() + "]");
    }
  }
  // Reached after success and after a reported failure, unless a stop was requested.
  if (!StopRequested() && Context && Context->DownloadFinished) Context->DownloadFinished();
}

}  // namespace qep
