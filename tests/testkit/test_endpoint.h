// A small real HTTP endpoint on loopback whose answers a test chooses per request (a
// status, a body, garbage, silence, a redirect): a relay server that misbehaves in
// exactly the way a test needs. It records every request it was sent.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qep::test {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string Header(std::string_view name) const;  // case-insensitive; empty when missing
};

struct EndpointReply {
  int status = 200;
  std::string body;
  bool hang = false;        // read the request, never answer (until the client gives up)
  bool rawGarbage = false;  // answer bytes that are not HTTP
  bool closeSilently = false;
  std::string location;           // a Location header (redirect tests)
  std::size_t claimedLength = 0;  // a Content-Length other than the body's (0: the body's)
};

inline EndpointReply Reply(int status, std::string body) {
  EndpointReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}
inline EndpointReply Hang() {
  EndpointReply reply;
  reply.hang = true;
  return reply;
}
inline EndpointReply Garbage() {
  EndpointReply reply;
  reply.rawGarbage = true;
  return reply;
}
inline EndpointReply ClosedWithoutAnswer() {
  EndpointReply reply;
  reply.closeSilently = true;
  return reply;
}
inline EndpointReply Redirect(std::string location) {
  EndpointReply reply;
  reply.status = 302;
  reply.location = std::move(location);
  return reply;
}

// Serves one connection at a time on 127.0.0.1 with a free port.
class TestEndpoint {
 public:
  using Handler = std::function<EndpointReply(const RecordedRequest&)>;
  explicit TestEndpoint(Handler handler);
  ~TestEndpoint();
  TestEndpoint(const TestEndpoint&) = delete;
  TestEndpoint& operator=(const TestEndpoint&) = delete;

  unsigned short Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  std::string BaseUrl() const { return "http://127.0.0.1:" + PortText(); }
  std::vector<RecordedRequest> Requests() const;
  int Connections() const { return connections_.load(); }
  void SetHandler(Handler handler);

 private:
  void Run();
  void Serve(int fd);

  int listenFd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace qep::test
