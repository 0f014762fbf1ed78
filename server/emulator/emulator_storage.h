#pragma once
// The emulator's state in one SQLite file: every request it received (decoded) with the
// answer it gave, a small key-value store, and the tables the operations register.
// Writes are transactional, so a killed emulator leaves the last complete state.
// Not thread-safe: the emulator serialises all calls.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.h"

namespace platform {
class SqliteDatabase;
}

namespace server {

// One request and what was done with it.
struct Exchange {
  std::int64_t sequence = 0;  // 1, 2, ... in arrival order (set by record)
  double time = 0;            // seconds since 1970
  std::string path;           // without the signature
  std::string operation;      // the operation's name, "" when the path names none
  std::string signature;      // as sent ("" when missing)
  bool signatureValid = false;
  platform::Json request;     // the decoded request object, null when it did not decode
  std::string requestError;   // why it did not decode
  int httpStatus = 200;
  platform::Json answer;      // the answer object sent (null for a fault without one)
  platform::Json fault;       // the injected fault, null when none

  platform::Json toJson() const;
};

class EmulatorStorage {
 public:
  // Opens or creates the file (its folder must exist); null with the reason in `error`.
  static std::unique_ptr<EmulatorStorage> open(const std::filesystem::path& file, std::string* error = nullptr);
  ~EmulatorStorage();

  // Stores the exchange and returns its sequence number (0 when the write failed).
  std::int64_t record(const Exchange& exchange);
  // Exchanges after `afterSequence`, oldest first; only those of one path or operation
  // when `pathOrOperation` is not empty.
  std::vector<Exchange> exchanges(const std::string& pathOrOperation = {}, std::int64_t afterSequence = 0);

  // A JSON value kept under a name; nullopt when there is none.
  std::optional<platform::Json> value(const std::string& key);
  bool setValue(const std::string& key, const platform::Json& value);

  // Creates an operation's table (constant SQL of the operation's own: CREATE TABLE IF
  // NOT EXISTS ...) and remembers how reset() empties it (DELETE FROM ...).
  bool addTable(const char* createSql, const char* clearSql, std::string* error = nullptr);
  // Empties the exchanges, the key-value store and every registered table, in one
  // transaction.
  bool reset(std::string* error = nullptr);

  // The connection, for the operations' own statements.
  platform::SqliteDatabase& database() { return *db_; }

  // Use open(); takes a connection whose schema is set up.
  explicit EmulatorStorage(std::unique_ptr<platform::SqliteDatabase> db);

 private:
  std::unique_ptr<platform::SqliteDatabase> db_;
  std::vector<const char*> clearStatements_;
};

}  // namespace server
