#pragma once
// The store's default payment queue: payments go in, transactions come out to the queue's
// observers. The stand-in plays the store's side: it asks the player through the store
// sheet (store_sheet.h) or answers as the knobs say (store_knobs.h), charges, writes the
// paid transaction into the receipt file, and keeps every unfinished transaction in the
// app container, so that one left unfinished when the process ends is delivered again to
// the first observer added in the next process, as on a device.
//
// env.shared<PaymentQueue>() is the default queue. Main thread only; observers are
// called on the main queue, never from inside the call that caused the change. Every
// change is written (and synced) to the container before any observer hears of it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/weak_anchor.h"
#include "platform/storekit/store_knobs.h"
#include "platform/storekit/transaction_file.h"

namespace platform {
class Environment;
}  // namespace platform

namespace platform::storekit {

class PaymentQueue;
class StoreSheet;
struct Product;
struct CatalogueProduct;

enum class TransactionState : int { purchasing = 0, purchased = 1, failed = 2, restored = 3, deferred = 4 };

// A request to buy a product.
struct Payment {
  std::string productIdentifier;
  int quantity = 1;
  // The app's own text carried through the purchase and back with every delivery.
  std::optional<std::string> applicationUsername;

  static Payment forProduct(const Product& product);
};

// One payment in the queue. The queue changes it in place as the store answers.
class PaymentTransaction {
 public:
  // Null until the store has charged (purchased), and for a delivery that lost it.
  const std::optional<std::string>& transactionIdentifier() const { return identifier_; }
  TransactionState transactionState() const { return state_; }
  // Set when the state is failed.
  const std::optional<Error>& error() const { return error_; }
  const Payment& payment() const { return payment_; }
  // When the state last changed, seconds since 1970.
  double transactionDate() const { return date_; }

 private:
  friend class PaymentQueue;
  std::int64_t seq_ = 0;  // its row in the transaction file; 0: not stored
  // What the app has been told.
  std::optional<std::string> identifier_;
  TransactionState state_ = TransactionState::purchasing;
  std::optional<Error> error_;
  Payment payment_;
  double date_ = 0;
  // What the store holds (and has written); told on the main queue's next turn.
  std::optional<std::string> storeIdentifier_;
  TransactionState storeState_ = TransactionState::purchasing;
  std::optional<Error> storeError_;
  double storeDate_ = 0;
};

using TransactionList = std::vector<std::shared_ptr<PaymentTransaction>>;

class PaymentTransactionObserver {
 public:
  virtual ~PaymentTransactionObserver() = default;
  // Transactions whose state changed (or, for the first observer of a process, the
  // unfinished ones of earlier processes).
  virtual void paymentQueueUpdatedTransactions(PaymentQueue& queue, const TransactionList& transactions) = 0;
};

class PaymentQueue {
 public:
  static std::unique_ptr<PaymentQueue> create(Environment& env);
  explicit PaymentQueue(Environment& env);
  ~PaymentQueue();
  PaymentQueue(const PaymentQueue&) = delete;
  PaymentQueue& operator=(const PaymentQueue&) = delete;

  // Held weakly; adding an observer that is already there changes nothing. The first
  // observer added in a process gets, on the next turn of the main queue, the unfinished
  // transactions of earlier processes.
  void addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer);
  void removeTransactionObserver(const PaymentTransactionObserver* observer);

  // Adds a transaction for the payment (purchasing) and asks the player. A product the
  // catalogue does not sell, a quantity below 1, or a store that cannot keep its file
  // ends the transaction as failed (with the reason) instead.
  void addPayment(const Payment& payment);
  // Removes a transaction that is purchased, failed or restored from the queue and from
  // the container; it never comes back. False (nothing changes) for one still purchasing
  // or deferred, or one not in the queue.
  bool finishTransaction(const std::shared_ptr<PaymentTransaction>& transaction);
  // The transactions in the queue, oldest first (restored ones only once delivered).
  const TransactionList& transactions() const { return transactions_; }

  // Why the transaction file cannot be used (unreadable, not the store's), or nullopt.
  // With such a file the queue takes no payments and the file is left untouched.
  const std::optional<Error>& storageError() const { return storageError_; }

  // --- the store's side, for tests and the sheet
  // The parent approves every deferred purchase: each becomes purchased.
  void approveDeferredTransactions();
  // The sheet shown now, or null.
  StoreSheet* sheet() const { return sheet_.get(); }

  // Rewrites the receipt file from every paid transaction (a receipt refresh; without
  // `evenWithoutPurchases`, only when there is one). The error when the store has no
  // signing key or the file cannot be written.
  std::optional<Error> writeReceipt(bool evenWithoutPurchases = true);

 private:
  using TransactionPtr = std::shared_ptr<PaymentTransaction>;
  void deliverRestored();
  void notify(const TransactionList& changed);
  // Tells the observers, on the next turn, the store-side values written just now.
  void commit(const TransactionPtr& transaction);
  std::optional<Error> save(PaymentTransaction& transaction);
  // The catalogue's product of the transaction; without one (no catalogue, a product it
  // does not sell) the transaction fails and nullopt is returned.
  std::optional<CatalogueProduct> productFor(const TransactionPtr& transaction);
  void ask(const TransactionPtr& transaction);
  void sheetAnswered(bool buy);
  void answer(const TransactionPtr& transaction, const StoreKnobs& knobs);
  void defer(const TransactionPtr& transaction, const StoreKnobs& knobs);
  void purchase(const TransactionPtr& transaction);
  void fail(const TransactionPtr& transaction, Error error);
  StoredTransaction stored(const PaymentTransaction& transaction) const;
  double now() const;

  Environment& env_;
  std::unique_ptr<TransactionFile> file_;
  std::optional<Error> storageError_;
  TransactionList transactions_;
  std::vector<std::weak_ptr<PaymentTransactionObserver>> observers_;
  bool restoredDelivered_ = false;
  std::unique_ptr<StoreSheet> sheet_;
  std::shared_ptr<PaymentTransaction> sheetTransaction_;
  TransactionList waitingForSheet_;
  std::vector<Timer> approvals_;
  WeakAnchor anchor_;
};

}  // namespace platform::storekit
