// The client end of the relay server's fast TCP channel as a channel thread uses it: one
// connection to the fast port, kept open between turns and opened again after a loss.
// Every exchange starts with a header line (the channel's fast code followed by the
// session number, then CR LF); lengths, counts and commands are 32-bit big-endian. The
// connection is the transport's TcpConnection: a connection attempt waits at most the
// connect time-out, reads and writes at most the read time-out, and Abort() from another
// thread ends a wait at once. Any failure closes the connection and raises SystemError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/tcp_client.h"

namespace qep {

inline constexpr int kFastConnectTimeoutMs = 4000;

class FastClient {
 public:
  FastClient(std::string host, int port, int readTimeoutMs, int connectTimeoutMs = kFastConnectTimeoutMs);
  FastClient(const FastClient&) = delete;
  FastClient& operator=(const FastClient&) = delete;

  bool Connected() const { return connection_.Connected(); }
  void Connect();
  void Close() { connection_.Close(); }
  // Any thread: the wait in progress (connect, read or write) fails at once, and so does
  // every later one until the next Connect().
  void Abort() { connection_.Abort(); }
  void SendLine(const std::string& line);
  void WriteInt32BE(std::int32_t value);
  void WriteBytes(const void* data, std::size_t size);
  std::int32_t ReadInt32BE();
  void ReadExact(void* data, std::size_t size);

 private:
  std::string host_;
  int port_;
  TcpConnection connection_;
};

}  // namespace qep
