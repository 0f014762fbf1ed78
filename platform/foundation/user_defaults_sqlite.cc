// User defaults over SQLite: one row per key, the value as its JSON text.

#include <cmath>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/foundation/environment.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/sqlite_database.h"
#include "platform/foundation/user_defaults.h"

namespace platform {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS defaults ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " value TEXT NOT NULL"
    ") WITHOUT ROWID";
constexpr const char* kSelectAll = "SELECT key, value FROM defaults";
constexpr const char* kUpsert =
    "INSERT INTO defaults (key, value) VALUES (?1, ?2)"
    " ON CONFLICT (key) DO UPDATE SET value = excluded.value";
constexpr const char* kDelete = "DELETE FROM defaults WHERE key = ?1";
constexpr const char* kCheckpoint = "PRAGMA wal_checkpoint(PASSIVE)";

// Why a value cannot be stored, or empty when it can: JSON text has no form for numbers
// that are not finite (they would come back as null) nor for binary values.
std::string unstorableReason(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_float:
      return std::isfinite(value.get<double>()) ? std::string() : "a number that is not finite";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::discarded:
      return "a discarded value";
    case Json::value_t::array:
    case Json::value_t::object:
      for (const auto& element : value) {
        if (std::string reason = unstorableReason(element); !reason.empty()) return reason;
      }
      return {};
    default:
      return {};
  }
}

class SqliteUserDefaults final : public UserDefaults {
 public:
  // The file is opened and read (folder, file, log, schema, every row) on a thread of its
  // own, so the creator's thread goes on with its work meanwhile; the first call waits
  // for it.
  explicit SqliteUserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    opening_ = std::thread([this] {
      std::lock_guard<std::mutex> lock(mutex_);
      openLocked();
    });
  }
  ~SqliteUserDefaults() override { opened(); }

  std::optional<Json> object(std::string_view key) const override {
    opened();
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
  }

  bool set(std::string_view key, const Json& value) override {
    opened();
    if (value.is_null()) return remove(key);
    std::string reason = unstorableReason(value);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reason.empty()) {
      lastError_ = Error::make(kUserDefaultsErrorDomain, kUserDefaultsValueNotStorable,
                               "cannot store " + reason + " in user defaults",
                               Json{{"key", std::string(key)}});
      return false;
    }
    if (!openLocked()) return false;
    Error error;
    SqliteStatement* upsert = db_->statement(kUpsert, &error);
    if (!upsert) return fail(std::move(error));
    upsert->bindText(1, key);
    upsert->bindText(2, toJsonText(value));
    if (auto e = upsert->run()) return fail(std::move(*e));
    if (auto it = stored_.find(key); it != stored_.end()) {
      it->second = value;
    } else {
      stored_.emplace(std::string(key), value);
    }
    lastError_.reset();
    return true;
  }

  bool remove(std::string_view key) override {
    opened();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!openLocked()) return false;
    Error error;
    SqliteStatement* del = db_->statement(kDelete, &error);
    if (!del) return fail(std::move(error));
    del->bindText(1, key);
    if (auto e = del->run()) return fail(std::move(*e));
    if (auto it = stored_.find(key); it != stored_.end()) stored_.erase(it);
    lastError_.reset();
    return true;
  }

  void registerDefaults(const Json& defaults) override {
    opened();
    if (!defaults.is_object()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, value] : defaults.items()) {
      if (value.is_null()) continue;
      registered_.insert_or_assign(key, value);
    }
  }

  bool synchronize() override {
    opened();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return openLocked();  // opening loads the cache
    if (!loadLocked()) return false;
    // Commits are already synced; folding the log back keeps the file compact. A busy
    // reader elsewhere only postpones that, so the result is not an error.
    (void)db_->exec(kCheckpoint);
    lastError_.reset();
    return true;
  }

  std::optional<Error> lastError() const override {
    opened();
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
  }

 private:
  // Waits once for the opening thread (any thread; the others wait with it). A failed
  // opening is tried again by the next call's openLocked.
  void opened() const {
    std::call_once(openingJoined_, [this] { opening_.join(); });
  }

  bool fail(Error error) {
    lastError_ = std::move(error);
    return false;
  }

  // Opens the database and loads the cache unless that was done; false (lastError set)
  // when the file cannot be used.
  bool openLocked() {
    if (db_) return true;
    createPrivateFolders(file_.parent_path());
    SqliteOptions options;
    options.fileMode = 0600;  // defaults are the app's own business
    options.fullSync = true;
    // Commits are written through at once and synced to the disk moments later off the
    // caller's thread: the start-up's writes no longer wait for the disk.
    options.syncInBackground = true;
    Error error;
    auto db = SqliteDatabase::open(file_, options, &error);
    if (!db) return fail(std::move(error));
    if (auto e = db->exec(kSchema)) return fail(std::move(*e));
    db_ = std::move(db);
    if (!loadLocked()) {
      db_.reset();
      return false;
    }
    lastError_.reset();
    return true;
  }

  bool loadLocked() {
    Error error;
    SqliteStatement* select = db_->statement(kSelectAll, &error);
    if (!select) return fail(std::move(error));
    std::map<std::string, Json, std::less<>> loaded;
    SqliteStatement::Step step;
    while ((step = select->step()) == SqliteStatement::Step::row) {
      // A row whose text does not parse stays in the file untouched but is not served.
      Json value = Json::parse(select->columnText(1), nullptr, /*allow_exceptions=*/false);
      if (value.is_discarded() || value.is_null()) continue;
      loaded.insert_or_assign(select->columnText(0), std::move(value));
    }
    if (step == SqliteStatement::Step::failed) return fail(select->lastError());
    stored_ = std::move(loaded);
    return true;
  }

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::unique_ptr<SqliteDatabase> db_;
  std::map<std::string, Json, std::less<>> stored_;
  std::map<std::string, Json, std::less<>> registered_;
  std::optional<Error> lastError_;
  mutable std::thread opening_;
  mutable std::once_flag openingJoined_;
};

}  // namespace

std::unique_ptr<UserDefaults> newSqliteUserDefaults(const std::filesystem::path& file) {
  return std::make_unique<SqliteUserDefaults>(file);
}

std::unique_ptr<UserDefaults> UserDefaults::create(Environment& env) {
  return newSqliteUserDefaults(env.libraryDir() / "Preferences" / "defaults.sqlite");
}

}  // namespace platform
