#pragma once
// The emulator's money ledger: orders (priced from the store catalogue when created),
// the receipts sent for them with the verdict each got, and the credits. A credit is
// the one record that an order was paid: at most one per order and at most one per
// store transaction (both unique in the table), written in the same SQLite transaction
// that marks its order paid, so an order is paid exactly when it holds a credit.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"

namespace server {

class EmulatorState;
class OperationRegistry;

// Order status values of the status query's answer.
inline constexpr std::int64_t kOrderPending = 0;
inline constexpr std::int64_t kOrderPaid = 1;
inline constexpr std::int64_t kOrderFailed = -1;

struct LedgerOrder {
  std::string orderId;
  std::string userId;
  std::string productId;
  std::string price;     // the catalogue's decimal text when the order was made
  std::string currency;
  std::int64_t queries = 0;         // status queries answered so far
  std::int64_t pendingQueries = 0;  // queries answered pending before the outcome shows; -1: for ever
  bool fails = false;               // the scenario fails it instead of letting it be paid
  std::optional<std::int64_t> paidAtQuery;  // set with its credit: `queries` at that moment
};

// Registers the ledger's tables (emptied by a reset).
void registerLedgerTables(OperationRegistry& registry);

// Stores a new order with the request's parameters; false when it cannot be written.
bool insertOrder(EmulatorState& state, const LedgerOrder& order, bool alternate, const platform::Json& params);
// The order's status query count.
bool setQueries(EmulatorState& state, const std::string& orderId, std::int64_t queries);
// The order's plan (admin settling).
bool setPlan(EmulatorState& state, const std::string& orderId, std::int64_t pendingQueries, bool fails);

// The order, or nullopt (with `readFailed` set when the database could not be read).
std::optional<LedgerOrder> findOrder(EmulatorState& state, const std::string& orderId, bool* readFailed = nullptr);

// What a status query answers for an order that has had `order.queries` queries (this
// one counted): pending for ever, failed after its pending queries, pending until it is
// credited, then paid after its pending queries counted from the credit.
std::int64_t answeredStatus(const LedgerOrder& order);

// Where a credit came from.
enum class CreditSource { store, webPage, admin };

struct CreditOutcome {
  enum class Kind { credited, alreadyCredited, refused };
  Kind kind = Kind::refused;
  std::string message;  // why it was refused
};

// Credits `order` (paid through the store with `storeTransactionId`, or on the web page
// or by the admin interface without one) and marks it paid, in one transaction:
// - the same store transaction already credited to this order: alreadyCredited, nothing written;
// - the transaction credited to another order, or this order already credited otherwise,
//   or an order the scenario fails: refused, nothing written;
// - a web or admin credit of an order already credited: alreadyCredited.
CreditOutcome creditOrder(EmulatorState& state, const LedgerOrder& order, CreditSource source,
                          const std::string& storeTransactionId = {});

// Records a receipt sent for an order with the verdict it got ("" when accepted).
void recordReceipt(EmulatorState& state, const std::string& orderId, const std::string& userId,
                   const std::string& transactionId, const platform::Json& params, const std::string& refusal);

// {"orders": [... each with its "receipts" and "credits"], "receipts": [...], "credits": [...]}.
platform::Json ledgerListing(EmulatorState& state);

}  // namespace server
