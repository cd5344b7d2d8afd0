/*
 * Keeps the relay's SQLite file open through one connection and brings its schema up to date. The
 * constructor opens or creates the file, sets the busy timeout and foreign keys, then Migrate runs
 * each missing schema step inside one write transaction. Statement wraps a prepared statement on
 * that connection, turns SQLite failures into DatabaseError, and finalizes it when it goes out of
 * scope.
 */
#include "relay/database.h"

namespace qep::relay {

namespace {

// Milliseconds a statement waits for another connection's lock on the file before SQLite reports
// it busy.
constexpr int kBusyTimeoutMs = 5000;

// Version 1: the first schema.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE operators (
  id          INTEGER PRIMARY KEY,
  name        TEXT NOT NULL UNIQUE,
  code        TEXT UNIQUE,
  pin_hash    TEXT,
  created_at  TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE remote_hosts (
  id             INTEGER PRIMARY KEY,
  segment        TEXT NOT NULL,
  name           TEXT NOT NULL,
  password_hash  TEXT,
  created_at     TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (segment, name)
);
CREATE TABLE session_protocols (
  id           INTEGER PRIMARY KEY,
  session_tag  TEXT NOT NULL,
  operator     TEXT,
  started_at   TEXT NOT NULL DEFAULT (datetime('now')),
  ended_at     TEXT,
  comment      TEXT
);
)sql";

// Version 2: the PIN in the enciphered form that code 15 answers with (the digest stays for
// the checks that need no plain PIN), and the session protocols written by consoles, one per
// session identifier.
constexpr const char* kSchemaV2 = R"sql(
ALTER TABLE operators ADD COLUMN pin_cipher TEXT;
CREATE TABLE session_notes (
  session_id  TEXT PRIMARY KEY,
  notes       TEXT NOT NULL,
  saved_at    TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql";

}  // namespace

Database::Database(const std::string& path) : path_(path) {
  const int rc =
      sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still leave a handle that holds the reason; without one, only the result
    // code can be described.
    std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError("cannot open database " + path + ": " + why);
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // A throwing constructor never reaches the destructor, so the handle is closed here before the
  // error goes on.
  try {
    // SQLite applies this setting per connection, so it is set on every open.
    Execute("PRAGMA foreign_keys = ON");
    Migrate();
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Database::~Database() {
  if (db_) sqlite3_close(db_);
}

void Database::Execute(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string why = error ? error : "unknown error";
    sqlite3_free(error);
    throw DatabaseError("database " + path_ + ": " + why);
  }
}

int Database::SchemaVersion() {
  Statement version(*this, "PRAGMA user_version");
  return version.Step() ? static_cast<int>(version.ColumnInt64(0)) : 0;
}

void Database::Migrate() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The write lock is taken before the version is read, so two processes cannot both see an old
  // version and run the same step; the second waits, then sees the new version.
  Execute("BEGIN IMMEDIATE");
  try {
    const int version = SchemaVersion();
    if (version > kSchemaVersion) {
      throw DatabaseError("database " + path_ + " has schema version " + std::to_string(version) +
                          "; this server knows versions up to " + std::to_string(kSchemaVersion));
    }
    // Each step runs only on an older file: a new file at 0 gets both steps and ends at 2, while a
    // file at 1 gets only the second. Each version is written in the same transaction as its step.
    if (version < 1) {
      Execute(kSchemaV1);
      Execute("PRAGMA user_version = 1");
    }
    if (version < 2) {
      Execute(kSchemaV2);
      Execute("PRAGMA user_version = 2");
    }
    // Later versions add their steps here, each from the version before it.
    Execute("COMMIT");
  } catch (...) {
    // The rollback's own result is ignored, so the original error is the one rethrown.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

Statement::Statement(Database& db, const char* sql) : db_(&db) {
  if (sqlite3_prepare_v2(db.Handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    throw DatabaseError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db.Handle()));
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need only live during this call, and
  // it need not end in a NUL.
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    throw DatabaseError(std::string("cannot bind: ") + sqlite3_errmsg(db_->Handle()));
  }
}

void Statement::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
    throw DatabaseError(std::string("cannot bind: ") + sqlite3_errmsg(db_->Handle()));
  }
}

void Statement::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
    throw DatabaseError(std::string("cannot bind: ") + sqlite3_errmsg(db_->Handle()));
  }
}

// Any other result, such as a lock still held after the timeout or a broken constraint, raises
// DatabaseError.
bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DatabaseError(std::string("database: ") + sqlite3_errmsg(db_->Handle()));
}

std::string Statement::ColumnText(int index) {
  // The text is fetched before its length, so the length counts the text form of the value. A NULL
  // column gives an empty string here, so ColumnIsNull is what tells NULL from empty text.
  const auto* text = sqlite3_column_text(stmt_, index);
  const int n = sqlite3_column_bytes(stmt_, index);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n))
              : std::string();
}

std::int64_t Statement::ColumnInt64(int index) { return sqlite3_column_int64(stmt_, index); }

bool Statement::ColumnIsNull(int index) { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

}  // namespace qep::relay
