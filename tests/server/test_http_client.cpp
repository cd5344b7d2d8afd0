#include "test_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "relay/logger.h"

namespace qep::relay::test {

// On a failed socket or connect, fd_ stays -1, which Connected reports; sends on it then fail, so
// requests end with status 0.
HttpConnection::HttpConnection(unsigned short port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // TCP_NODELAY sends small requests at once instead of holding them back; a failure to set it is
  // ignored.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops until every byte is sent, because send may take only part; EINTR retries, and MSG_NOSIGNAL
// turns a write to a closed peer into an error rather than SIGPIPE.
bool HttpConnection::SendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

HttpAnswer HttpConnection::Request(std::string_view method, std::string_view target, std::string_view body,
                                   bool keepAlive) {
  std::string request;
  request.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  request.append("Host: 127.0.0.1\r\nUser-Agent: Mozilla/3.0 (compatible; QEPWORKS)\r\n");
  if (!keepAlive) request.append("Connection: close\r\n");
  if (method == "POST") request.append("Content-Length: " + std::to_string(body.size()) + "\r\n");
  request.append("\r\n").append(body);
  // A failed send returns a default answer, status 0.
  if (!SendRaw(request)) return {};
  return ReadAnswer();
}

// Example: with headers ending at offset 100 and "Content-Length: 5", the answer needs 100 + 4 + 5
// = 109 bytes; those are erased from pending_ and any rest stays for the next answer. The status
// is read after the 9 characters of "HTTP/1.1 ", and a missing length means an empty body.
HttpAnswer HttpConnection::ReadAnswer(int timeoutMs) {
  HttpAnswer answer;
  // Each read waits up to timeoutMs on its own, so a slow answer arriving in pieces may take
  // longer overall; timeout, error and close all return false.
  auto fill = [&]() -> bool {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t headerEnd;
  while ((headerEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return {};
  }
  answer.headers = pending_.substr(0, headerEnd);
  if (answer.headers.size() < 12) return {};
  answer.status = std::atoi(answer.headers.c_str() + 9);
  std::size_t length = 0;
  const auto pos = answer.headers.find("Content-Length: ");
  if (pos != std::string::npos) length = std::strtoul(answer.headers.c_str() + pos + 16, nullptr, 10);
  while (pending_.size() < headerEnd + 4 + length) {
    if (!fill()) return {};
  }
  answer.body = pending_.substr(headerEnd + 4, length);
  pending_.erase(0, headerEnd + 4 + length);
  return answer;
}

// Reads and discards incoming data until recv reports close or error (true) or nothing arrives
// within timeoutMs (false).
bool HttpConnection::PeerClosed(int timeoutMs) {
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
}

HttpAnswer Get(unsigned short port, std::string_view target) {
  HttpConnection c(port);
  return c.Request("GET", target, {}, false);
}

HttpAnswer Post(unsigned short port, std::string_view target, std::string_view body) {
  HttpConnection c(port);
  return c.Request("POST", target, body, false);
}

// Example: Le32(1) gives bytes 01 00 00 00, and Le32(-1) gives ff ff ff ff through the unsigned
// cast.
std::string Le32(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

// Only the first four bytes are read, lowest byte first; shorter input throws.
std::int32_t ReadLe32(std::string_view bytes) {
  if (bytes.size() < 4) throw std::runtime_error("fewer than 4 bytes");
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<std::int32_t>(v);
}

// A line matches only if it starts with the exact series text, labels included, followed by a
// space; the rest of the line is parsed as the value.
double MetricSample(const std::string& text, const std::string& series) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(series + " ", 0) == 0) return std::stod(line.substr(series.size() + 1));
  }
  return -1;
}

}  // namespace qep::relay::test

namespace qep::relay::test {
namespace {
// The tests provoke refusals on purpose; only errors are worth a line in their output.
const bool kQuietLog = (SetLogLevel(LogLevel::Error), true);
}  // namespace
}  // namespace qep::relay::test
