// The main window's TCP client on the relay server's fast port. After the room request a
// console on the fast channel opens one connection there with a short time-out and keeps
// it open for the session without sending anything: a fast port that has become
// unreachable since the probe ends the start instead of leaving every channel to fail.
#pragma once

#include <memory>
#include <string>

namespace qep {

class TTcpClient {
 public:
  TTcpClient();
  ~TTcpClient();
  TTcpClient(const TTcpClient&) = delete;
  TTcpClient& operator=(const TTcpClient&) = delete;

  // Connects host:port within `timeoutMs`; false (and nothing open) otherwise. An open
  // connection is closed first.
  bool Connect(const std::string& host, int port, int timeoutMs);
  bool Connected() const;
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qep
