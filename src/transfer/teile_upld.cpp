#include "transfer/teile_upld.h"

#include "config/language.h"
#include "crypto/crypt_rijndael.h"
#include "protocol/commands.h"
#include "protocol/file_transfer.h"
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
  for (;;) {
    const std::string answer = Request(cmd::kFilesConfirmed, {"0", ""});
    if (IsYes(answer)) {
      Progressed();
      return;
    }
    if (answer != protocol::kNothingYet) Progressed();
    if (std::chrono::steady_clock::now() - start > Timings.CompletionTimeout) throw TransferStalled();
    CheckStall();
    Pause(Timings.CompletionPollPause);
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
    transfer.SplitIntoParts();
    const auto count = static_cast<std::int32_t>(transfer.Parts.size());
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

    // A part that fails again and again is logged once a minute, not every try.
    RepeatedLog retries(LogLevel::Warning, logcat::kTransfer);
    for (std::int32_t i = 0; i < count;) {
      CheckStall();
      try {
        transfer.Parts[std::size_t(i)]->Rewind();
        const std::string answer =
            Request(cmd::kPostFilePart, {"0"}, THTTPKomm::kPostStream, transfer.Parts[std::size_t(i)].get());
        if (answer.empty()) {
          Progressed();
          Progress(2, i);
          ++i;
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
