/*
 * Runs a transfer's Execute on its own jthread, with a request object created and destroyed on
 * that thread, and gives the subclasses the relay request, the yes check, the window query, a
 * stoppable pause and the stall watch. Start marks the thread running and resets the stall clock
 * before the thread exists; Stop asks for the stop and joins. Request and Pause raise
 * TransferStopped once a stop is asked, so Execute unwinds at its next request or wait.
 */
#include "transfer/transfer_thread.h"

#include "crypto/crypt_rijndael.h"
#include "protocol/file_transfer.h"
#include "protocol/file_window.h"
#include "protocol/relay_url.h"
#include "support/errors.h"
#include "support/log.h"

namespace qep {

void TransferThread::Start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
  }
  // Without this the default time point could already count as a stall at the first CheckStall.
  Progressed();
  thread_ = std::jthread([this](std::stop_token token) { Run(std::move(token)); });
}

void TransferThread::Stop() {
  // Never started or already joined: nothing to do, so repeated calls are harmless.
  if (!thread_.joinable()) return;
  thread_.request_stop();
  wake_.notify_all();
  thread_.join();
}

bool TransferThread::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void TransferThread::Run(std::stop_token token) {
  token_ = std::move(token);
  komm_ = std::make_unique<THTTPKomm>();
  komm_->SetProxyDefinition(Endpoint.ProxyDefinition);
  try {
    Execute();
  } catch (const std::exception& failure) {
    // Execute reports its own failures to the user; what still escapes it ends the
    // transfer, and nothing may escape the thread.
    LogError(logcat::kTransfer, std::string("transfer ended: ") + failure.what());
  } catch (...) {
    LogError(logcat::kTransfer, "transfer ended by an unknown failure");
  }
  // Released before running_ turns false, so a false Running() means the request object is gone.
  komm_.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
}

std::string TransferThread::Request(int code, std::initializer_list<std::string_view> segments, std::uint8_t mode,
                                    MemoryStream* stream) {
  CheckStop();
  std::string answer = "-1";
  komm_->Request(false, mode, answer, stream,
                 protocol::RelayUrl(Endpoint.Server, Endpoint.Port, Endpoint.SessionId, code, segments));
  return answer;
}

std::optional<protocol::FileWindowState> TransferThread::QueryWindow() {
  const std::string answer = Request(protocol::cmd::kFileWindow, {"0", ""});
  if (answer == protocol::kNothingYet || answer.empty()) return std::nullopt;
  try {
    return protocol::ParseFileWindow(DecryptFromHex(answer));
  } catch (const ConversionError&) {
    return std::nullopt;  // not hex text: a server that does not know the window
  }
}

bool TransferThread::IsYes(const std::string& answer) {
  if (answer == protocol::kNothingYet || answer.empty()) return false;
  try {
    return DecryptFromHex(answer) == protocol::kYes;
  } catch (const ConversionError&) {
    return false;  // not hex text: one more answer that is not "0"
  }
}

void TransferThread::Pause(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is never true: the wait lasts the whole pause unless a stop is asked, which ends
  // it early so CheckStop throws.
  wake_.wait_for(lock, token_, pause, [] { return false; });
  CheckStop();
}

void TransferThread::CheckStop() const {
  if (token_.stop_requested()) throw TransferStopped();
}

void TransferThread::CheckStall() const {
  // With StallTimeout 120000 ms, a call 121 s after the last Progressed raises.
  if (std::chrono::steady_clock::now() - lastProgress_ > Timings.StallTimeout) {
    throw TransferStalled();
  }
}

}  // namespace qep
