// The keychain store over SQLite: one row per item, all columns kept as exact bytes.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/foundation/environment.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/sqlite_database.h"
#include "platform/security/keychain_store.h"

namespace platform {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS items ("
    " service BLOB NOT NULL,"
    " key BLOB NOT NULL,"
    " value BLOB NOT NULL,"
    " PRIMARY KEY (service, key)"
    ") WITHOUT ROWID";
constexpr const char* kSelect = "SELECT value FROM items WHERE service = ?1 AND key = ?2";
constexpr const char* kUpsert =
    "INSERT INTO items (service, key, value) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (service, key) DO UPDATE SET value = excluded.value";
constexpr const char* kDelete = "DELETE FROM items WHERE service = ?1 AND key = ?2";

constexpr unsigned kFileMode = 0600;

enum KeychainErrorCode : std::int64_t { kKeychainFolderUnusable = 1 };

// The folder holding the file: created private, and made private if it was not.
std::optional<Error> preparePrivateFolder(const std::filesystem::path& dir) {
  Error created;
  struct stat st {};
  if (!createPrivateFolders(dir, &created) || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::string why = created.description.empty() ? std::string(std::strerror(errno)) : created.description;
    return Error::make(kKeychainErrorDomain, kKeychainFolderUnusable, "keychain folder unusable: " + why,
                       Json{{"path", dir.string()}});
  }
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 07700) != 0) {
    int err = errno;
    return Error::make(kKeychainErrorDomain, kKeychainFolderUnusable,
                       std::string("keychain folder cannot be made private: ") + std::strerror(err),
                       Json{{"path", dir.string()}});
  }
  return std::nullopt;
}

class SqliteKeychainStore final : public KeychainStore {
 public:
  // The file is opened (folder, file, log, schema) on a thread of its own, so the
  // creator's thread goes on with its work meanwhile; the first call waits for it.
  explicit SqliteKeychainStore(std::filesystem::path file) : file_(std::move(file)) {
    opening_ = std::thread([this] {
      std::lock_guard<std::mutex> lock(mutex_);
      (void)openLocked();
    });
  }
  ~SqliteKeychainStore() override { opened(); }

  KeychainResult readItem(std::string_view service, std::string_view key) override {
    opened();
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto e = openLocked()) return KeychainResult::failure(std::move(*e));
    Error error;
    SqliteStatement* select = db_->statement(kSelect, &error);
    if (!select) return KeychainResult::failure(std::move(error));
    select->bindBlob(1, service);
    select->bindBlob(2, key);
    switch (select->step()) {
      case SqliteStatement::Step::row: {
        KeychainResult found = KeychainResult::found(select->columnBlob(0));
        select->reset();  // end the read transaction now, not at the next call
        return found;
      }
      case SqliteStatement::Step::done:
        return KeychainResult::absent();
      case SqliteStatement::Step::failed:
        break;
    }
    return KeychainResult::failure(select->lastError());
  }

  KeychainResult writeItem(std::string_view service, std::string_view key,
                           std::string_view value) override {
    opened();
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto e = openLocked()) return KeychainResult::failure(std::move(*e));
    Error error;
    SqliteStatement* upsert = db_->statement(kUpsert, &error);
    if (!upsert) return KeychainResult::failure(std::move(error));
    upsert->bindBlob(1, service);
    upsert->bindBlob(2, key);
    upsert->bindBlob(3, value);
    if (auto e = upsert->run()) return KeychainResult::failure(std::move(*e));
    return KeychainResult::done();
  }

  KeychainResult removeItem(std::string_view service, std::string_view key) override {
    opened();
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto e = openLocked()) return KeychainResult::failure(std::move(*e));
    Error error;
    SqliteStatement* del = db_->statement(kDelete, &error);
    if (!del) return KeychainResult::failure(std::move(error));
    del->bindBlob(1, service);
    del->bindBlob(2, key);
    if (auto e = del->run()) return KeychainResult::failure(std::move(*e));
    return db_->changes() > 0 ? KeychainResult::done() : KeychainResult::absent();
  }

 private:
  // Waits once for the opening thread (any thread; the others wait with it). A failed
  // opening is tried again by the next call's openLocked.
  void opened() {
    std::call_once(openingJoined_, [this] { opening_.join(); });
  }

  // Opens the database unless it is open; the reason when it cannot be.
  std::optional<Error> openLocked() {
    if (db_) return std::nullopt;
    if (auto e = preparePrivateFolder(file_.parent_path())) return e;
    SqliteOptions options;
    options.fileMode = kFileMode;
    options.fullSync = true;
    // Commits are written through at once and synced to the disk moments later off the
    // caller's thread: the start-up's writes no longer wait for the disk.
    options.syncInBackground = true;
    Error error;
    auto db = SqliteDatabase::open(file_, options, &error);
    if (!db) return error;
    if (auto e = db->exec(kSchema)) return e;
    db_ = std::move(db);
    return std::nullopt;
  }

  const std::filesystem::path file_;
  std::mutex mutex_;
  std::unique_ptr<SqliteDatabase> db_;
  std::thread opening_;
  std::once_flag openingJoined_;
};

}  // namespace

std::unique_ptr<KeychainStore> newSqliteKeychainStore(const std::filesystem::path& file) {
  return std::make_unique<SqliteKeychainStore>(file);
}

std::unique_ptr<KeychainStore> KeychainStore::create(Environment& env) {
  return newSqliteKeychainStore(env.libraryDir() / "Keychain" / "keychain.sqlite");
}

}  // namespace platform
