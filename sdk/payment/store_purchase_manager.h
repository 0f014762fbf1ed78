#pragma once
// Buys one product for one order of one player through the store's payment queue: the
// order travels inside the payment's user name text, every paid transaction goes to the
// pending store (pending_transaction_store.h), which hands paid records back one at a
// time for verification by the delegate, and a store transaction is finished only once
// the server has answered. env.shared<StorePurchaseManager>() (sharedManager()). Main
// thread; the verification completion may be called from any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/weak_anchor.h"
#include "sdk/payment/pending_transaction_store.h"

namespace platform {
class Environment;
namespace storekit {
class PaymentTransaction;
class ProductsRequest;
class ReceiptRefreshRequest;
struct ProductsResponse;
}
}  // namespace platform

namespace sdk {

// The manager's status.
enum StorePurchaseStatus : int { kStoreIdle = 0, kStoreRequestingProduct = 1, kStorePurchasing = 2, kStoreVerifying = 4 };

// Error codes of the purchase-error domain.
enum StorePurchaseError : int {
  kPurchaseBusy = 40001,
  kPurchaseParametersMissing = 40002,
  kProductNotFound = 40004,
  kPurchaseNotConfirmed = 40006,
  kProductsRequestFailed = 40007,
  kPurchaseNotReady = 40008,
  kPurchaseUnfinished = 40009,
  // The purchase waits for someone's approval; it arrives as purchased once approved.
  kPurchaseAwaitsApproval = 40010,
};

// Results of a verification.
enum VerifyResult : int { kVerified = 1, kRejected = 2, kKeepForLater = 3 };

enum class StorePurchaseOperation {
  verifyRecord,
  storeStatusChanged,
  purchased,
  purchaseFailed,
  purchaseSucceeded,
  purchaseVerifyFailed,
  pendingSucceeded,
  pendingVerifyFailed,
};

// Every operation is called only when respondsTo answers true for it.
class StorePurchaseDelegate {
 public:
  virtual ~StorePurchaseDelegate() = default;
  virtual bool respondsTo(StorePurchaseOperation operation) const = 0;
  // Verifies `record` with the server; `completion` takes 1 verified, 2 rejected, 3 keep
  // for later, any other value failed. Call it once, from any thread.
  virtual void verifyRecord(const StoreRecordPtr& record, std::function<void(int result)> completion) {
    (void)record;
    completion(0);
  }
  virtual void storeStatusChanged(int status) { (void)status; }
  virtual void purchased(const StoreRecordPtr& record) { (void)record; }
  // `record` is null when the purchase could not start.
  virtual void purchaseFailed(const StoreRecordPtr& record, const std::optional<platform::Error>& error) {
    (void)record;
    (void)error;
  }
  virtual void purchaseSucceeded(const StoreRecordPtr& record) { (void)record; }
  virtual void purchaseVerifyFailed(const StoreRecordPtr& record, const std::optional<platform::Error>& error) {
    (void)record;
    (void)error;
  }
  virtual void pendingSucceeded(const StoreRecordPtr& record) { (void)record; }
  virtual void pendingVerifyFailed(const StoreRecordPtr& record, const std::optional<platform::Error>& error) {
    (void)record;
    (void)error;
  }
};

class StorePurchaseManager final : public PendingTransactionStore::Delegate {
 public:
  static std::unique_ptr<StorePurchaseManager> create(platform::Environment& env);
  // The current environment's manager.
  static StorePurchaseManager& sharedManager();
  explicit StorePurchaseManager(platform::Environment& env);
  ~StorePurchaseManager() override;
  StorePurchaseManager(const StorePurchaseManager&) = delete;
  StorePurchaseManager& operator=(const StorePurchaseManager&) = delete;

  // Held weakly.
  void setDelegate(std::weak_ptr<StorePurchaseDelegate> delegate) { delegate_ = std::move(delegate); }

  // Creates the pending store on first call, observes the payment queue (once per
  // process) and checks the pending records 3 s later.
  void startObserving();
  // Buys `productId` for `orderId` of `userId`: refused with 40008, 40009, 40001 or 40002
  // (in that order) through purchaseFailed(null, error).
  void purchase(const std::optional<std::string>& userId, const std::optional<std::string>& productId,
                const std::optional<std::string>& orderId);
  // A stored record waits in the store or for verification (status 2, 3 or 4).
  bool hasUnfinishedTransaction();
  // Settles or submits each stored record by its status.
  void checkPending();
  void clearPendingStore();
  // From the pending store: the one record released for verification.
  void verify(const StoreRecordPtr& record) override;

  int status() const { return status_; }
  const StoreRecordPtr& currentModel() const { return currentModel_; }
  // Null until startObserving().
  PendingTransactionStore* pendingStore() const { return pendingStore_.get(); }
  const std::optional<std::string>& orderId() const { return orderId_; }
  const std::optional<std::string>& productIdentifier() const { return productIdentifier_; }
  const std::optional<std::string>& userId() const { return userId_; }

  // Tries of a receipt refresh before a purchase without receipt gives up; the delays
  // before the second and third.
  static constexpr int kReceiptRefreshTries = 3;
  static constexpr double kReceiptRetryDelays[kReceiptRefreshTries - 1] = {2.0, 4.0};

 private:
  struct Hooks;
  using TransactionPtr = std::shared_ptr<platform::storekit::PaymentTransaction>;
  using ReceiptCallback = std::function<void(const std::optional<std::string>& receipt)>;

  void setStatus(int status);
  std::shared_ptr<StorePurchaseDelegate> delegateFor(StorePurchaseOperation operation) const;
  platform::Error error(int code) const;
  const PaymentStrings& keys() const;
  double now() const;

  void requestProduct();
  void productsAnswered(const platform::storekit::ProductsResponse& response);
  void productsFailed();
  void queueUpdated(const std::vector<TransactionPtr>& transactions);
  void transactionPurchasing(const TransactionPtr& transaction);
  void transactionPurchased(const TransactionPtr& transaction);
  void transactionFailed(const TransactionPtr& transaction);
  void transactionDeferred(const TransactionPtr& transaction);
  // Submits `record` for verification unless it belongs to another player or has no
  // receipt; then it is kept stored (status 3) for later.
  void submitOrKeep(const StoreRecordPtr& record);
  // Submits the records that belong to the current player and have a receipt, in one
  // pass over the stored list; the rest stay stored.
  void submitDue(const std::vector<StoreRecordPtr>& records);
  bool belongsToAnotherPlayer(const StoreTransactionRecord& record) const;

  void readReceipt(ReceiptCallback callback);
  void refreshReceipt();
  void refreshEnded(const std::optional<platform::Error>& error);
  void answerReceiptWaiters(const std::optional<std::string>& receipt);

  void verificationAnswered(const StoreRecordPtr& record, int result);
  void reportVerifyFailure(const StoreRecordPtr& record);
  void finishTransaction(const StoreRecordPtr& record);
  // Finishes the record's store transaction; true when its stored copy is to go (also
  // for a record without transaction id), false when it was not in the queue.
  bool finishInQueue(const StoreTransactionRecord& record);
  // The queue's transaction of the record (by its id; for a made-up id, the only one
  // without an id of the same product and user name text; without an id, the one with
  // its user name text), or null.
  TransactionPtr queuedTransaction(const StoreTransactionRecord& record) const;
  // A transaction is finished only after its verification answered, and that answer is
  // reported before: a leftover record whose transaction the queue no longer holds was
  // reported by an earlier run. Not judged: a made-up id, no id and no user name text.
  bool wasReportedEarlier(const StoreTransactionRecord& record) const;

  platform::Environment& env_;
  std::weak_ptr<StorePurchaseDelegate> delegate_;
  std::optional<std::string> orderId_;
  std::optional<std::string> productIdentifier_;
  std::optional<std::string> userId_;
  StoreRecordPtr currentModel_;
  std::unique_ptr<PendingTransactionStore> pendingStore_;
  int status_ = kStoreIdle;
  std::shared_ptr<Hooks> hooks_;
  std::shared_ptr<platform::storekit::ProductsRequest> productsRequest_;
  std::shared_ptr<platform::storekit::ReceiptRefreshRequest> receiptRefreshRequest_;
  std::vector<ReceiptCallback> receiptWaiters_;
  int receiptRefreshes_ = 0;
  platform::TaskHandle receiptRetry_;
  bool observing_ = false;
  // The queue has handed over the unfinished transactions of earlier runs.
  bool queueRestored_ = false;
  platform::TaskHandle pendingCheck_;
  platform::ScopedObserver foregroundObserver_;
  platform::ScopedObserver terminateObserver_;
  platform::WeakAnchor anchor_;
};

}  // namespace sdk
