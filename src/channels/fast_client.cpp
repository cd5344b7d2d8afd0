#include "channels/fast_client.h"

#include "support/byte_order.h"
#include "support/errors.h"

namespace qep {

namespace {

// Every failure names the fast channel, so a log line says which connection it was.
template <typename Call>
auto OnFastChannel(Call&& call) {
  try {
    return call();
  } catch (const SystemError& failure) {
    throw SystemError(std::string("fast channel ") + failure.what());
  }
}

}  // namespace

FastClient::FastClient(std::string host, int port, int readTimeoutMs, int connectTimeoutMs)
    : host_(std::move(host)), port_(port), connection_({connectTimeoutMs, readTimeoutMs, readTimeoutMs}) {}

void FastClient::Connect() {
  // Connect() is the owner's fresh start: an abort of the last connection is forgotten.
  connection_.ClearAbort();
  OnFastChannel([&] { connection_.Connect(host_, port_); });
}

void FastClient::WriteBytes(const void* data, std::size_t size) {
  OnFastChannel([&] { connection_.WriteAll(data, size); });
}

void FastClient::SendLine(const std::string& line) {
  const std::string withEnd = line + "\r\n";
  WriteBytes(withEnd.data(), withEnd.size());
}

void FastClient::WriteInt32BE(std::int32_t value) {
  std::uint8_t bytes[4];
  be::Put32(bytes, static_cast<std::uint32_t>(value));
  WriteBytes(bytes, 4);
}

void FastClient::ReadExact(void* data, std::size_t size) {
  OnFastChannel([&] { connection_.ReadExact(data, size); });
}

std::int32_t FastClient::ReadInt32BE() {
  std::uint8_t b[4];
  ReadExact(b, 4);
  return be::GetSigned32(b);
}

}  // namespace qep
