// The relay server's durable data in one SQLite file: operators (display name, optional
// code, PIN), remote-access hosts and session protocols. The file and its schema are
// created on first open; the schema carries a version number (SQLite's user_version), and
// opening a file written by a newer server is refused rather than guessed at. One
// connection per `Database`, used under its own lock, so the server's threads and the
// administration commands may share it. A second process (an administration command
// while the server runs) waits for the file's lock instead of failing at once.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qep::relay {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Database {
 public:
  static constexpr int kSchemaVersion = 2;

  // Opens or creates the file and brings its schema to kSchemaVersion.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  int SchemaVersion();
  void Execute(const char* sql);
  sqlite3* Handle() { return db_; }
  std::mutex& Mutex() { return mutex_; }
  const std::string& Path() const { return path_; }

 private:
  void Migrate();

  std::string path_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

// One prepared statement; bind, step, read columns. Raises DatabaseError on failure.
class Statement {
 public:
  Statement(Database& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(int index, std::string_view text);
  void Bind(int index, std::int64_t value);
  void BindNull(int index);
  // True while a row is there; false when the statement has run to its end.
  bool Step();
  std::string ColumnText(int index);
  std::int64_t ColumnInt64(int index);
  bool ColumnIsNull(int index);

 private:
  Database* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace qep::relay
