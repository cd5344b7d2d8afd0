#include "channels/thread_komm_basis.h"

#include <chrono>

#include "support/errors.h"
#include "protocol/relay_url.h"

namespace qep {

TThreadKommBasis::TThreadKommBasis(bool createSuspended) : suspended_(createSuspended) {}

TThreadKommBasis::~TThreadKommBasis() { StopAndJoin(); }

void TThreadKommBasis::SetupFastChannel(const std::string& host, int port, int readTimeoutMs) {
  Host = host;
  FastPort = port;
  FastReadTimeout = readTimeoutMs;
  FastConnection = std::make_unique<FastClient>(host, port, readTimeoutMs);
}

void TThreadKommBasis::SetupHttp(const TProxyDef& proxy, const std::string& host, const std::string& port) {
  Http = std::make_unique<THTTPKomm>();
  Http->SetProxyDefinition(proxy);
  Host = host;
  HttpPort = port;
}

std::string TThreadKommBasis::StatusText() const {
  return std::string(ClassName()) + " " + std::string(UseFastChannel ? kStatusFastOn : kStatusHttpOnly);
}

void TThreadKommBasis::Resume() {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    suspended_ = false;
    pauseRequested_ = false;
    // The thread itself is made at the first resume, when the derived object is complete.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_all();
}

void TThreadKommBasis::Pause() {
  std::lock_guard lock(mutex_);
  suspended_ = true;
  pauseRequested_ = true;
}

bool TThreadKommBasis::Suspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

bool TThreadKommBasis::WaitUntilIdle(int timeoutMs) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return (suspended_ || stop_) && !inTurn_; });
}

void TThreadKommBasis::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

void TThreadKommBasis::StopAndJoin() {
  RequestStop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TThreadKommBasis::SleepMs(int ms) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_.load(); });
}

void TThreadKommBasis::Run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !suspended_; });
      if (stop_) break;
      inTurn_ = true;
    }
    ++turns_;
    try {
      if (SleepMs(pauseMs_.load())) Turn();
    } catch (...) {
      // A turn's failure is dropped; the next turn starts after the pause.
    }
    {
      std::lock_guard lock(mutex_);
      inTurn_ = false;
    }
    wake_.notify_all();
  }
  if (FastConnection) FastConnection->Close();
}

const std::string& TThreadKommBasis::BuildUrl(char code) {
  ChannelCode = code;
  RequestUrl = protocol::RelayUrl(Host, HttpPort, SessionId, static_cast<unsigned char>(code));
  return RequestUrl;
}

FastClient& TThreadKommBasis::Fast() {
  if (!FastConnection) throw SystemError("fast channel not set up");
  // The server takes a connection's records only for the side it was attached to, so a
  // connection of an earlier session is not carried over into this one.
  if (FastConnection->Connected() && AttachedNumber != SessionNumber) FastConnection->Close();
  if (!FastConnection->Connected()) {
    FastConnection->Connect();
    // Every connection first proves the identifier of the side its records are for.
    const std::string attach = protocol::BuildFastAttach(SessionNumber, SessionId);
    FastConnection->WriteBytes(attach.data(), attach.size());
    AttachedNumber = SessionNumber;
  }
  return *FastConnection;
}

void TThreadKommBasis::SendPayload(protocol::Channel channel, const MemoryStream& payload) {
  if (UseFastChannel) {
    // Header, length and payload in one write: a record never waits for its own tail.
    const std::string record = protocol::BuildFastPost(channel, SessionNumber, payload.View());
    Fast().WriteBytes(record.data(), record.size());
    return;
  }
  if (!Http) throw SystemError("request layer not set up");
  MemoryStream body(payload.Bytes());
  std::string answer;
  Http->Request(false, THTTPKomm::kPostStream, answer, &body,
                BuildUrl(static_cast<char>(protocol::CodesOf(channel).httpPost)));
}

protocol::FastAnswer TThreadKommBasis::FetchFast(protocol::Channel channel) {
  FastClient& fast = Fast();
  const std::string request = protocol::BuildFastFetch(channel, SessionNumber);
  fast.WriteBytes(request.data(), request.size());
  try {
    return protocol::ReadFastAnswer(
        channel, [&fast](void* data, std::size_t size) { fast.ReadExact(data, size); }, static_cast<std::size_t>(kMaxFastPayload));
  } catch (const FormatError&) {
    fast.Close();  // the stream is out of step from here on
    throw;
  }
}

void TThreadKommBasis::FetchPayload(protocol::Channel channel, MemoryStream& out) {
  out.Clear();
  if (UseFastChannel) {
    out.Assign(FetchFast(channel).payload);
    out.Rewind();
    return;
  }
  if (!Http) throw SystemError("request layer not set up");
  std::string answer;
  Http->Request(false, THTTPKomm::kGetStream, answer, &out,
                BuildUrl(static_cast<char>(protocol::CodesOf(channel).httpFetch)));
  out.Rewind();
}

}  // namespace qep
