// The real qepserver as a child process on a free loopback port, with a temporary
// database holding one operator ("Anna", code "A1"), and the two sides of a room joined
// through it: the console's and the partner's session identifiers.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace qep::test {

class RelayProcess {
 public:
  explicit RelayProcess(const std::filesystem::path& folder);
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  std::string Port() const { return std::to_string(port_); }

  // One GET or POST on the server; the raw answer body, "-1" when the request failed.
  std::string Get(const std::string& target) const;

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

struct JoinedRoom {
  std::string console;  // session identifier of the console side
  std::string partner;  // session identifier of the partner side
};

// A room requested by operator A1 (the console views) and joined by a partner.
JoinedRoom OpenJoinedRoom(const RelayProcess& relay);

}  // namespace qep::test
