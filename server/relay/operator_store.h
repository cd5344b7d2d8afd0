// The operators a relay server serves: the people allowed to open session rooms. Each has
// a display name, optionally a code (when codes exist, consoles send the code in their
// room request) and optionally a PIN. The PIN is kept twice: as a salted SHA-256 digest for
// the server's own checks, and enciphered with the relay's shared passphrase, because the
// consoles' PIN dialogs ask the server for the PIN itself (code 15) and compare it there
// (docs/security.md says what that means). Names and
// codes are UTF-8 here and must be writable in code page 1252, the form they travel in;
// neither may hold a line break or "@", which separate them in the operator list.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "relay/database.h"

namespace qep::relay {

// A name, code or PIN that cannot be stored (empty, too long, forbidden characters) or
// that clashes with an existing operator.
class OperatorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What code 15 answers about an operator's PIN.
struct PinState {
  bool hasPin = false;
  // Set when the PIN was stored before its enciphered form was kept: it exists, but the
  // server cannot tell it, so no console can prove it until the administrator sets it anew.
  bool unreadable = false;
  std::string pin;  // UTF-8
};

struct OperatorRecord {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> code;
  bool hasPin = false;
};

class OperatorStore {
 public:
  explicit OperatorStore(Database& db) : db_(&db) {}

  OperatorRecord Add(std::string_view name, std::optional<std::string_view> code,
                     std::optional<std::string_view> pin);
  // False when no operator has that name.
  bool Remove(std::string_view name);
  bool SetPin(std::string_view name, std::optional<std::string_view> pin);
  std::vector<OperatorRecord> List();

  // The operator a console names in its room request: by code, by display name, or by the
  // "name@code" line of the operator list.
  std::optional<OperatorRecord> Find(std::string_view text);
  bool CheckPin(std::string_view name, std::string_view pin);
  PinState ReadPin(std::string_view name);

  // The operator list as consoles load it: one display name per line, each line followed
  // by CR LF; no codes.
  std::string ListText();

 private:
  std::optional<OperatorRecord> FindBy(const char* sql, std::string_view a,
                                       std::string_view b = {});
  Database* db_;
};

}  // namespace qep::relay
