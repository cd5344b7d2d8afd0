// The remote-access hosts a relay server knows, in its database: each is named by its
// network segment and host name (UTF-8 here, code page 1252 on the wire) and has a
// password that an administrator sets. The password is kept only as a salted slow hash
// (PBKDF2-HMAC-SHA256, "pbkdf2-sha256$ITERATIONS$SALT$HASH"), never in clear, and is checked
// in constant time. The same password proves a console's login (code 53) and the host
// agent's registration (code 71).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "relay/database.h"

namespace qep::relay {

// A segment, host name or password that cannot be stored, or a host that exists already.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HostRecord {
  std::string segment;
  std::string name;
  bool operator==(const HostRecord&) const = default;
};

class HostStore {
 public:
  static constexpr int kDefaultIterations = 100000;
  explicit HostStore(Database& db, int iterations = kDefaultIterations)
      : db_(&db), iterations_(iterations) {}

  void Add(std::string_view segment, std::string_view name, std::string_view password);
  // A new password for a host that exists; false when it does not.
  bool SetPassword(std::string_view segment, std::string_view name, std::string_view password);
  bool Remove(std::string_view segment, std::string_view name);
  // Sorted by segment, then name.
  std::vector<HostRecord> List();
  bool Exists(std::string_view segment, std::string_view name);
  // False for an unknown host as well (after the same work, so that the time taken does
  // not tell which hosts exist).
  bool CheckPassword(std::string_view segment, std::string_view name, std::string_view password);

 private:
  Database* db_;
  int iterations_;
};

// Reads a password file: its first line, without the line end; raises HostError when the
// file cannot be read or the line is empty.
std::string ReadPasswordFile(const std::string& path);

}  // namespace qep::relay
