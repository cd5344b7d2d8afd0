#include "channels/thread_komm_basis.h"

#include "support/errors.h"
#include "support/log.h"
#include "transport/relay_url.h"

namespace qep {

TThreadKommBasis::TThreadKommBasis(bool createSuspended) : WorkerThread(createSuspended) {}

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
  RequestUrl = RelayUrl(Host, HttpPort, SessionId, static_cast<unsigned char>(code));
  return RequestUrl;
}

FastClient& TThreadKommBasis::Fast() {
  if (!FastConnection) throw SystemError("fast channel not set up");
  if (!FastConnection->Connected()) {
    if (StopRequested()) throw SystemError("fast channel: the thread is stopping");
    FastConnection->Connect();
  }
  return *FastConnection;
}

void TThreadKommBasis::SendPayload(char httpCode, int fastCode, const MemoryStream& payload) {
  if (UseFastChannel) {
    FastClient& fast = Fast();
    fast.SendLine(BuildFastHeader(fastCode, SessionNumber));
    fast.WriteInt32BE(static_cast<std::int32_t>(payload.Size()));
    fast.WriteBytes(payload.Data(), payload.Size());
    return;
  }
  if (!Http) throw SystemError("request layer not set up");
  MemoryStream body(payload.Bytes());
  std::string answer;
  Http->Request(false, THTTPKomm::kPostStream, answer, &body, BuildUrl(httpCode));
}

void TThreadKommBasis::FetchPayload(char httpCode, int fastCode, MemoryStream& out) {
  out.Clear();
  if (UseFastChannel) {
    FastClient& fast = Fast();
    fast.SendLine(BuildFastHeader(fastCode, SessionNumber));
    const std::int32_t length = fast.ReadInt32BE();
    if (length < 0 || length > kMaxFastPayload) {
      fast.Close();
      throw FormatError("fast channel: announced length out of range");
    }
    out.SetSize(std::size_t(length));
    fast.ReadExact(out.Data(), std::size_t(length));
    out.Rewind();
    return;
  }
  if (!Http) throw SystemError("request layer not set up");
  std::string answer;
  Http->Request(false, THTTPKomm::kGetStream, answer, &out, BuildUrl(httpCode));
  out.Rewind();
}

}  // namespace qep
