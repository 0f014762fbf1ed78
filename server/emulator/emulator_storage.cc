/*
 * Keeps the exchange log and named JSON values in SQLite, and empties them together with the
 * tables that operations add. open() creates the schema before it builds the object, so the other
 * methods can count on both base tables. JSON goes into TEXT columns through storedText and comes
 * back through readStored, which must stay a matching pair. Each addTable call extends the list of
 * clearing statements that reset() later runs as one transaction.
 */
#include "server/emulator/emulator_storage.h"

#include "platform/foundation/sqlite_database.h"

namespace server {
namespace {

// IF NOT EXISTS lets an existing file be opened again with its rows kept. AUTOINCREMENT never
// hands out a used number again, so sequences go on rising after a reset instead of restarting at
// 1.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS exchanges ("
    " sequence INTEGER PRIMARY KEY AUTOINCREMENT, time REAL NOT NULL, path TEXT NOT NULL,"
    " operation TEXT NOT NULL, signature TEXT NOT NULL, signature_valid INTEGER NOT NULL,"
    " request TEXT NOT NULL, request_error TEXT NOT NULL, http_status INTEGER NOT NULL,"
    " answer TEXT NOT NULL, fault TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS state (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

platform::Json parsedOrNull(const std::string& text) {
  return platform::parseJson(text).value_or(platform::Json());
}

// Scalars are stored inside a one-element list: the strict parser reads only objects
// and lists back.
std::string storedText(const platform::Json& value) {
  // For example 5 is stored as [5] and null as [null], while {"a":1} is stored unchanged.
  return platform::toJsonText(value.is_structured() ? value : platform::Json::array({value}));
}
// Undoes the wrapping of storedText: [5] reads back as 5, but [{"a":1}] stays a list because its
// element is structured. Text that does not parse reads as null.
platform::Json readStored(const std::string& text) {
  platform::Json value = parsedOrNull(text);
  if (value.is_array() && value.size() == 1 && !value[0].is_structured()) return value[0];
  return value;
}

}  // namespace

// Every member is written, even when empty or null, so readers can rely on the keys being there.
platform::Json Exchange::toJson() const {
  return platform::Json{{"sequence", sequence},
                        {"time", time},
                        {"path", path},
                        {"operation", operation},
                        {"signature", signature},
                        {"signatureValid", signatureValid},
                        {"request", request},
                        {"requestError", requestError},
                        {"httpStatus", httpStatus},
                        {"answer", answer},
                        {"fault", fault}};
}

std::unique_ptr<EmulatorStorage> EmulatorStorage::open(const std::filesystem::path& file, std::string* error) {
  platform::Error failure;
  std::unique_ptr<platform::SqliteDatabase> db = platform::SqliteDatabase::open(file, platform::SqliteOptions{}, &failure);
  if (!db) {
    if (error) *error = "cannot open the emulator database " + file.string() + ": " + failure.description;
    return nullptr;
  }
  // exec() hands back the error, so a true result means failure; the same holds for run() on a
  // statement.
  if (auto failed = db->exec(kSchema)) {
    if (error) *error = "cannot set up the emulator database: " + failed->description;
    return nullptr;
  }
  return std::make_unique<EmulatorStorage>(std::move(db));
}

EmulatorStorage::EmulatorStorage(std::unique_ptr<platform::SqliteDatabase> db) : db_(std::move(db)) {
  // The list holds bare pointers, so each text must outlive this object, as string literals do.
  clearStatements_ = {"DELETE FROM exchanges;", "DELETE FROM state;"};
}

// Defined here because the header only forward-declares SqliteDatabase, and unique_ptr needs the
// complete type to delete it.
EmulatorStorage::~EmulatorStorage() = default;

std::int64_t EmulatorStorage::record(const Exchange& e) {
  platform::SqliteStatement* insert = db_->statement(
      "INSERT INTO exchanges (time, path, operation, signature, signature_valid, request, request_error,"
      " http_status, answer, fault) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return 0;
  // The time is bound as text with six decimals; the column's REAL affinity turns it into a
  // number.
  insert->bindText(1, std::to_string(e.time));
  insert->bindText(2, e.path);
  insert->bindText(3, e.operation);
  insert->bindText(4, e.signature);
  insert->bindInt64(5, e.signatureValid ? 1 : 0);
  insert->bindText(6, storedText(e.request));
  insert->bindText(7, e.requestError);
  insert->bindInt64(8, e.httpStatus);
  insert->bindText(9, storedText(e.answer));
  insert->bindText(10, storedText(e.fault));
  if (insert->run()) return 0;
  // The row id belongs to this connection's latest insert, so no other insert may come between the
  // two statements. Ids start at 1 here, which leaves 0 free to mean failure.
  platform::SqliteStatement* last = db_->statement("SELECT last_insert_rowid()");
  if (!last || last->step() != platform::SqliteStatement::Step::row) return 0;
  return last->columnInt64(0);
}

// The filter is bound three times: an empty one makes the first test true for every row, otherwise
// the path or the operation must match exactly. With an empty filter and afterSequence 7, rows
// from 8 on are returned.
std::vector<Exchange> EmulatorStorage::exchanges(const std::string& pathOrOperation, std::int64_t afterSequence) {
  std::vector<Exchange> out;
  platform::SqliteStatement* select = db_->statement(
      "SELECT sequence, time, path, operation, signature, signature_valid, request, request_error, http_status,"
      " answer, fault FROM exchanges WHERE sequence > ? AND (? = '' OR path = ? OR operation = ?)"
      " ORDER BY sequence");
  if (!select) return out;
  select->bindInt64(1, afterSequence);
  select->bindText(2, pathOrOperation);
  select->bindText(3, pathOrOperation);
  select->bindText(4, pathOrOperation);
  while (select->step() == platform::SqliteStatement::Step::row) {
    Exchange e;
    e.sequence = select->columnInt64(0);
    e.time = std::stod(select->columnText(1));
    e.path = select->columnText(2);
    e.operation = select->columnText(3);
    e.signature = select->columnText(4);
    e.signatureValid = select->columnInt64(5) != 0;
    e.request = readStored(select->columnText(6));
    e.requestError = select->columnText(7);
    e.httpStatus = static_cast<int>(select->columnInt64(8));
    e.answer = readStored(select->columnText(9));
    e.fault = readStored(select->columnText(10));
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<platform::Json> EmulatorStorage::value(const std::string& key) {
  platform::SqliteStatement* select = db_->statement("SELECT value FROM state WHERE key = ?");
  if (!select) return std::nullopt;
  select->bindText(1, key);
  if (select->step() != platform::SqliteStatement::Step::row) return std::nullopt;
  return readStored(select->columnText(0));
}

// The first write of a key inserts a row and later ones replace its value. True means the write
// succeeded.
bool EmulatorStorage::setValue(const std::string& key, const platform::Json& value) {
  platform::SqliteStatement* upsert =
      db_->statement("INSERT INTO state (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!upsert) return false;
  upsert->bindText(1, key);
  upsert->bindText(2, storedText(value));
  return !upsert->run();
}

bool EmulatorStorage::addTable(const char* createSql, const char* clearSql, std::string* error) {
  if (auto failed = db_->exec(createSql)) {
    if (error) *error = failed->description;
    return false;
  }
  // Added only once the table exists, since a DELETE on a missing table would make every reset
  // fail and roll back.
  clearStatements_.push_back(clearSql);
  return true;
}

bool EmulatorStorage::reset(std::string* error) {
  // IMMEDIATE takes the write lock at the start, so a competing writer is noticed before anything
  // is deleted.
  if (auto failed = db_->exec("BEGIN IMMEDIATE")) {
    if (error) *error = failed->description;
    return false;
  }
  for (const char* sql : clearStatements_) {
    if (auto failed = db_->exec(sql)) {
      // Brings back the rows already deleted by earlier statements, so a reset empties all the
      // tables or none.
      db_->exec("ROLLBACK");
      if (error) *error = failed->description;
      return false;
    }
  }
  if (auto failed = db_->exec("COMMIT")) {
    // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail.
    db_->exec("ROLLBACK");
    if (error) *error = failed->description;
    return false;
  }
  return true;
}

}  // namespace server
