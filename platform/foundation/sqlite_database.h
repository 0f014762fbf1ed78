#pragma once
// One SQLite connection with cached prepared statements, shared by the storage backends
// (user defaults, keychain). Every SQLite failure becomes a platform::Error in one place
// (SqliteDatabase::error). Values only ever reach SQL through parameter binding.
//
// Not thread-safe: the owner serialises all calls on one connection (its own mutex).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// The error domain of every Error produced from an SQLite result code.
inline constexpr const char* kSqliteErrorDomain = "SQLite";

struct SqliteOptions {
  // Permission bits of the database file and of its -wal, -shm and -journal files. SQLite
  // gives those files the main file's mode; the main file is created with this mode
  // before SQLite opens it, and an existing one is brought to it.
  unsigned fileMode = 0644;
  // How long a statement waits for another connection's lock before failing (SQLITE_BUSY).
  int busyTimeoutMs = 5000;
  // Write-ahead log: readers never block the writer, and a kill at any moment leaves the
  // last committed state. Falls back to the rollback journal where WAL is unavailable.
  bool writeAheadLog = true;
  // true: every commit reaches stable storage before it returns (survives power loss).
  // false: commits survive a killed process; power loss may drop the newest ones but
  // never corrupts the file.
  bool fullSync = false;
  // With fullSync and the write-ahead log: a commit is written through before it returns
  // (a killed or crashed process keeps it) and reaches stable storage moments later, when
  // a background thread syncs the log on a connection of its own, so the caller's thread
  // never waits for the disk. Power lost inside that moment may drop the newest commits,
  // never corrupts the file (only the background connection copies the log back into
  // it, after syncing the log). Closing the database syncs what is left.
  bool syncInBackground = false;
};

class SqliteStatement;

class SqliteDatabase {
 public:
  // Opens (creating when missing) the database at `file`; the parent folder must exist.
  // On failure returns null and, when `error` is given, stores the reason. A file that is
  // not a database is left untouched.
  static std::unique_ptr<SqliteDatabase> open(const std::filesystem::path& file,
                                              const SqliteOptions& options, Error* error = nullptr);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Runs constant SQL text of our own (schema, pragmas); never text built from input.
  // nullopt on success.
  std::optional<Error> exec(const char* sql);

  // The prepared statement for `sql` (constant text of our own), prepared once and kept
  // for the connection's life; reset and with its bindings cleared. Null on failure, with
  // the reason in `error`. The statement belongs to the database.
  SqliteStatement* statement(const char* sql, Error* error = nullptr);

  // The Error for result code `rc` of `operation`, with the connection's message.
  Error error(int rc, std::string_view operation) const;

  // Number of rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

  // Waits until every background sync asked for so far (syncInBackground) has run; for
  // tests and orderly shutdowns.
  static void waitForBackgroundSyncs();

  struct Key {
   private:
    friend class SqliteDatabase;
    Key() = default;
  };
  // Use open(); public only so that make_unique can reach it.
  SqliteDatabase(Key, sqlite3* db, std::filesystem::path path);

 private:

  sqlite3* db_;
  std::filesystem::path path_;
  std::unique_ptr<std::string> syncFile_;  // the path the background sync opens; null: none
  std::map<std::string, std::unique_ptr<SqliteStatement>, std::less<>> statements_;
};

// A prepared statement; reached through SqliteDatabase::statement. Bindings are 1-based.
class SqliteStatement {
 public:
  enum class Step { row, done, failed };

  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Text and blob bindings copy the bytes (embedded NUL bytes are kept). A failed binding
  // makes the next step() fail with its error.
  void bindText(int index, std::string_view text);
  void bindBlob(int index, std::string_view bytes);
  void bindInt64(int index, std::int64_t value);

  // Runs to the next row; on `failed`, lastError() says why.
  Step step();
  // Runs a statement that returns no rows; nullopt on success.
  std::optional<Error> run();

  // Column values of the current row (copies; NUL bytes kept).
  std::string columnText(int column) const;
  std::string columnBlob(int column) const;
  std::int64_t columnInt64(int column) const;

  const Error& lastError() const { return lastError_; }

  // Ready for reuse: reset, bindings cleared. statement() does this for you.
  void reset();

  // Made by SqliteDatabase::statement only (the key is private to it).
  SqliteStatement(SqliteDatabase::Key, SqliteDatabase& db, sqlite3_stmt* stmt, std::string sql);

 private:

  SqliteDatabase& db_;
  sqlite3_stmt* stmt_;
  std::string sql_;
  int bindRc_ = 0;
  Error lastError_;
};

}  // namespace platform
