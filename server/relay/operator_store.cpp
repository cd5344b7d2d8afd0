/*
 * Keeps the relay's operators in the database's operators table and checks what may be stored
 * there. Each public method holds the database's mutex for its whole run, so the clash check in
 * Add and its insert cannot interleave with another writer; FindBy expects its caller to hold that
 * mutex already. BindPin writes a PIN twice: as a salted SHA-256 digest that CheckPin compares,
 * and as an enciphered copy that ReadPin turns back into text. List, Find and ListText read only
 * the id, the name, the code and whether a digest exists.
 */
#include "relay/operator_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <mutex>

#include "crypto/crypt_rijndael.h"
#include "support/codepage.h"
#include "support/utilities.h"

namespace qep::relay {

namespace {

constexpr std::size_t kMaxNameBytes = 100;
constexpr std::size_t kMaxCodeBytes = 50;
constexpr std::size_t kMaxPinBytes = 64;

// Rejects empty text, text over the byte limit, bytes below 0x20, DEL and "@". It then sends the
// text through code page 1252 and back; a character that code page cannot carry comes back
// changed, so the comparison fails. Bytes of 0x80 and above pass the loop and are judged only by
// that round trip.
void CheckText(std::string_view what, std::string_view text, std::size_t limit) {
  if (text.empty()) throw OperatorError(std::string(what) + " must not be empty");
  if (text.size() > limit) {
    throw OperatorError(std::string(what) + " is longer than " + std::to_string(limit) + " bytes");
  }
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || c == '@') {
      throw OperatorError(std::string(what) + " must not hold control characters or \"@\"");
    }
  }
  if (qep::Cp1252ToUtf8(qep::Utf8ToCp1252(text)) != text) {
    throw OperatorError(std::string(what) + " holds characters that code page 1252 cannot carry");
  }
}

// Returns the SHA-256 of the salt text followed by the PIN, as hex. The context is freed before ok
// is judged, so a step that fails still releases it.
std::string Digest(std::string_view salt, std::string_view pin) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, salt.data(), salt.size()) == 1 &&
                  EVP_DigestUpdate(ctx, pin.data(), pin.size()) == 1 &&
                  EVP_DigestFinal_ex(ctx, out, &n) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw DatabaseError("SHA-256 failed");
  return qep::ToHex(std::string_view(reinterpret_cast<const char*>(out), n));
}

// Builds the stored form "sha256$<salt>$<digest>". The 16 random bytes become a 32-character hex
// salt, and Digest hashes that hex text, not the raw bytes.
std::string HashPin(std::string_view pin) {
  unsigned char salt[16];
  if (RAND_bytes(salt, sizeof salt) != 1) throw DatabaseError("the random number generator failed");
  const std::string saltHex =
      qep::ToHex(std::string_view(reinterpret_cast<const char*>(salt), sizeof salt));
  return "sha256$" + saltHex + "$" + Digest(saltHex, pin);
}

// Splits the stored form at its first two "$": for "sha256$ab$cd" the scheme is "sha256", the salt
// is "ab" and the expected digest is "cd". A missing separator or another scheme gives false. The
// size check keeps CRYPTO_memcmp within both strings, and that call takes the same time wherever
// the digests differ.
bool PinMatches(std::string_view stored, std::string_view pin) {
  const auto first = stored.find('$');
  const auto second = stored.find('$', first == std::string_view::npos ? 0 : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  if (stored.substr(0, first) != "sha256") return false;
  const std::string expected(stored.substr(second + 1));
  const std::string actual = Digest(stored.substr(first + 1, second - first - 1), pin);
  return expected.size() == actual.size() &&
         CRYPTO_memcmp(expected.data(), actual.data(), actual.size()) == 0;
}

// Produces the copy that ReadPin turns back into text. The PIN is enciphered in its code page 1252
// form.
std::string CipherPin(std::string_view pin) { return qep::EncryptToHex(qep::Utf8ToCp1252(pin)); }

// Binds the digest at hashIndex and the cipher at hashIndex + 1, so the SQL must number pin_hash
// and pin_cipher as adjacent parameters. Without a PIN both become null, which ReadRecord and
// ReadPin read as no PIN.
void BindPin(Statement& statement, int hashIndex, std::optional<std::string_view> pin) {
  if (pin) {
    statement.Bind(hashIndex, HashPin(*pin));
    statement.Bind(hashIndex + 1, CipherPin(*pin));
  } else {
    statement.BindNull(hashIndex);
    statement.BindNull(hashIndex + 1);
  }
}

// Expects the columns id, name, code, pin_hash in that order, as List and Find select them. A null
// code stays absent, and hasPin only says whether a digest exists.
OperatorRecord ReadRecord(Statement& row) {
  OperatorRecord record;
  record.id = row.ColumnInt64(0);
  record.name = row.ColumnText(1);
  if (!row.ColumnIsNull(2)) record.code = row.ColumnText(2);
  record.hasPin = !row.ColumnIsNull(3);
  return record;
}

}  // namespace

OperatorRecord OperatorStore::Add(std::string_view name, std::optional<std::string_view> code,
                                  std::optional<std::string_view> pin) {
  CheckText("operator name", name, kMaxNameBytes);
  if (code) CheckText("operator code", *code, kMaxCodeBytes);
  if (pin) CheckText("PIN", *pin, kMaxPinBytes);
  // The lock covers both the clash query and the insert, so two concurrent Adds with the same name
  // cannot both pass the check.
  std::lock_guard<std::mutex> lock(db_->Mutex());
  {
    // A code must not equal another operator's name either, or room requests would be
    // ambiguous.
    Statement clash(
        *db_, "SELECT 1 FROM operators WHERE name = ?1 OR code = ?1 OR name = ?2 OR code = ?2");
    // ?1 is compared with both name and code. Without a code, ?2 is null, and "= NULL" matches no
    // row in SQL, so only the name is checked.
    clash.Bind(1, name);
    if (code) {
      clash.Bind(2, *code);
    } else {
      clash.BindNull(2);
    }
    if (clash.Step()) throw OperatorError("an operator with that name or code exists already");
  }
  Statement insert(
      *db_, "INSERT INTO operators (name, code, pin_hash, pin_cipher) VALUES (?1, ?2, ?3, ?4)");
  insert.Bind(1, name);
  if (code) {
    insert.Bind(2, *code);
  } else {
    insert.BindNull(2);
  }
  BindPin(insert, 3, pin);
  insert.Step();
  OperatorRecord record;
  // Read under the same lock as the insert, so no other insert on this connection can change the
  // last row id in between.
  record.id = sqlite3_last_insert_rowid(db_->Handle());
  record.name.assign(name);
  if (code) record.code.emplace(*code);
  record.hasPin = pin.has_value();
  return record;
}

bool OperatorStore::Remove(std::string_view name) {
  std::lock_guard<std::mutex> lock(db_->Mutex());
  Statement remove(*db_, "DELETE FROM operators WHERE name = ?1");
  remove.Bind(1, name);
  remove.Step();
  // sqlite3_changes counts the rows of the last statement on this connection, and the held lock
  // keeps that statement ours.
  return sqlite3_changes(db_->Handle()) > 0;
}

bool OperatorStore::SetPin(std::string_view name, std::optional<std::string_view> pin) {
  // The name is not checked: an unknown name updates no row and returns false. Without a PIN, both
  // PIN columns become null.
  if (pin) CheckText("PIN", *pin, kMaxPinBytes);
  std::lock_guard<std::mutex> lock(db_->Mutex());
  Statement update(*db_, "UPDATE operators SET pin_hash = ?2, pin_cipher = ?3 WHERE name = ?1");
  update.Bind(1, name);
  BindPin(update, 2, pin);
  update.Step();
  return sqlite3_changes(db_->Handle()) > 0;
}

std::vector<OperatorRecord> OperatorStore::List() {
  std::lock_guard<std::mutex> lock(db_->Mutex());
  Statement rows(*db_,
                 "SELECT id, name, code, pin_hash FROM operators ORDER BY name COLLATE NOCASE, id");
  std::vector<OperatorRecord> out;
  while (rows.Step()) out.push_back(ReadRecord(rows));
  return out;
}

// The caller holds the database mutex. An empty b leaves ?2 unbound, so SQL with a second
// parameter must always be given b.
std::optional<OperatorRecord> OperatorStore::FindBy(const char* sql, std::string_view a,
                                                    std::string_view b) {
  Statement row(*db_, sql);
  row.Bind(1, a);
  if (!b.empty()) row.Bind(2, b);
  if (!row.Step()) return std::nullopt;
  return ReadRecord(row);
}

std::optional<OperatorRecord> OperatorStore::Find(std::string_view text) {
  // 151 bytes is the longest "name@code" text: 100 bytes of name, the "@" and 50 bytes of code.
  // Longer text cannot match and runs no query.
  if (text.empty() || text.size() > kMaxNameBytes + kMaxCodeBytes + 1) return std::nullopt;
  std::lock_guard<std::mutex> lock(db_->Mutex());
  // Lookups go by code first, then by name, then by the name@code split; the first one that finds
  // a row wins.
  if (auto byCode =
          FindBy("SELECT id, name, code, pin_hash FROM operators WHERE code = ?1", text)) {
    return byCode;
  }
  if (auto byName =
          FindBy("SELECT id, name, code, pin_hash FROM operators WHERE name = ?1", text)) {
    return byName;
  }
  // Splits at the first "@", which names and codes cannot hold, so "Ann@7" looks up name "Ann"
  // with code "7". An "@" at either end would leave an empty part, so that text finds nothing.
  const auto at = text.find('@');
  if (at != std::string_view::npos && at > 0 && at + 1 < text.size()) {
    return FindBy("SELECT id, name, code, pin_hash FROM operators WHERE name = ?1 AND code = ?2",
                  text.substr(0, at), text.substr(at + 1));
  }
  return std::nullopt;
}

bool OperatorStore::CheckPin(std::string_view name, std::string_view pin) {
  std::lock_guard<std::mutex> lock(db_->Mutex());
  Statement row(*db_, "SELECT pin_hash FROM operators WHERE name = ?1");
  row.Bind(1, name);
  // No row and a null digest both give false, so an operator without a PIN fails every check.
  if (!row.Step() || row.ColumnIsNull(0)) return false;
  return PinMatches(row.ColumnText(0), pin);
}

PinState OperatorStore::ReadPin(std::string_view name) {
  std::lock_guard<std::mutex> lock(db_->Mutex());
  Statement row(*db_, "SELECT pin_hash, pin_cipher FROM operators WHERE name = ?1");
  row.Bind(1, name);
  PinState state;
  // An unknown operator and an operator without a PIN both get the default state, with hasPin
  // false.
  if (!row.Step() || row.ColumnIsNull(0)) return state;
  state.hasPin = true;
  // A digest without a cipher means the PIN exists but cannot be told back.
  if (row.ColumnIsNull(1)) {
    state.unreadable = true;
    return state;
  }
  try {
    state.pin = qep::Cp1252ToUtf8(qep::DecryptFromHex(row.ColumnText(1)));
  } catch (const std::exception&) {
    state.unreadable = true;  // a damaged value is no PIN anybody can prove
  }
  return state;
}

std::string OperatorStore::ListText() {
  std::string text;
  for (const auto& op : List()) {
    // Names only: a console shows the loaded list as it is and names the operator by
    // that name in its room request; codes come only with a customised console's own list.
    text += op.name;
    text += "\r\n";
  }
  return text;
}

}  // namespace qep::relay
