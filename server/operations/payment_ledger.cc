/*
 * Keeps orders, receipts and credits in three SQLite tables and decides whether an order may be
 * credited. An order is stored with its plan, its query count is then moved on from outside, and
 * the status is worked out from count, plan and payment mark without touching the database.
 * Crediting does its checks and writes inside one transaction, so the credit and the payment mark
 * land together or not at all. A LedgerOrder is a copy of a row: later writes do not update it.
 * The exec and run calls of the database layer give a true value on failure, which is why their
 * results are negated here.
 */
#include "server/operations/payment_ledger.h"

#include "platform/foundation/sqlite_database.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"

namespace server {
namespace {

using platform::Json;
using Step = platform::SqliteStatement::Step;

// IF NOT EXISTS leaves a table that is already there as it stands, so a column changed here does
// not reach a database made earlier. paid_at_query is the one order column that may be NULL, and
// NULL means not paid.
constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS payment_orders (order_id TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
    " alternate INTEGER NOT NULL, params TEXT NOT NULL, product_id TEXT NOT NULL, price TEXT NOT NULL,"
    " currency TEXT NOT NULL, queries INTEGER NOT NULL, pending_queries INTEGER NOT NULL, fails INTEGER NOT NULL,"
    " paid_at_query INTEGER, created_ms INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS payment_receipts (sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
    " order_id TEXT NOT NULL, user_id TEXT NOT NULL, transaction_id TEXT NOT NULL, params TEXT NOT NULL,"
    " refusal TEXT NOT NULL, time_ms INTEGER NOT NULL);"
    // One credit per order and one per store transaction; web and admin credits carry no
    // store transaction (NULL, which the unique index lets repeat).
    "CREATE TABLE IF NOT EXISTS payment_credits (sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
    " order_id TEXT NOT NULL UNIQUE, store_transaction_id TEXT UNIQUE, user_id TEXT NOT NULL,"
    " product_id TEXT NOT NULL, price TEXT NOT NULL, currency TEXT NOT NULL, source TEXT NOT NULL,"
    " time_ms INTEGER NOT NULL);";
// Deletes rows but keeps the tables. AUTOINCREMENT does not reuse numbers, so receipt and credit
// sequences go on rising after a reset instead of starting again at 1.
constexpr const char* kClearTables = "DELETE FROM payment_orders; DELETE FROM payment_receipts; DELETE FROM payment_credits;";

// Whole milliseconds, with the rest cut off: 12.3456 seconds is stored as 12345. ledgerListing
// divides by 1000.0 to give seconds again.
std::int64_t nowMs() { return static_cast<std::int64_t>(EmulatorState::now() * 1000.0); }

// These words are stored in the source column and shown in messages and listings, so changing one
// leaves older rows with the old word. The return after the switch covers a value outside the
// enum.
const char* sourceName(CreditSource source) {
  switch (source) {
    case CreditSource::store: return "store";
    case CreditSource::webPage: return "web";
    case CreditSource::admin: return "admin";
  }
  return "store";
}

// A transaction that rolls back unless committed.
class LedgerTransaction {
 public:
  // IMMEDIATE takes SQLite's write lock at the start, so no other connection can write a credit
  // between the checks made in the transaction and the insert that relies on them.
  explicit LedgerTransaction(platform::SqliteDatabase& db) : db_(db), open_(!db.exec("BEGIN IMMEDIATE")) {}
  ~LedgerTransaction() {
    if (open_) db_.exec("ROLLBACK");
  }
  bool open() const { return open_; }
  bool commit() {
    // When COMMIT fails, open_ stays true and the destructor still rolls back. After a successful
    // commit it is false, so the destructor does nothing.
    if (!open_ || db_.exec("COMMIT")) return false;
    open_ = false;
    return true;
  }

 private:
  platform::SqliteDatabase& db_;
  bool open_;
};

// The order a store transaction was credited to ("" when none; nullopt when unreadable).
std::optional<std::string> creditedOrderOf(platform::SqliteDatabase& db, const std::string& transactionId) {
  platform::SqliteStatement* s = db.statement("SELECT order_id FROM payment_credits WHERE store_transaction_id = ?");
  if (!s) return std::nullopt;
  s->bindText(1, transactionId);
  Step step = s->step();
  std::optional<std::string> out;
  // The id is copied out before the reset below ends the row. A failed step matches neither branch
  // and leaves the result empty, which keeps a read error apart from a transaction that has no
  // credit.
  if (step == Step::row) out = s->columnText(0);
  else if (step == Step::done) out = "";
  s->reset();
  return out;
}

// exists tells an order without a credit from one that has it; a read error is the empty optional
// around this struct. transactionId is empty for web and admin credits, whose column is NULL.
struct ExistingCredit {
  bool exists = false;
  std::string source;
  std::string transactionId;
};
std::optional<ExistingCredit> creditOf(platform::SqliteDatabase& db, const std::string& orderId) {
  platform::SqliteStatement* s =
      db.statement("SELECT source, IFNULL(store_transaction_id, '') FROM payment_credits WHERE order_id = ?");
  if (!s) return std::nullopt;
  s->bindText(1, orderId);
  Step step = s->step();
  std::optional<ExistingCredit> out;
  if (step == Step::row) out = ExistingCredit{true, s->columnText(0), s->columnText(1)};
  else if (step == Step::done) out = ExistingCredit{};
  s->reset();
  return out;
}

CreditOutcome refused(std::string message) { return {CreditOutcome::Kind::refused, std::move(message)}; }

}  // namespace

void registerLedgerTables(OperationRegistry& registry) { registry.addTable(kCreateTables, kClearTables); }

// A new order starts with 0 queries and no payment mark whatever order.queries and
// order.paidAtQuery hold, since both are literals in the SQL. They take no placeholder, so
// parameter 8 is pending_queries and parameter 10 is created_ms. A duplicate order id breaks the
// primary key and gives false.
bool insertOrder(EmulatorState& state, const LedgerOrder& order, bool alternate, const Json& params) {
  platform::SqliteStatement* insert = state.storage().database().statement(
      "INSERT INTO payment_orders (order_id, user_id, alternate, params, product_id, price, currency, queries,"
      " pending_queries, fails, paid_at_query, created_ms) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, NULL, ?)");
  if (!insert) return false;
  insert->bindText(1, order.orderId);
  insert->bindText(2, order.userId);
  insert->bindInt64(3, alternate ? 1 : 0);
  insert->bindText(4, platform::toJsonText(params));
  insert->bindText(5, order.productId);
  insert->bindText(6, order.price);
  insert->bindText(7, order.currency);
  insert->bindInt64(8, order.pendingQueries);
  insert->bindInt64(9, order.fails ? 1 : 0);
  insert->bindInt64(10, nowMs());
  return !insert->run();
}

// Stores a total, not an increment: the caller adds the current query to the count it read.
// creditOrder later copies this stored number into paid_at_query, so a count that is not stored
// shifts the point from which a paid order's pending queries are counted.
bool setQueries(EmulatorState& state, const std::string& orderId, std::int64_t queries) {
  platform::SqliteStatement* update =
      state.storage().database().statement("UPDATE payment_orders SET queries = ? WHERE order_id = ?");
  if (!update) return false;
  update->bindInt64(1, queries);
  update->bindText(2, orderId);
  return !update->run();
}

// Leaves the query count and the payment mark alone, so a new plan applies to queries already
// made. An order with 5 queries that is set to fail after 2 answers failed at once, because 5 is
// above 2.
bool setPlan(EmulatorState& state, const std::string& orderId, std::int64_t pendingQueries, bool fails) {
  platform::SqliteStatement* update = state.storage().database().statement(
      "UPDATE payment_orders SET pending_queries = ?, fails = ? WHERE order_id = ?");
  if (!update) return false;
  update->bindInt64(1, pendingQueries);
  update->bindInt64(2, fails ? 1 : 0);
  update->bindText(3, orderId);
  return !update->run();
}

std::optional<LedgerOrder> findOrder(EmulatorState& state, const std::string& orderId, bool* readFailed) {
  // Cleared first, so the caller can trust the flag on each path: false with no order means the id
  // is unknown, true means the database gave no answer.
  if (readFailed) *readFailed = false;
  platform::SqliteStatement* s = state.storage().database().statement(
      "SELECT user_id, product_id, price, currency, queries, pending_queries, fails, IFNULL(paid_at_query, -1)"
      " FROM payment_orders WHERE order_id = ?");
  if (!s) {
    if (readFailed) *readFailed = true;
    return std::nullopt;
  }
  s->bindText(1, orderId);
  Step step = s->step();
  if (step != Step::row) {
    if (readFailed) *readFailed = step == Step::failed;
    s->reset();
    return std::nullopt;
  }
  LedgerOrder order;
  order.orderId = orderId;
  order.userId = s->columnText(0);
  order.productId = s->columnText(1);
  order.price = s->columnText(2);
  order.currency = s->columnText(3);
  order.queries = s->columnInt64(4);
  order.pendingQueries = s->columnInt64(5);
  order.fails = s->columnInt64(6) != 0;
  // NULL was read as -1. Zero must count as paid, since an order can be credited before its first
  // status query.
  if (s->columnInt64(7) >= 0) order.paidAtQuery = s->columnInt64(7);
  s->reset();
  return order;
}

// The order of the tests matters: a negative plan hides even a payment, and a failing order never
// reaches the paid branch. With pendingQueries 2, a failing order answers pending for queries 1
// and 2 and failed from 3. An order paid at query 5 with the same plan answers pending for 6 and
// 7, as the differences 1 and 2 are within the plan, and paid from 8.
std::int64_t answeredStatus(const LedgerOrder& order) {
  if (order.pendingQueries < 0) return kOrderPending;
  if (order.fails) return order.queries <= order.pendingQueries ? kOrderPending : kOrderFailed;
  if (!order.paidAtQuery) return kOrderPending;
  return order.queries - *order.paidAtQuery <= order.pendingQueries ? kOrderPending : kOrderPaid;
}

CreditOutcome creditOrder(EmulatorState& state, const LedgerOrder& order, CreditSource source,
                          const std::string& storeTransactionId) {
  platform::SqliteDatabase& db = state.storage().database();
  // Each return before the commit, refusals included, leaves through this object's destructor,
  // which rolls back whatever was written.
  LedgerTransaction transaction(db);
  if (!transaction.open()) return refused("Internal error: the ledger cannot be written");

  // The store transaction is looked up before the order's own credit so that a receipt sent again
  // for the same order answers alreadyCredited. The check further down would refuse it as an order
  // already paid.
  if (source == CreditSource::store) {
    std::optional<std::string> creditedTo = creditedOrderOf(db, storeTransactionId);
    if (!creditedTo) return refused("Internal error: the ledger cannot be read");
    if (*creditedTo == order.orderId) return {CreditOutcome::Kind::alreadyCredited, {}};
    if (!creditedTo->empty())
      return refused("Transaction " + storeTransactionId + " was already credited to order " + *creditedTo);
  }
  std::optional<ExistingCredit> existing = creditOf(db, order.orderId);
  if (!existing) return refused("Internal error: the ledger cannot be read");
  // A store payment that gets here belongs to a different transaction than the existing credit, or
  // the credit came from the web page or the admin interface, so it is refused. The message names
  // the source when there is no transaction id.
  if (existing->exists) {
    if (source != CreditSource::store) return {CreditOutcome::Kind::alreadyCredited, {}};
    return refused("Order " + order.orderId + " is already paid" +
                   (existing->transactionId.empty() ? " (" + existing->source + ")"
                                                    : " by transaction " + existing->transactionId));
  }
  // Tested after the existing credit, so a paid order later set to fail still reports its credit.
  // The flag comes from the caller's copy; after setPlan, read the order again or update the copy
  // before crediting.
  if (order.fails) return refused("Order " + order.orderId + " has failed; it takes no payment");

  platform::SqliteStatement* insert =
      source == CreditSource::store
          ? db.statement("INSERT INTO payment_credits (order_id, store_transaction_id, user_id, product_id, price,"
                         " currency, source, time_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
          : db.statement("INSERT INTO payment_credits (order_id, store_transaction_id, user_id, product_id, price,"
                         " currency, source, time_ms) VALUES (?, NULL, ?, ?, ?, ?, ?, ?)");
  if (!insert) return refused("Internal error: the ledger cannot be written");
  // The running index absorbs the parameter that only the store statement has: user_id is
  // parameter 3 for a store credit and 2 for the others, where NULL is written in the SQL. The
  // binds must keep the column order.
  int i = 1;
  insert->bindText(i++, order.orderId);
  if (source == CreditSource::store) insert->bindText(i++, storeTransactionId);
  insert->bindText(i++, order.userId);
  insert->bindText(i++, order.productId);
  insert->bindText(i++, order.price);
  insert->bindText(i++, order.currency);
  insert->bindText(i++, sourceName(source));
  insert->bindInt64(i++, nowMs());
  if (insert->run()) return refused("Internal error: the credit could not be written");
  // Takes the count from the row, not from order.queries, so a copy read earlier cannot set a
  // wrong mark. Exactly one changed row is required: if the order is missing or already marked,
  // the credit inserted above is rolled back too.
  platform::SqliteStatement* paid =
      db.statement("UPDATE payment_orders SET paid_at_query = queries WHERE order_id = ? AND paid_at_query IS NULL");
  if (!paid) return refused("Internal error: the order could not be marked paid");
  paid->bindText(1, order.orderId);
  if (paid->run() || db.changes() != 1) return refused("Internal error: the order could not be marked paid");
  if (!transaction.commit()) return refused("Internal error: the credit could not be committed");
  // Logged only after the commit, so the log does not report a credit that was rolled back.
  state.log("order " + order.orderId + " credited (" + sourceName(source) +
            (storeTransactionId.empty() ? std::string(")") : ", transaction " + storeTransactionId + ")"));
  return {CreditOutcome::Kind::credited, {}};
}

// Adds a row for each call, refused receipts included, and nothing ties order_id to
// payment_orders, so repeated receipts and receipts for unknown orders are kept as well. An empty
// refusal is what marks acceptance when the row is listed.
void recordReceipt(EmulatorState& state, const std::string& orderId, const std::string& userId,
                   const std::string& transactionId, const Json& params, const std::string& refusal) {
  platform::SqliteStatement* insert = state.storage().database().statement(
      "INSERT INTO payment_receipts (order_id, user_id, transaction_id, params, refusal, time_ms)"
      " VALUES (?, ?, ?, ?, ?, ?)");
  if (!insert) return;
  insert->bindText(1, orderId);
  insert->bindText(2, userId);
  insert->bindText(3, transactionId);
  insert->bindText(4, platform::toJsonText(params));
  insert->bindText(5, refusal);
  insert->bindInt64(6, nowMs());
  if (insert->run()) state.log("the receipt for order " + orderId + " could not be recorded");
}

Json ledgerListing(EmulatorState& state) {
  platform::SqliteDatabase& db = state.storage().database();
  Json orders = Json::array();
  // rowid settles the order of rows created in the same millisecond.
  if (platform::SqliteStatement* s = db.statement(
          "SELECT order_id, user_id, alternate, params, product_id, price, currency, queries, pending_queries, fails,"
          " IFNULL(paid_at_query, -1), created_ms FROM payment_orders ORDER BY created_ms, rowid")) {
    while (s->step() == Step::row) {
      // Filled only with the fields answeredStatus reads, so the listing and the status query
      // share one rule. The status is that of the queries made so far: right after a credit the
      // difference is 0, so paid is true while status is still pending until a further query.
      LedgerOrder order;
      order.queries = s->columnInt64(7);
      order.pendingQueries = s->columnInt64(8);
      order.fails = s->columnInt64(9) != 0;
      if (s->columnInt64(10) >= 0) order.paidAtQuery = s->columnInt64(10);
      orders.push_back(Json{{"orderId", s->columnText(0)},
                            {"userId", s->columnText(1)},
                            {"alternate", s->columnInt64(2) != 0},
                            {"params", platform::parseJson(s->columnText(3)).value_or(Json())},
                            {"productId", s->columnText(4)},
                            {"price", s->columnText(5)},
                            {"currency", s->columnText(6)},
                            {"queries", order.queries},
                            {"pendingQueries", order.pendingQueries},
                            {"fails", order.fails},
                            {"paid", order.paidAtQuery.has_value()},
                            {"status", answeredStatus(order)},
                            {"created", static_cast<double>(s->columnInt64(11)) / 1000.0},
                            {"receipts", Json::array()},
                            {"credits", Json::array()}});
    }
    s->reset();
  }
  // Copies the entry into the order with the same id. An entry whose order is not listed appears
  // only in the flat list. Call it before the entry is moved there, since a moved entry no longer
  // has its id.
  auto attach = [&orders](const char* member, const Json& entry) {
    for (Json& order : orders)
      if (order["orderId"] == entry["orderId"]) order[member].push_back(entry);
  };
  Json receipts = Json::array();
  if (platform::SqliteStatement* s = db.statement(
          "SELECT sequence, order_id, user_id, transaction_id, params, refusal, time_ms FROM payment_receipts"
          " ORDER BY sequence")) {
    while (s->step() == Step::row) {
      Json receipt{{"sequence", s->columnInt64(0)},
                   {"orderId", s->columnText(1)},
                   {"userId", s->columnText(2)},
                   {"transactionId", s->columnText(3)},
                   {"params", platform::parseJson(s->columnText(4)).value_or(Json())},
                   {"accepted", s->columnText(5).empty()},
                   {"refusal", s->columnText(5)},
                   {"time", static_cast<double>(s->columnInt64(6)) / 1000.0}};
      attach("receipts", receipt);
      receipts.push_back(std::move(receipt));
    }
    s->reset();
  }
  Json credits = Json::array();
  if (platform::SqliteStatement* s = db.statement(
          "SELECT sequence, order_id, store_transaction_id, user_id, product_id, price, currency, source, time_ms"
          " FROM payment_credits ORDER BY sequence")) {
    while (s->step() == Step::row) {
      const std::string transactionId = s->columnText(2);
      Json credit{{"sequence", s->columnInt64(0)},
                  {"orderId", s->columnText(1)},
                  {"storeTransactionId", transactionId.empty() ? Json() : Json(transactionId)},
                  {"userId", s->columnText(3)},
                  {"productId", s->columnText(4)},
                  {"price", s->columnText(5)},
                  {"currency", s->columnText(6)},
                  {"source", s->columnText(7)},
                  {"time", static_cast<double>(s->columnInt64(8)) / 1000.0}};
      attach("credits", credit);
      credits.push_back(std::move(credit));
    }
    s->reset();
  }
  return Json{{"orders", std::move(orders)}, {"receipts", std::move(receipts)}, {"credits", std::move(credits)}};
}

}  // namespace server
