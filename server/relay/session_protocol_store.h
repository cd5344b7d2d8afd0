// The session protocols that consoles write (code 17) and read back (code 18): one text per
// session identifier, the partner's name and the operator's notes, kept in the server's
// database beyond the session so that they can be looked up later. A text is UTF-8 and at
// most protocol::kMaxSessionProtocolText bytes in code page 1252; saving again replaces it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "relay/database.h"

namespace qep::relay {

class SessionProtocolStore {
 public:
  explicit SessionProtocolStore(Database& db) : db_(&db) {}
  void Save(std::string_view sessionId, std::string_view text);
  std::optional<std::string> Load(std::string_view sessionId);

 private:
  Database* db_;
};

}  // namespace qep::relay
