/*
 * Keeps the remote-access hosts in the remote_hosts table and checks their passwords against it.
 * Add and SetPassword validate their input and derive the PBKDF2 hash before taking the database's
 * mutex, so the slow derivation never holds it. Every query runs under that mutex. The stored hash
 * is scheme, iteration count, salt and hash joined by '$'. ParseStored splits it again, so
 * CheckPassword can repeat the derivation with the stored count and salt and compare the results.
 */
#include "relay/host_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>

#include "crypto/crypt_rijndael.h"
#include "protocol/remote_access.h"
#include "support/codepage.h"

namespace qep::relay {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// The highest iteration count ParseStored accepts, so a stored record cannot make one check run
// more than ten million rounds.
constexpr int kMaxIterations = 10'000'000;

// Converting to code page 1252 and back must give the same text, or the name could not travel on
// the wire as given. The length and character rules then apply to the converted bytes, so "é"
// counts one byte here rather than two.
void CheckPart(std::string_view what, std::string_view text) {
  const std::string wire = qep::Utf8ToCp1252(text);
  if (qep::Cp1252ToUtf8(wire) != text) {
    throw HostError(std::string(what) + " holds characters that code page 1252 cannot carry");
  }
  if (!protocol::IsUsableHostPart(wire)) {
    throw HostError(std::string(what) + " must be 1 to " + std::to_string(protocol::kMaxHostPartLength) +
                    " bytes without control characters, \"@\" or \"\\\"");
  }
}

void CheckStorablePassword(std::string_view password) {
  if (password.empty()) throw HostError("the password must not be empty");
  // The length is measured in code page 1252 bytes, not UTF-8 bytes.
  if (qep::Utf8ToCp1252(password).size() > protocol::kMaxHostPasswordLength) {
    throw HostError("the password is longer than " + std::to_string(protocol::kMaxHostPasswordLength) +
                    " bytes");
  }
}

std::string Pbkdf2(std::string_view password, std::string_view salt, int iterations) {
  unsigned char out[kHashBytes];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), sizeof out, out) != 1) {
    throw DatabaseError("PBKDF2 failed");
  }
  return qep::ToHex(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

std::string HashPassword(std::string_view password, int iterations) {
  unsigned char salt[kSaltBytes];
  if (RAND_bytes(salt, sizeof salt) != 1) throw DatabaseError("the random number generator failed");
  // PBKDF2 receives this hex text as its salt, not the raw bytes, which is exactly what the stored
  // form keeps and ParseStored gives back.
  const std::string saltHex = qep::ToHex(std::string_view(reinterpret_cast<const char*>(salt), sizeof salt));
  return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + saltHex + "$" +
         Pbkdf2(password, saltHex, iterations);
}

// The stored form's parts; nothing for a form this server does not write.
struct StoredHash {
  int iterations = 0;
  std::string salt, hash;
};
std::optional<StoredHash> ParseStored(std::string_view stored) {
  constexpr std::string_view kScheme = "pbkdf2-sha256$";
  if (stored.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  stored.remove_prefix(kScheme.size());
  // Example: "pbkdf2-sha256$100000$abcd$ef01" leaves "100000$abcd$ef01". Here a is 6 and b is 11,
  // giving 100000 iterations, salt "abcd" and hash "ef01".
  const auto a = stored.find('$');
  // When there is no first '$', this search starts at 0 and fails too, so the next check rejects
  // both cases.
  const auto b = stored.find('$', a == std::string_view::npos ? 0 : a + 1);
  if (a == std::string_view::npos || b == std::string_view::npos) return std::nullopt;
  StoredHash parts;
  const auto [end, ec] = std::from_chars(stored.data(), stored.data() + a, parts.iterations);
  // from_chars must consume every byte before the first '$'. So "12x" or an empty count is
  // refused, as is a count outside 1 to kMaxIterations.
  if (ec != std::errc() || end != stored.data() + a || parts.iterations < 1 || parts.iterations > kMaxIterations)
    return std::nullopt;
  parts.salt = stored.substr(a + 1, b - a - 1);
  parts.hash = stored.substr(b + 1);
  return parts;
}

}  // namespace

void HostStore::Add(std::string_view segment, std::string_view name, std::string_view password) {
  CheckPart("the segment", segment);
  CheckPart("the host name", name);
  CheckStorablePassword(password);
  const std::string hash = HashPassword(password, iterations_);
  std::lock_guard<std::mutex> lock(db_->Mutex());
  {
    // The clash check and the insert share one hold of the mutex, so no other HostStore call on
    // this database can add the same host between them.
    Statement clash(*db_, "SELECT 1 FROM remote_hosts WHERE segment = ?1 AND name = ?2");
    clash.Bind(1, segment);
    clash.Bind(2, name);
    if (clash.Step()) throw HostError("host \"" + std::string(segment) + "\\" + std::string(name) + "\" exists already");
  }
  Statement insert(*db_, "INSERT INTO remote_hosts (segment, name, password_hash) VALUES (?1, ?2, ?3)");
  insert.Bind(1, segment);
  insert.Bind(2, name);
  insert.Bind(3, hash);
  insert.Step();
}

bool HostStore::SetPassword(std::string_view segment, std::string_view name, std::string_view password) {
  CheckStorablePassword(password);
  const std::string hash = HashPassword(password, iterations_);
  std::lock_guard<std::mutex> lock(db_->Mutex());
  Statement update(*db_, "UPDATE remote_hosts SET password_hash = ?3 WHERE segment = ?1 AND name = ?2");
  update.Bind(1, segment);
  update.Bind(2, name);
  update.Bind(3, hash);
  update.Step();
  // sqlite3_changes reports the rows changed by the connection's latest statement. It is read
  // while the mutex is still held, and zero means no host matched.
  return sqlite3_changes(db_->Handle()) > 0;
}

bool HostStore::Remove(std::string_view segment, std::string_view name) {
  std::lock_guard<std::mutex> lock(db_->Mutex());
  Statement remove(*db_, "DELETE FROM remote_hosts WHERE segment = ?1 AND name = ?2");
  remove.Bind(1, segment);
  remove.Bind(2, name);
  remove.Step();
  return sqlite3_changes(db_->Handle()) > 0;
}

std::vector<HostRecord> HostStore::List() {
  std::lock_guard<std::mutex> lock(db_->Mutex());
  Statement rows(*db_, "SELECT segment, name FROM remote_hosts ORDER BY segment, name");
  std::vector<HostRecord> hosts;
  while (rows.Step()) hosts.push_back({rows.ColumnText(0), rows.ColumnText(1)});
  return hosts;
}

bool HostStore::Exists(std::string_view segment, std::string_view name) {
  std::lock_guard<std::mutex> lock(db_->Mutex());
  Statement row(*db_, "SELECT 1 FROM remote_hosts WHERE segment = ?1 AND name = ?2");
  row.Bind(1, segment);
  row.Bind(2, name);
  return row.Step();
}

bool HostStore::CheckPassword(std::string_view segment, std::string_view name, std::string_view password) {
  std::optional<std::string> stored;
  {
    std::lock_guard<std::mutex> lock(db_->Mutex());
    Statement row(*db_, "SELECT password_hash FROM remote_hosts WHERE segment = ?1 AND name = ?2");
    row.Bind(1, segment);
    row.Bind(2, name);
    if (row.Step() && !row.ColumnIsNull(0)) stored = row.ColumnText(0);
  }
  // The hash is computed outside the database's lock: it is the slow part.
  const auto parts = stored ? ParseStored(*stored) : std::nullopt;
  if (!parts) {
    // One derivation with the store's iteration count and a fixed salt, its result discarded. An
    // unknown host or an unreadable stored form thus still costs a PBKDF2 run before false.
    Pbkdf2(password, "0000000000000000", iterations_);
    return false;
  }
  // The stored count and salt are used, so a hash written under another iteration setting still
  // verifies.
  const std::string actual = Pbkdf2(password, parts->salt, parts->iterations);
  // The lengths are compared first because CRYPTO_memcmp needs equal sizes. Its time does not
  // depend on where the first difference lies.
  return actual.size() == parts->hash.size() &&
         CRYPTO_memcmp(actual.data(), parts->hash.data(), actual.size()) == 0;
}

std::string ReadPasswordFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that cannot be opened leaves the stream failed and not at end of file, so it raises
  // here. Reading through the stream buffer leaves the stream's flags as they were.
  if (!in && !in.eof()) throw HostError("cannot read the password file " + path);
  const auto password = protocol::PasswordFromFileText(text);
  if (!password) throw HostError("the password file " + path + " holds no password in its first line");
  return *password;
}

}  // namespace qep::relay
