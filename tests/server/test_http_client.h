// A small synchronous HTTP/1.1 client on plain sockets for the relay server's tests, plus
// the helpers the tests share: little-endian integers and the deciphering of text answers;
// the test kit gives temporary folders and waiting. The client sends exactly the bytes it is given (raw mode)
// or a well-formed request, and reads one answer by its Content-Length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "temp_folder.h"
#include "wait.h"

namespace qep::relay::test {

struct HttpAnswer {
  int status = 0;  // 0: no answer (connection closed or failed)
  std::string headers;
  std::string body;
};

class HttpConnection {
 public:
  explicit HttpConnection(unsigned short port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool SendRaw(std::string_view bytes);
  // One request on this connection (keep-alive).
  HttpAnswer Request(std::string_view method, std::string_view target, std::string_view body = {},
                     bool keepAlive = true);
  // Reads one answer; status 0 when the peer closed or `timeoutMs` passed first.
  HttpAnswer ReadAnswer(int timeoutMs = 5000);
  // True when the peer has closed the connection (waits up to `timeoutMs`).
  bool PeerClosed(int timeoutMs);

 private:
  int fd_ = -1;
  std::string pending_;
};

// One request on a fresh connection that is closed afterwards, as the console does it.
HttpAnswer Get(unsigned short port, std::string_view target);
HttpAnswer Post(unsigned short port, std::string_view target, std::string_view body);

std::string Le32(std::int32_t value);
std::int32_t ReadLe32(std::string_view bytes);

// The value of one series in a Prometheus text ("name{labels} value"); -1 when it is not there.
double MetricSample(const std::string& text, const std::string& series);

// The kit's temporary folder and waiting, under the names these tests use.
using qep::test::TempFolder;
using qep::test::WaitUntil;

}  // namespace qep::relay::test
