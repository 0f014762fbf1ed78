#include "platform/foundation/sqlite_database.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace platform {
namespace {

// Syncs the write-ahead logs of sync-in-background databases on one thread of its own:
// each file's log is synced (and its committed pages copied back, the checkpoint the
// connection no longer runs itself) on a short-lived connection. Requests for a file
// already waiting are merged.
class BackgroundSyncer {
 public:
  // Never destroyed: a database may still commit while the process's statics go away.
  // Syncs still waiting at exit are lost to a power cut only; the commits are in the
  // file, and a database closed in order syncs itself.
  static BackgroundSyncer& instance() {
    static BackgroundSyncer* syncer = new BackgroundSyncer;
    return *syncer;
  }

  void request(const std::string& file) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!pending_.insert(file).second) return;
      ++requested_;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wanted_.notify_one();
  }

  void waitForAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t target = requested_;
    done_.wait(lock, [&] { return finished_ >= target; });
  }

 private:
  BackgroundSyncer() = default;
  ~BackgroundSyncer() = delete;

  void run() {
    pthread_setname_np(pthread_self(), "sqlite.sync");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wanted_.wait(lock, [&] { return !pending_.empty(); });
      std::string file = *pending_.begin();
      pending_.erase(pending_.begin());
      lock.unlock();
      syncLog(file);
      lock.lock();
      ++finished_;
      done_.notify_all();
    }
  }

  // A file that is gone (its database closed and removed meanwhile) is left alone.
  static void syncLog(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
      // Syncs the log before copying its pages back, then the database file.
      sqlite3_exec(db, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
  }

  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable done_;
  std::set<std::string> pending_;
  std::uint64_t requested_ = 0;
  std::uint64_t finished_ = 0;
  std::thread thread_;
};

// Called by SQLite after each commit to the write-ahead log.
int onWalCommit(void* file, sqlite3*, const char*, int) {
  BackgroundSyncer::instance().request(*static_cast<const std::string*>(file));
  return SQLITE_OK;
}

// The one place where SQLite result codes become Errors: the extended result code, the
// library's text for it, and the connection's own message when it belongs to this code.
Error mapSqliteError(int rc, sqlite3* db, std::string_view operation,
                     const std::filesystem::path& file) {
  std::string description(operation);
  description += " failed: ";
  description += sqlite3_errstr(rc);
  if (db && sqlite3_extended_errcode(db) == rc) {
    const char* message = sqlite3_errmsg(db);
    if (message && std::strcmp(message, sqlite3_errstr(rc)) != 0) {
      description += " (";
      description += message;
      description += ")";
    }
  }
  Json info = Json::object();
  info["path"] = file.string();
  info["operation"] = std::string(operation);
  return Error::make(kSqliteErrorDomain, rc, std::move(description), std::move(info));
}

Error errnoError(int err, std::string_view operation, const std::filesystem::path& file) {
  std::string description(operation);
  description += " failed: ";
  description += std::strerror(err);
  Json info = Json::object();
  info["path"] = file.string();
  info["operation"] = std::string(operation);
  info["errno"] = err;
  // SQLITE_CANTOPEN: the file could not be prepared for SQLite.
  return Error::make(kSqliteErrorDomain, SQLITE_CANTOPEN, std::move(description), std::move(info));
}

// Creates the file with exactly `mode` when missing; an existing file (and any sidecar
// file SQLite keeps beside it) loses the permission bits beyond `mode`. SQLite gives new
// sidecar files the main file's mode, so this is all it takes to keep them private.
// `fresh` tells whether the file is empty (new, or created by an earlier open that was
// interrupted before SQLite wrote to it).
std::optional<Error> prepareFile(const std::filesystem::path& file, unsigned mode, bool& fresh) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return errnoError(errno, "open database file", file);
  struct stat st {};
  std::optional<Error> result;
  if (::fstat(fd, &st) != 0) {
    result = errnoError(errno, "stat database file", file);
  } else {
    // A fresh (empty) file gets exactly `mode` whatever the umask said; an existing one
    // only loses bits.
    fresh = st.st_size == 0;
    unsigned current = st.st_mode & 07777;
    unsigned wanted = st.st_size == 0 ? mode : (current & mode);
    if (wanted != current && ::fchmod(fd, wanted) != 0)
      result = errnoError(errno, "chmod database file", file);
  }
  ::close(fd);
  if (result) return result;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::filesystem::path side = file;
    side += suffix;
    struct stat sst {};
    if (::lstat(side.c_str(), &sst) == 0 && S_ISREG(sst.st_mode) &&
        (sst.st_mode & 07777 & ~mode) != 0) {
      if (::chmod(side.c_str(), sst.st_mode & 07777 & mode) != 0)
        return errnoError(errno, "chmod database side file", side);
    }
  }
  return std::nullopt;
}

}  // namespace

SqliteDatabase::SqliteDatabase(Key, sqlite3* db, std::filesystem::path path)
    : db_(db), path_(std::move(path)) {}

SqliteDatabase::~SqliteDatabase() {
  statements_.clear();  // finalise before closing
  if (syncFile_) {
    // What the background has not synced yet is synced now, on this connection.
    sqlite3_wal_hook(db_, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db_);
}

void SqliteDatabase::waitForBackgroundSyncs() { BackgroundSyncer::instance().waitForAll(); }

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const std::filesystem::path& file,
                                                     const SqliteOptions& options, Error* error) {
  auto fail = [&](Error e) -> std::unique_ptr<SqliteDatabase> {
    if (error) *error = std::move(e);
    return nullptr;
  };
  bool fresh = false;
  if (auto e = prepareFile(file, options.fileMode, fresh)) return fail(std::move(*e));

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    Error e = mapSqliteError(rc, raw, "open database", file);
    sqlite3_close_v2(raw);
    return fail(std::move(e));
  }
  auto db = std::make_unique<SqliteDatabase>(Key{}, raw, file);
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, options.busyTimeoutMs);

  const bool wantsBackground = options.fullSync && options.syncInBackground && options.writeAheadLog;
  // A new file holds nothing yet: switching it to the log writes its first page, and that
  // write need not wait for the disk. The first commit in the log asks the background
  // sync, which syncs the log and then the file, so the new file's first durable state
  // follows moments later off this thread. Until then a power cut leaves an empty file
  // (which opens as a new database) on a file system that orders data before metadata.
  if (fresh && wantsBackground) {
    if (auto e = db->exec("PRAGMA synchronous=OFF")) return fail(std::move(*e));
  }
  // Reading the journal mode reads the header: a file that is not a database fails here.
  if (options.writeAheadLog) {
    if (auto e = db->exec("PRAGMA journal_mode=WAL")) return fail(std::move(*e));
  } else if (auto e = db->exec("PRAGMA journal_mode=DELETE")) {
    return fail(std::move(*e));
  }
  bool inBackground = false;
  if (wantsBackground) {
    // Only where the log is really in use: a rollback journal keeps full syncs.
    sqlite3_stmt* mode = nullptr;
    if (sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK &&
        sqlite3_step(mode) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(mode, 0);
      inBackground = text && std::strcmp(reinterpret_cast<const char*>(text), "wal") == 0;
    }
    sqlite3_finalize(mode);
  }
  // Syncing in the background, the connection itself never syncs: its commits go to the
  // log (written through, so a killed process keeps them), and only the background
  // connection copies the log back into the database file, syncing the log first and the
  // file after, so an early power loss can drop the newest commits but never tear the
  // file.
  const char* sync = !options.fullSync ? "PRAGMA synchronous=NORMAL"
                     : inBackground    ? "PRAGMA synchronous=OFF"
                                       : "PRAGMA synchronous=FULL";
  if (auto e = db->exec(sync)) return fail(std::move(*e));
  if (inBackground) {
    db->syncFile_ = std::make_unique<std::string>(file.string());
    // Replaces SQLite's own automatic checkpoints: the background sync runs them.
    sqlite3_wal_hook(raw, &onWalCommit, db->syncFile_.get());
  }
  return db;
}

std::optional<Error> SqliteDatabase::exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc == SQLITE_OK) return std::nullopt;
  return error(rc, sql);
}

SqliteStatement* SqliteDatabase::statement(const char* sql, Error* err) {
  if (auto it = statements_.find(std::string_view(sql)); it != statements_.end()) {
    it->second->reset();
    return it->second.get();
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (err) *err = error(rc, "prepare statement");
    sqlite3_finalize(stmt);
    return nullptr;
  }
  auto made = std::make_unique<SqliteStatement>(Key{}, *this, stmt, sql);
  SqliteStatement* raw = made.get();
  statements_.emplace(std::string(sql), std::move(made));
  return raw;
}

Error SqliteDatabase::error(int rc, std::string_view operation) const {
  return mapSqliteError(rc, db_, operation, path_);
}

std::int64_t SqliteDatabase::changes() const { return sqlite3_changes64(db_); }

SqliteStatement::SqliteStatement(SqliteDatabase::Key, SqliteDatabase& db, sqlite3_stmt* stmt, std::string sql)
    : db_(db), stmt_(stmt), sql_(std::move(sql)) {}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bindRc_ = SQLITE_OK;
}

void SqliteStatement::bindText(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && bindRc_ == SQLITE_OK) bindRc_ = rc;
}

void SqliteStatement::bindBlob(int index, std::string_view bytes) {
  // A zero-length blob must still be a blob, not NULL: give SQLite a valid pointer.
  static const char empty = 0;
  const char* data = bytes.empty() ? &empty : bytes.data();
  int rc = sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK && bindRc_ == SQLITE_OK) bindRc_ = rc;
}

void SqliteStatement::bindInt64(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && bindRc_ == SQLITE_OK) bindRc_ = rc;
}

SqliteStatement::Step SqliteStatement::step() {
  if (bindRc_ != SQLITE_OK) {
    lastError_ = db_.error(bindRc_, "bind parameter");
    return Step::failed;
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::row;
  if (rc == SQLITE_DONE) return Step::done;
  lastError_ = db_.error(rc, "run statement");
  // Leave the statement ready for another try and release its locks at once.
  sqlite3_reset(stmt_);
  return Step::failed;
}

std::optional<Error> SqliteStatement::run() {
  Step s = step();
  while (s == Step::row) s = step();
  if (s == Step::failed) return lastError_;
  sqlite3_reset(stmt_);
  return std::nullopt;
}

std::string SqliteStatement::columnText(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::string SqliteStatement::columnBlob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (!data) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::int64_t SqliteStatement::columnInt64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

}  // namespace platform
