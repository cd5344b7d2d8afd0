// The client end of the relay server's fast TCP channel as a channel thread uses it: one
// connection to the fast port, kept open between turns and opened again after a loss.
// Every exchange starts with a header line (the channel's fast code followed by the
// session number, then CR LF); lengths, counts and commands are 32-bit big-endian. Reads
// wait at most the read time-out; a connection attempt has no time-out of its own beyond
// the system's. Any failure closes the connection and raises SystemError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qep {

class FastClient {
 public:
  FastClient(std::string host, int port, int readTimeoutMs);
  ~FastClient();
  FastClient(const FastClient&) = delete;
  FastClient& operator=(const FastClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  void Connect();
  void Close();
  void SendLine(const std::string& line);
  void WriteInt32BE(std::int32_t value);
  void WriteBytes(const void* data, std::size_t size);
  std::int32_t ReadInt32BE();
  void ReadExact(void* data, std::size_t size);

 private:
  [[noreturn]] void Fail(const std::string& what);
  std::string host_;
  int port_;
  int readTimeoutMs_;
  int fd_ = -1;
};

}  // namespace qep
