#include "channels/thread_komm_basis.h"

#include <algorithm>

#include "protocol/relay_url.h"
#include "support/errors.h"
#include "support/log.h"

namespace qep {

TThreadKommBasis::TThreadKommBasis(bool createSuspended) : WorkerThread(createSuspended) {}

TThreadKommBasis::~TThreadKommBasis() { StopAndJoin(); }

void TThreadKommBasis::Setup(const SessionEndpoint& endpoint, bool fastChannel, int fastReadTimeoutMs) {
  endpoint_ = endpoint;
  UseFastChannel = fastChannel;
  if (fastChannel) {
    FastConnection = std::make_unique<FastClient>(endpoint.Server, endpoint.FastPortNumber(), fastReadTimeoutMs);
  } else {
    Http = std::make_unique<THTTPKomm>();
    Http->SetProxyDefinition(endpoint.ProxyDefinition);
  }
}

std::string TThreadKommBasis::StatusText() const {
  return std::string(ClassName()) + " " + std::string(UseFastChannel ? kStatusFastOn : kStatusHttpOnly);
}

void TThreadKommBasis::ThreadFinished() {
  if (FastConnection) FastConnection->Close();
}

void TThreadKommBasis::OnStopRequested() {
  // A turn that waits for the fast port (up to the read time-out) ends at once, so the
  // owner's join does not wait for it.
  if (FastConnection) FastConnection->Abort();
}

std::string_view TThreadKommBasis::LogCategory() const { return logcat::kLive; }

const std::string& TThreadKommBasis::BuildUrl(char code) {
  ChannelCode = code;
  RequestUrl =
      protocol::RelayUrl(endpoint_.Server, endpoint_.Port, endpoint_.SessionId, static_cast<unsigned char>(code));
  return RequestUrl;
}

FastClient& TThreadKommBasis::Fast() {
  if (!FastConnection) throw SystemError("fast channel not set up");
  // The server takes a connection's records only for the side it was attached to, so a
  // connection of an earlier session is not carried over into this one.
  if (FastConnection->Connected() && AttachedNumber != endpoint_.SessionNumber) FastConnection->Close();
  if (!FastConnection->Connected()) {
    if (StopRequested()) throw SystemError("fast channel: the thread is stopping");
    FastConnection->Connect();
    // Every connection first proves the identifier of the side its records are for.
    const std::string attach = protocol::BuildFastAttach(endpoint_.SessionNumber, endpoint_.SessionId);
    FastConnection->WriteBytes(attach.data(), attach.size());
    AttachedNumber = endpoint_.SessionNumber;
  }
  return *FastConnection;
}

bool TThreadKommBasis::SendPayload(protocol::Channel channel, const MemoryStream& payload) {
  if (UseFastChannel) {
    // Header, length and payload in one write: a record never waits for its own tail.
    const std::string record = protocol::BuildFastPost(channel, endpoint_.SessionNumber, payload.View());
    Fast().WriteBytes(record.data(), record.size());
    return true;
  }
  if (!Http) throw SystemError("request layer not set up");
  MemoryStream body(payload.Bytes());
  std::string answer;
  Http->Request(false, THTTPKomm::kPostStream, answer, &body,
                BuildUrl(static_cast<char>(protocol::CodesOf(channel).httpPost)));
  return Http->LastError().empty();
}

void TThreadKommBasis::PaceFetch(bool gotSomething) {
  const auto took = std::chrono::steady_clock::now() - fetchStarted_;
  if (gotSomething || took >= std::chrono::milliseconds(kHeldAnswerMs)) {
    quickEmpty_ = 0;
    return;
  }
  const int shift = std::min(quickEmpty_.load(), 8);
  ++quickEmpty_;
  SleepMs(std::min(kFirstEmptyPauseMs << shift, kMaxEmptyPauseMs));
}

protocol::FastAnswer TThreadKommBasis::FetchFast(protocol::Channel channel) {
  fetchStarted_ = std::chrono::steady_clock::now();
  FastClient& fast = Fast();
  const std::string request = protocol::BuildFastFetch(channel, endpoint_.SessionNumber);
  fast.WriteBytes(request.data(), request.size());
  try {
    return protocol::ReadFastAnswer(
        channel, [&fast](void* data, std::size_t size) { fast.ReadExact(data, size); },
        static_cast<std::size_t>(kMaxFastPayload));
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
  fetchStarted_ = std::chrono::steady_clock::now();
  std::string answer;
  Http->Request(false, THTTPKomm::kGetStream, answer, &out,
                BuildUrl(static_cast<char>(protocol::CodesOf(channel).httpFetch)));
  out.Rewind();
}

}  // namespace qep
