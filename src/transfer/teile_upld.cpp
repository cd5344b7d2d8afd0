#include "transfer/teile_upld.h"

#include "config/language.h"
#include "crypto/crypt_rijndael.h"
#include "protocol/commands.h"
#include "protocol/file_transfer.h"
#include "protocol/file_window.h"
#include "support/log.h"
#include "support/user_report.h"
#include "transfer/datei_transfer.h"

namespace qep {

namespace {

constexpr int kAnnounceTries = 3;

namespace cmd = protocol::cmd;

}  // namespace

std::string SenderMarker(std::uint8_t senderKind) {
  return std::string(senderKind == 0 ? protocol::kConsoleMarker : protocol::kPartnerMarker);
}

void TTeileUpld::Progress(std::int32_t kind, std::int32_t value) {
  if (OnProgress && !StopRequested()) OnProgress(kind, value);
}

void TTeileUpld::WaitForZero(int code, std::chrono::milliseconds pause) {
  for (;;) {
    if (IsYes(Request(code, {"0", ""}))) {
      Progressed();
      return;
    }
    CheckStall();
    Pause(pause);
  }
}

void TTeileUpld::WaitForCompletion() {
  const auto start = std::chrono::steady_clock::now();
  // The receiver confirms as soon as it has unpacked: a small package is confirmed at
  // once, so the pause grows step by step from the part pace to the completion pace.
  const std::chrono::milliseconds step = std::min(Timings.PartPollPause, Timings.CompletionPollPause);
  std::chrono::milliseconds pause = step;
  for (;;) {
    const std::string answer = Request(cmd::kFilesConfirmed, {"0", ""});
    if (IsYes(answer)) {
      Progressed();
      return;
    }
    if (answer != protocol::kNothingYet) Progressed();
    if (std::chrono::steady_clock::now() - start > Timings.CompletionTimeout) throw TransferStalled();
    CheckStall();
    Pause(pause);
    pause = std::min(pause + step, Timings.CompletionPollPause);
  }
}

void TTeileUpld::SendOneByOne(const TDateiTransfer& transfer, std::int32_t count) {
  // A part that fails again and again is logged once a minute, not every try.
  RepeatedLog retries(LogLevel::Warning, logcat::kTransfer);
  std::unique_ptr<MemoryStream> part;
  for (std::int32_t i = 0; i < count;) {
    CheckStall();
    try {
      if (!part) part = transfer.EncipheredPart(std::size_t(i));
      part->Rewind();
      const std::string answer = Request(cmd::kPostFilePart, {"0"}, THTTPKomm::kPostStream, part.get());
      if (answer.empty()) {
        Progressed();
        Progress(2, i);
        ++i;
        part.reset();
        WaitForZero(cmd::kPartHandedOn, Timings.PartPollPause);
      } else if (answer == "-1") {
        Progress(4, 0);
        Pause(Timings.RetryPause);
      } else {
        Pause(Timings.RetryPause);
      }
    } catch (const TransferStopped&) {
      throw;
    } catch (const TransferStalled&) {
      throw;
    } catch (const std::exception& failure) {
      // One failed step of the part loop: the same part is tried again.
      retries.Report(std::string("upload step failed: ") + failure.what());
    }
  }
}

void TTeileUpld::SendWindowed(const TDateiTransfer& transfer, std::int32_t count,
                              protocol::FileWindowState window) {
  RepeatedLog retries(LogLevel::Warning, logcat::kTransfer);
  // The parts of one post, enciphered one by one and sent together; a post whose answer
  // was lost goes again as it was.
  MemoryStream batch;
  std::int32_t batchParts = 0;
  for (std::int32_t i = 0; i < count;) {
    CheckStall();
    try {
      if (batchParts == 0) {
        const std::int64_t room = window.taken + window.window - i;
        if (room <= 0) {
          // Every part the server holds is waiting: ask how far the receiver is.
          const auto now = QueryWindow();
          if (now && now->taken > window.taken) {
            window = *now;
            Progressed();
          } else {
            Pause(Timings.PartPollPause);
          }
          continue;
        }
        batch.Clear();
        batchParts = static_cast<std::int32_t>(
            std::min<std::int64_t>({room, protocol::kMaxPartsPerRequest, std::int64_t(count) - i}));
        for (std::int32_t k = 0; k < batchParts; ++k) {
          const std::unique_ptr<MemoryStream> part = transfer.EncipheredPart(std::size_t(i + k));
          batch.Write(part->Data(), part->Size());
        }
      }
      batch.Rewind();
      const std::string answer =
          Request(protocol::cmd::kPostFilePartAt, {"0", std::to_string(i)}, THTTPKomm::kPostStream, &batch);
      if (IsYes(answer)) {
        Progressed();
        for (std::int32_t k = 0; k < batchParts; ++k) Progress(2, i + k);
        i += batchParts;
        batchParts = 0;
      } else if (answer == protocol::kNothingYet) {
        Progress(4, 0);
        Pause(Timings.RetryPause);
      } else {
        // Not now: the server's byte budget is full; the same parts go again shortly.
        Pause(Timings.PartPollPause);
      }
    } catch (const TransferStopped&) {
      throw;
    } catch (const TransferStalled&) {
      throw;
    } catch (const std::exception& failure) {
      retries.Report(std::string("upload step failed: ") + failure.what());
    }
  }
}

void TTeileUpld::Execute() {
  try {
    Progress(0, 0);
    TDateiTransfer transfer(Context, Limits);
    if (Files) {
      transfer.PackFileList(*Files);
    } else {
      transfer.PackClipboardFiles();
    }
    transfer.Package.Rewind();
    // Each part is enciphered when it is sent: only the part in hand is held twice.
    const auto count = static_cast<std::int32_t>(transfer.PartCount());
    Progress(1, count);

    const std::string announcement =
        protocol::FormatFileAnnouncement({transfer.PackageSize, count, SenderMarker(SenderKind)});
    // The answer carries nothing, but an announcement lost on the way would only show as
    // a partner that never gets ready: a failed request is sent again.
    for (int i = 0; i < kAnnounceTries && Request(cmd::kAnnounceFile, {"0", announcement}) == "-1"; ++i) {
      Pause(Timings.RetryPause);
    }

    bool ready = false;
    for (int i = 0; i < Timings.ReadinessTries && !ready; ++i) {
      ready = IsYes(Request(cmd::kReceiverReady, {"0", ""}));
      if (!ready) Pause(Timings.ReadinessPause);
    }
    if (!ready) throw std::runtime_error(LookupText("Exc1008"));
    Progressed();

    if (const auto window = count > 0 ? QueryWindow() : std::nullopt) {
      SendWindowed(transfer, count, *window);
    } else {
      SendOneByOne(transfer, count);
    }

    Progress(3, 0);
    WaitForCompletion();
    Progress(-1, 0);
  } catch (const TransferStopped&) {
    return;  // the owner is going away: nothing to show, nobody to notify
  } catch (const std::exception& e) {
    if (!StopRequested()) {
      ShowTransferWarning(Context, LookupText("GlMessBox104"), LookupText("GlMessBox108") + "[" + e.what() + "]");
    }
  }
  if (!StopRequested() && Context && Context->UploadFinished) Context->UploadFinished();
}

}  // namespace qep
