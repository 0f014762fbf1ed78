/*
 * Keeps the store's transactions in two SQLite tables, one for unfinished work and one for the
 * receipt's content. open() prepares folder, file and schema; the other methods take a prepared
 * statement from the database, bind it by position, and run it or step through its rows. Parameter
 * numbers and column indexes must match the SQL constants, so both change together. For writes an
 * empty optional means success; for the two readers it means failure.
 */
#include <functional>

#include "platform/foundation/file_system.h"
#include "platform/foundation/sqlite_database.h"
#include "platform/storekit/store_catalogue.h"
#include "platform/storekit/transaction_file.h"

namespace platform::storekit {

namespace {

// Runs on every open, and IF NOT EXISTS leaves existing tables as they are, so editing a column
// here does not change files already created. AUTOINCREMENT never hands out the `seq` of a deleted
// row again, so an old number cannot come to mean a newer transaction.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS transactions ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " transaction_id TEXT,"
    " product_id TEXT NOT NULL,"
    " quantity INTEGER NOT NULL,"
    " application_username TEXT,"
    " state INTEGER NOT NULL,"
    " error_domain TEXT,"
    " error_code INTEGER,"
    " error_description TEXT,"
    " date INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS paid ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " transaction_id TEXT NOT NULL UNIQUE,"
    " product_id TEXT NOT NULL,"
    " price TEXT NOT NULL,"
    " currency TEXT NOT NULL,"
    " purchase_date TEXT NOT NULL);";
// RETURNING hands back the new row's `seq` from the insert itself, with no second query.
constexpr const char* kInsert =
    "INSERT INTO transactions (transaction_id, product_id, quantity, application_username, state,"
    " error_domain, error_code, error_description, date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) RETURNING seq";
// Product, quantity and username keep the values they were inserted with. Here ?1 is the key in
// the WHERE clause, and the new values start at ?2.
constexpr const char* kUpdate =
    "UPDATE transactions SET transaction_id = ?2, state = ?3, error_domain = ?4, error_code = ?5,"
    " error_description = ?6, date = ?7 WHERE seq = ?1";
constexpr const char* kDelete = "DELETE FROM transactions WHERE seq = ?1";
// `transaction_id` is unique, so marking the same purchase again adds no second receipt entry. OR
// IGNORE makes that a success, which lets markPurchased() go on to its update.
constexpr const char* kInsertPaid =
    "INSERT OR IGNORE INTO paid (transaction_id, product_id, price, currency, purchase_date)"
    " VALUES (?1, ?2, ?3, ?4, ?5)";
// The three IS NULL columns, indexes 10 to 12, let the reader tell an absent value from an empty
// text or a zero code.
constexpr const char* kSelectUnfinished =
    "SELECT seq, transaction_id, product_id, quantity, application_username, state, error_domain,"
    " error_code, error_description, date, transaction_id IS NULL, application_username IS NULL,"
    " error_code IS NULL FROM transactions ORDER BY seq";
constexpr const char* kSelectPaid =
    "SELECT transaction_id, product_id, price, currency, purchase_date FROM paid ORDER BY seq";

void bindOptional(SqliteStatement& s, int index, const std::optional<std::string>& text) {
  if (text) s.bindText(index, *text);  // unbound parameters are NULL
}

// Fills three parameters in a row: `first` = 6 sets 6, 7 and 8. Without an error all three stay
// NULL, and unfinished() reads a NULL code as "no error".
void bindError(SqliteStatement& s, int first, const std::optional<Error>& error) {
  if (!error) return;
  s.bindText(first, error->domain);
  s.bindInt64(first + 1, error->code);
  s.bindText(first + 2, error->description);
}

// Returns the error of preparing the statement or, after binding, whatever run() reports. It suits
// statements that give no rows back; insert() needs one and steps by itself.
std::optional<Error> withStatement(SqliteDatabase& db, const char* sql,
                                   const std::function<void(SqliteStatement&)>& bind) {
  Error error;
  SqliteStatement* s = db.statement(sql, &error);
  if (!s) return error;
  bind(*s);
  return s->run();
}

}  // namespace

TransactionFile::TransactionFile(std::unique_ptr<SqliteDatabase> db) : db_(std::move(db)) {}
TransactionFile::~TransactionFile() = default;

std::unique_ptr<TransactionFile> TransactionFile::open(const std::filesystem::path& file, Error* error) {
  // Reasons are collected here first because the caller may pass a null `error`.
  Error failure;
  if (!createPrivateFolders(file.parent_path(), &failure)) {
    if (error) *error = storeError(storeErrorUnknown, "the store's folder is unusable: " + failure.description);
    return nullptr;
  }
  SqliteOptions options;
  options.fileMode = 0600;
  options.fullSync = true;
  auto db = SqliteDatabase::open(file, options, &failure);
  // If the open failed, its error stands in for the schema's, so both failures leave through the
  // same branch.
  std::optional<Error> schema = db ? db->exec(kSchema) : std::optional<Error>(failure);
  if (schema) {
    if (error)
      *error = storeError(storeErrorUnknown, "the store's transaction file is unreadable: " + schema->description);
    return nullptr;
  }
  // The constructor is private, which rules out make_unique.
  return std::unique_ptr<TransactionFile>(new TransactionFile(std::move(db)));
}

std::optional<Error> TransactionFile::insert(StoredTransaction& t) {
  Error error;
  SqliteStatement* s = db_->statement(kInsert, &error);
  if (!s) return error;
  bindOptional(*s, 1, t.transactionId);
  s->bindText(2, t.productId);
  s->bindInt64(3, t.quantity);
  bindOptional(*s, 4, t.applicationUsername);
  s->bindInt64(5, t.state);
  bindError(*s, 6, t.error);
  // Seconds are stored as whole milliseconds and the rest is cut off: 12.3456 becomes 12345 and
  // reads back as 12.345.
  s->bindInt64(9, static_cast<std::int64_t>(t.date * 1000));
  // A successful insert yields exactly one row, the new `seq`, so any other step result counts as
  // an error and leaves `t.seq` untouched.
  if (s->step() != SqliteStatement::Step::row) return s->lastError();
  t.seq = s->columnInt64(0);
  s->reset();
  return std::nullopt;
}

std::optional<Error> TransactionFile::update(const StoredTransaction& t) {
  return withStatement(*db_, kUpdate, [&](SqliteStatement& s) {
    s.bindInt64(1, t.seq);
    bindOptional(s, 2, t.transactionId);
    s.bindInt64(3, t.state);
    bindError(s, 4, t.error);
    s.bindInt64(7, static_cast<std::int64_t>(t.date * 1000));
  });
}

std::optional<Error> TransactionFile::markPurchased(const StoredTransaction& t, const ReceiptTransaction& paid) {
  // IMMEDIATE takes the write lock at once, so a competing writer makes this fail here, before
  // anything has been changed.
  if (auto e = db_->exec("BEGIN IMMEDIATE")) return e;
  std::optional<Error> e = withStatement(*db_, kInsertPaid, [&](SqliteStatement& s) {
    s.bindText(1, paid.transactionId);
    s.bindText(2, paid.productId);
    s.bindText(3, paid.price);
    s.bindText(4, paid.currency);
    s.bindText(5, paid.purchaseDate);
  });
  if (!e) e = update(t);
  if (!e) e = db_->exec("COMMIT");
  // Reached after a failed insert, update or commit. The rollback's own result is dropped so the
  // caller gets the error that caused it.
  if (e) (void)db_->exec("ROLLBACK");
  return e;
}

std::optional<Error> TransactionFile::remove(std::int64_t seq) {
  return withStatement(*db_, kDelete, [&](SqliteStatement& s) { s.bindInt64(1, seq); });
}

std::optional<std::vector<StoredTransaction>> TransactionFile::unfinished(Error* error) {
  Error failure;
  SqliteStatement* s = db_->statement(kSelectUnfinished, &failure);
  std::vector<StoredTransaction> out;
  // A missing statement counts as a failed first step, so one branch below handles both failures.
  // The loop has no condition and ends only through the returns; `s` is not null whenever the next
  // step is taken.
  for (SqliteStatement::Step step = s ? s->step() : SqliteStatement::Step::failed;;
       step = s->step()) {
    // An empty table gives an empty list, which callers must keep apart from the nullopt of a
    // failed read.
    if (step == SqliteStatement::Step::done) return out;
    if (step == SqliteStatement::Step::failed) {
      if (error) *error = s ? s->lastError() : failure;
      return std::nullopt;
    }
    StoredTransaction t;
    t.seq = s->columnInt64(0);
    if (!s->columnInt64(10)) t.transactionId = s->columnText(1);
    t.productId = s->columnText(2);
    t.quantity = static_cast<int>(s->columnInt64(3));
    if (!s->columnInt64(11)) t.applicationUsername = s->columnText(4);
    t.state = static_cast<int>(s->columnInt64(5));
    if (!s->columnInt64(12)) t.error = Error::make(s->columnText(6), s->columnInt64(7), s->columnText(8));
    t.date = static_cast<double>(s->columnInt64(9)) / 1000;
    // Accepts states 0 to 4 and a non-empty product. One bad row fails the whole read instead of
    // giving back a shortened list.
    if (t.state < 0 || t.state > 4 || t.productId.empty()) {
      // Leaving in the middle of the rows, so the statement has to be reset before its next use.
      s->reset();
      if (error) *error = storeError(storeErrorUnknown, "the store's transaction file holds a bad row");
      return std::nullopt;
    }
    out.push_back(std::move(t));
  }
}

std::optional<std::vector<ReceiptTransaction>> TransactionFile::paid(Error* error) {
  Error failure;
  SqliteStatement* s = db_->statement(kSelectPaid, &failure);
  std::vector<ReceiptTransaction> out;
  for (SqliteStatement::Step step = s ? s->step() : SqliteStatement::Step::failed;;
       step = s->step()) {
    if (step == SqliteStatement::Step::done) return out;
    if (step == SqliteStatement::Step::failed) {
      if (error) *error = s ? s->lastError() : failure;
      return std::nullopt;
    }
    // Filled by position: the column order in kSelectPaid has to follow the order of the struct's
    // fields.
    out.push_back({s->columnText(0), s->columnText(1), s->columnText(2), s->columnText(3), s->columnText(4)});
  }
}

}  // namespace platform::storekit
