// The console's one TCP connector: every outgoing TCP connection (the channel threads'
// fast-channel connections, the session's kept connection to the fast port, the search
// for the fast port) is a TcpConnection. A connection attempt waits at most its connect
// time-out, every read and write at most its own time-out, and Abort() from any other
// thread ends whatever wait is running at once. Failures raise SystemError with the
// system's reason and leave the connection closed.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace qep {

struct TcpTimeouts {
  int ConnectMs = 5000;
  int ReadMs = 4000;
  int WriteMs = 4000;
};

class TcpConnection {
 public:
  explicit TcpConnection(TcpTimeouts timeouts = {});
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  void SetTimeouts(const TcpTimeouts& timeouts) { timeouts_ = timeouts; }
  const TcpTimeouts& Timeouts() const { return timeouts_; }

  // Connects to host:port (each resolved address in turn, all within the connect
  // time-out). `keepGoing`, when given, is asked about every 20 ms while the attempt
  // waits; false ends it. An open connection is closed first.
  void Connect(const std::string& host, int port, const std::function<bool()>& keepGoing = {});
  bool Connected() const { return fd_ >= 0; }
  void Close();

  void WriteAll(const void* data, std::size_t size);
  void ReadExact(void* data, std::size_t size);

  // Any thread: the running or next wait fails with "aborted" until ClearAbort().
  void Abort();
  void ClearAbort();
  bool Aborted() const { return aborted_.load(); }

 private:
  // Waits until the socket is ready for `events` within `timeoutMs`; raises on a
  // time-out, an abort or a failure, naming `what`.
  void WaitReady(short events, int timeoutMs, const char* what, const std::function<bool()>& keepGoing = {});
  [[noreturn]] void Fail(const std::string& what, int error);

  TcpTimeouts timeouts_;
  int fd_ = -1;
  int wakeFd_ = -1;  // an eventfd that Abort() signals; every wait watches it
  std::atomic<bool> aborted_{false};
};

// The session's kept connection to the relay server's fast port: after the room request a
// console on the fast channel opens one connection there with a short time-out and keeps
// it open for the session without sending anything, so a fast port that has become
// unreachable since the search ends the start instead of leaving every channel to fail.
class TTcpClient {
 public:
  // Connects host:port within `timeoutMs`; false (and nothing open) otherwise. An open
  // connection is closed first.
  bool Connect(const std::string& host, int port, int timeoutMs);
  bool Connected() const { return connection_.Connected(); }
  void Close() { connection_.Close(); }
  // Any thread: an attempt that is waiting gives up at once.
  void Abort() { connection_.Abort(); }

 private:
  TcpConnection connection_;
};

}  // namespace qep
