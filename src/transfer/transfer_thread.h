// The common ground of the two transfer threads TTeileUpld and TTeileDwld: where the relay
// server is, the session, the proxy definition, one request object for the thread's life,
// the worker thread itself and the waits between polls.
//
// A thread does one transfer and ends; its owner keeps the object and destroys it after
// the completion notification (or at shutdown). Destroying a running thread asks it to
// stop and joins it: every wait ends at once, no message box is shown and no completion
// is reported any more, because the window that would show it is going away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/file_window.h"
#include "support/memory_stream.h"
#include "transfer/transfer_context.h"
#include "transport/http_komm.h"
#include "transport/proxy_definition.h"

namespace qep {

// The owner asked the thread to stop (session end, window closing).
class TransferStopped : public std::runtime_error {
 public:
  TransferStopped() : std::runtime_error("the transfer was stopped") {}
};

// Text of the error that ends a transfer whose relay server stopped moving it on.
inline constexpr std::string_view kTransferStalledText =
    "Der Partner oder der QEPServer antwortet nicht mehr; die Übertragung wurde abgebrochen.";

// The relay server has not moved the transfer on within the stall timeout.
class TransferStalled : public std::runtime_error {
 public:
  TransferStalled() : std::runtime_error(std::string(kTransferStalledText)) {}
};

class TransferThread {
 public:
  TransferThread() = default;
  virtual ~TransferThread() = default;
  TransferThread(const TransferThread&) = delete;
  TransferThread& operator=(const TransferThread&) = delete;

  // The relay server, the proxy the requests go through and this side's session.
  SessionEndpoint Endpoint;
  const TransferContext* Context = nullptr;
  TransferTimings Timings;
  TransferLimits Limits;

  // Starts the transfer on its own thread.
  void Start();
  // Asks the thread to stop and waits for it; safe to call more than once.
  void Stop();
  // True from Start until the work has ended.
  bool Running() const;

 protected:
  virtual void Execute() = 0;

  // One request of the relay protocol on the thread's request object: the URL is the
  // session's, with the code and the segments (the request layer adds the suffix). The
  // answer is set to "-1" first, so a failed request leaves "-1".
  std::string Request(int code, std::initializer_list<std::string_view> segments,
                      std::uint8_t mode = THTTPKomm::kGetText, MemoryStream* stream = nullptr);
  // True when a deciphered answer is the protocol's "0" (yes); a failed request ("-1"),
  // an empty answer or one that is not hex text is no yes.
  static bool IsYes(const std::string& answer);
  // Asks the relay server for the window of several parts in flight (90); nothing when it
  // does not know it (an older server) or the request failed: the plain form is used.
  std::optional<protocol::FileWindowState> QueryWindow();
  // Pauses; raises TransferStopped when the owner asks the thread to stop.
  void Pause(std::chrono::milliseconds pause);
  void CheckStop() const;
  bool StopRequested() const { return token_.stop_requested(); }

  // The stall watch: Progressed() whenever the relay server moves the transfer on;
  // CheckStall() raises TransferStalled once nothing moved for Timings.StallTimeout.
  void Progressed() { lastProgress_ = std::chrono::steady_clock::now(); }
  void CheckStall() const;

 private:
  void Run(std::stop_token token);

  std::unique_ptr<THTTPKomm> komm_;
  std::stop_token token_;
  std::jthread thread_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  bool running_ = false;
  std::chrono::steady_clock::time_point lastProgress_{};
};

}  // namespace qep
