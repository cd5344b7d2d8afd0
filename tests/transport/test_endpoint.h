// Test helpers of the transport tests: a small real HTTP endpoint on loopback whose
// answers a test chooses per request (a status, a body, garbage, silence), child
// processes (tinyproxy, qepserver) started and stopped by the test, and a private
// settings folder.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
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

// A port nobody listens on (bound once and released).
unsigned short UnusedPort();

// A child process, stopped with SIGTERM (then SIGKILL) when the object goes.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool Running();

 private:
  int pid_ = -1;
};

// Runs a program to its end; its exit code.
int RunProgram(const std::vector<std::string>& argv);

// Waits until something accepts connections on the loopback port.
bool WaitForPort(unsigned short port, int timeoutMs);

// A temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// tinyproxy on a free loopback port that demands Basic authentication.
class BasicAuthProxy {
 public:
  BasicAuthProxy(std::string user, std::string password);
  unsigned short Port() const { return port_; }

 private:
  TempFolder folder_;
  unsigned short port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// The real relay server with a temporary database and the given operators
// ("name" or "name@code").
class RelayServer {
 public:
  explicit RelayServer(const std::vector<std::string>& operators);
  unsigned short Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }

 private:
  TempFolder folder_;
  unsigned short port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace qep::test
