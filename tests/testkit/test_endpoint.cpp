/*
 * Runs a one-thread HTTP/1.1 server on a kernel-chosen loopback port. Run accepts connections one
 * at a time, and Serve reads one request, parses its line, headers and Content-Length body, and
 * records it under the mutex. Serve then takes a copy of the current handler and sends the reply
 * it chooses: a normal response, garbage, silence or a hang. After a normal reply the connection
 * is held open for up to three seconds so that the client closes first. Requests() and SetHandler
 * share the same mutex with the serving thread.
 */
#include "test_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace qep::test {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Repeats send until every byte is out, because one send may write only part of the data; on an
// error or a peer that closed it stops without reporting. MSG_NOSIGNAL keeps a closed peer from
// raising SIGPIPE.
void SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// Returns the value of the first header whose name matches in any letter case.
std::string RecordedRequest::Header(std::string_view name) const {
  const std::string wanted = Lower(name);
  for (const auto& [key, value] : headers) {
    if (Lower(key) == wanted) return value;
  }
  return {};
}

// The address keeps sin_port 0, so bind gets a free port from the kernel and getsockname reads it
// back into port_. The thread starts last, after listenFd_ and port_ are set.
TestEndpoint::TestEndpoint(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0) {
    throw std::runtime_error("test endpoint cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Run(); });
}

// Serve's polls end within about 50 ms of stop_, but the keep-alive wait does not look at stop_,
// so join can take up to three seconds while a connection is held.
TestEndpoint::~TestEndpoint() {
  stop_ = true;
  thread_.join();
  ::close(listenFd_);
}

std::vector<RecordedRequest> TestEndpoint::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestEndpoint::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void TestEndpoint::Run() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms timeout lets the loop see stop_ without any connection arriving.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    Serve(fd);
    ::close(fd);
  }
}

void TestEndpoint::Serve(int fd) {
  std::string data;
  char buffer[65536];
  // Returns true after each chunk it receives, and false on a poll or recv error, on peer close,
  // or once stop_ is set.
  auto readMore = [&]() -> bool {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, 50);
      if (r < 0) return false;
      if (r == 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  };
  std::size_t headerEnd;
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    // Gives up on a connection whose header block has not ended within 1 MiB (1u << 20 bytes) or
    // whose client stopped sending.
    if (data.size() > (1u << 20) || !readMore()) return;
  }
  RecordedRequest request;
  std::size_t lineEnd = data.find("\r\n");
  {
    const std::string line = data.substr(0, lineEnd);
    // For the line "GET /x HTTP/1.1", a is 3 and b is 6, so method is "GET", target is substr(4,
    // 2) = "/x" and version is "HTTP/1.1".
    const std::size_t a = line.find(' ');
    const std::size_t b = line.rfind(' ');
    request.method = line.substr(0, a);
    request.target = line.substr(a + 1, b - a - 1);
    request.version = line.substr(b + 1);
  }
  std::size_t pos = lineEnd + 2;
  while (pos < headerEnd) {
    const std::size_t end = data.find("\r\n", pos);
    const std::string line = data.substr(pos, end - pos);
    // Lines without a colon are skipped; spaces are stripped only at the start of the value, so
    // trailing spaces stay.
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = end + 2;
  }
  // With no Content-Length header, Header returns an empty string and atoll gives 0, so no body is
  // read.
  const std::size_t contentLength = static_cast<std::size_t>(std::atoll(request.Header("Content-Length").c_str()));
  while (data.size() < headerEnd + 4 + contentLength) {
    if (!readMore()) break;
  }
  // When the client closed before the full body arrived, substr stops at the end of the data, so
  // the recorded body is shorter.
  request.body = data.substr(headerEnd + 4, contentLength);

  // The handler is copied under the lock and called outside it, so a handler may itself call
  // Requests() or SetHandler without blocking on the non-recursive mutex.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    handler = handler_;
  }
  // With no handler set, the reply is the default: 200 with an empty body.
  const EndpointReply reply = handler ? handler(request) : EndpointReply{};
  if (reply.hang) {
    // Reads and discards whatever comes until the client closes or the endpoint stops, and never
    // answers.
    while (readMore()) {
    }
    return;
  }
  if (reply.closeSilently) return;
  if (reply.rawGarbage) {
    SendAll(fd, "\x01\x02garbage that is no HTTP at all\r\n\r\n");
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  head +=
      "Content-Length: " + std::to_string(reply.claimedLength ? reply.claimedLength : reply.body.size()) + "\r\n";
  if (!reply.location.empty()) head += "Location: " + reply.location + "\r\n";
  head += "Connection: keep-alive\r\n\r\n";
  SendAll(fd, head);
  SendAll(fd, reply.body);
  // Keep-alive on our side: the client must be the one that closes (a client that does
  // not is left after a few seconds, so one cannot stall the endpoint).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    // Anything the client sends here is discarded: a second request on the same connection is
    // neither recorded nor answered.
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

}  // namespace qep::test
