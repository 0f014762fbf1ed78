/*
 * Drives a purchase from a product lookup to a finished store transaction. purchase() checks for
 * refusals and asks the store for the product, the answer becomes a payment whose user name text
 * carries the order, and the payment queue reports through Hooks to queueUpdated. A paid
 * transaction gets a receipt and goes to the pending store, which calls verify(); the delegate's
 * result decides whether the transaction is finished and its record removed. checkPending() takes
 * up stored records 3 s after startObserving() and on return to the foreground. No purchase is
 * accepted before startObserving(); currentModel_ marks the live one.
 */
#include "sdk/payment/store_purchase_manager.h"

#include <atomic>

#include "platform/foundation/clock.h"
#include "platform/foundation/crash_point.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/uuid.h"
#include "platform/security/keychain_store.h"
#include "platform/storekit/payment_queue.h"
#include "platform/storekit/store_request.h"
#include "platform/uikit/application.h"
#include "sdk/base/current_environment.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/log/logger.h"
#include "sdk/net/account_store.h"
#include "sdk/net/device_info.h"
#include "sdk/payment/payment_strings.h"
#include "sdk/payment/payment_texts.h"

namespace sdk {

namespace sk = platform::storekit;

// The store's callbacks need shared, weakly held receivers: these forward to the manager
// while it lives.
struct StorePurchaseManager::Hooks final : sk::PaymentTransactionObserver, sk::ProductsRequestDelegate {
  // Set by the manager's constructor and nulled by its destructor. The callbacks below test it
  // first, because this object is shared and can outlive the manager.
  StorePurchaseManager* owner = nullptr;

  void paymentQueueUpdatedTransactions(sk::PaymentQueue&, const sk::TransactionList& transactions) override {
    if (owner) owner->queueUpdated(transactions);
  }
  void productsRequestDidReceiveResponse(sk::ProductsRequest& request, const sk::ProductsResponse& response) override {
    // Comparing addresses drops a late answer from a request that requestProduct() has since
    // replaced.
    if (owner && owner->productsRequest_.get() == &request) owner->productsAnswered(response);
  }
  // Serves both kinds of request. A receipt refresh that ends without error still has to be
  // checked for a receipt, which refreshEnded does; a products request was already handled in
  // productsAnswered and is merely released here.
  void requestDidFinish(sk::Request& request) override {
    if (!owner) return;
    if (owner->receiptRefreshRequest_.get() == &request) owner->refreshEnded(std::nullopt);
    if (owner->productsRequest_.get() == &request) owner->productsRequest_.reset();
  }
  void requestDidFailWithError(sk::Request& request, const platform::Error& error) override {
    if (!owner) return;
    if (owner->receiptRefreshRequest_.get() == &request) owner->refreshEnded(error);
    if (owner->productsRequest_.get() == &request) owner->productsFailed();
  }
};

namespace {

const char* stateName(sk::TransactionState state) {
  switch (state) {
    case sk::TransactionState::purchasing: return "purchasing";
    case sk::TransactionState::purchased: return "purchased";
    case sk::TransactionState::failed: return "failed";
    case sk::TransactionState::restored: return "restored";
    case sk::TransactionState::deferred: return "deferred";
  }
  // Reached for a value outside the listed states, so the log line still gets a text.
  return "unknown";
}

// Joins domain and code with a space, so domain "D" with code 2 gives "D 2"; no error gives an
// empty text.
std::string errorText(const std::optional<platform::Error>& error) {
  return error ? error->domain + " " + std::to_string(error->code) : std::string();
}

}  // namespace

std::unique_ptr<StorePurchaseManager> StorePurchaseManager::create(platform::Environment& env) {
  return std::make_unique<StorePurchaseManager>(env);
}

StorePurchaseManager& StorePurchaseManager::sharedManager() {
  return sharedOfCurrentEnvironment<StorePurchaseManager>("StorePurchaseManager");
}

StorePurchaseManager::StorePurchaseManager(platform::Environment& env) : env_(env), hooks_(std::make_shared<Hooks>()) {
  hooks_->owner = this;
  // Before startObserving() there is no pending store, and checkPending() returns at once.
  foregroundObserver_ = platform::ScopedObserver(env.notificationCenter(),
                                                 platform::Application::willEnterForegroundNotification, nullptr,
                                                 anchor_.bind([this](const platform::Notification&) { checkPending(); }));
  terminateObserver_ = platform::ScopedObserver(
      env.notificationCenter(), platform::Application::willTerminateNotification, nullptr,
      anchor_.bind([this](const platform::Notification&) {
        env_.shared<sk::PaymentQueue>().removeTransactionObserver(hooks_.get());
        observing_ = false;
      }));
}

StorePurchaseManager::~StorePurchaseManager() {
  // Cut the link first, so that a callback arriving during or after the cancellations below finds
  // no owner and does nothing.
  hooks_->owner = nullptr;
  pendingCheck_.cancel();
  receiptRetry_.cancel();
  if (productsRequest_) productsRequest_->cancel();
  if (receiptRefreshRequest_) receiptRefreshRequest_->cancel();
}

const PaymentStrings& StorePurchaseManager::keys() const {
  return env_.shared<SdkRuntimeState>().strings().view<PaymentStrings>();
}

double StorePurchaseManager::now() const { return env_.clock().wallTime(); }

// Notifies the delegate on each call, even when the value is unchanged, so a delegate can be told
// the same status twice in a row.
void StorePurchaseManager::setStatus(int status) {
  status_ = status;
  if (auto d = delegateFor(StorePurchaseOperation::storeStatusChanged)) d->storeStatusChanged(status);
}

// Returns null both when the delegate is gone and when it does not handle the operation, so
// callers need one test. The returned shared pointer keeps the delegate alive for the length of
// the call.
std::shared_ptr<StorePurchaseDelegate> StorePurchaseManager::delegateFor(StorePurchaseOperation operation) const {
  std::shared_ptr<StorePurchaseDelegate> d = delegate_.lock();
  return d && d->respondsTo(operation) ? d : nullptr;
}

platform::Error StorePurchaseManager::error(int code) const {
  const PaymentTexts& texts = env_.shared<SdkRuntimeState>().uiTexts().view<PaymentTexts>();
  std::string description;
  switch (code) {
    case kPurchaseBusy: description = texts.purchaseBusyText(); break;
    case kPurchaseParametersMissing: description = texts.purchaseParametersMissingText(); break;
    case kProductNotFound: description = texts.productNotFoundText(); break;
    case kPurchaseNotConfirmed: description = texts.purchaseNotConfirmedText(); break;
    case kProductsRequestFailed: description = texts.productsRequestFailedText(); break;
    case kPurchaseNotReady: description = texts.purchaseNotReadyText(); break;
    case kPurchaseUnfinished: description = texts.purchaseUnfinishedText(); break;
    case kPurchaseAwaitsApproval: description = texts.purchaseAwaitsApprovalText(); break;
    // A code without a text still yields an error with the right domain and code, and an empty
    // description.
    default: break;
  }
  return platform::Error::make(keys().purchaseErrorDomain(), code, description);
}

// ---- observing --------------------------------------------------------------------

void StorePurchaseManager::startObserving() {
  if (!pendingStore_) {
    pendingStore_ = std::make_unique<PendingTransactionStore>(keys(), env_.shared<platform::KeychainStore>(),
                                                              env_.mainLoop(),
                                                              DeviceInfo::bundleIdentifier().value_or(std::string()));
    pendingStore_->setDelegate(this);
  }
  // The pending store has to exist by now: the transaction handlers reached from here skip storing
  // when it is null.
  sk::PaymentQueue& queue = env_.shared<sk::PaymentQueue>();
  queue.addTransactionObserver(hooks_);
  observing_ = true;
  // The queue hands the earlier runs' transactions to its first observer on the next
  // turn; until then a transaction missing from it tells nothing.
  if (!queueRestored_) env_.mainLoop().async(anchor_.bind([this] { queueRestored_ = true; }));
  // Transactions already in the queue are handled at once through the same path as later updates,
  // without waiting for the next change.
  if (!queue.transactions().empty()) queueUpdated(queue.transactions());
  // A repeated call restarts the 3 s wait, so one check is scheduled and not two.
  pendingCheck_.cancel();
  pendingCheck_ = env_.mainLoop().after(3.0, anchor_.bind([this] { checkPending(); }));
  // Read for the log alone; the records are acted on later by checkPending().
  const std::vector<StoreRecordPtr> records = pendingStore_->records();
  for (std::size_t i = 0; i < records.size(); ++i)
    SDK_LOG(kLogLevelInfo, this, storedRecordLogFormat, static_cast<long>(i + 1), static_cast<long>(records.size()),
            static_cast<long>(records[i]->status), records[i]->toDictionary(keys()).dump());
}

// ---- buying -----------------------------------------------------------------------

bool StorePurchaseManager::hasUnfinishedTransaction() {
  if (!pendingStore_) return false;
  std::optional<std::vector<StoreRecordPtr>> records = pendingStore_->read();
  // A store that cannot be read may hold a paid purchase: no new one until it can.
  if (!records) return true;
  // Cancelled, verified and rejected records do not block a new purchase; checkPending() clears
  // those away.
  for (const StoreRecordPtr& r : *records)
    if (r->status == kRecordFailed || r->status == kRecordPaid || r->status == kRecordVerifying) return true;
  return false;
}

void StorePurchaseManager::purchase(const std::optional<std::string>& userId,
                                    const std::optional<std::string>& productId,
                                    const std::optional<std::string>& orderId) {
  // The first matching reason wins. With a paid record still stored and no product id given, the
  // caller gets kPurchaseUnfinished, not kPurchaseParametersMissing. A missing user id is no
  // reason to refuse: it goes into the payment as an empty text.
  std::optional<int> refusal;
  if (!pendingStore_) refusal = kPurchaseNotReady;
  else if (hasUnfinishedTransaction()) refusal = kPurchaseUnfinished;
  else if (status_ != kStoreIdle) refusal = kPurchaseBusy;
  else if (!productId || !orderId) refusal = kPurchaseParametersMissing;
  if (refusal) {
    if (auto d = delegateFor(StorePurchaseOperation::purchaseFailed)) d->purchaseFailed(nullptr, error(*refusal));
    return;
  }
  userId_ = userId;
  productIdentifier_ = productId;
  orderId_ = orderId;
  requestProduct();
}

// Needs productIdentifier_ to be set, since it is dereferenced below; purchase() has checked that.
// An earlier request is cancelled, and Hooks ignores what it may still send because
// productsRequest_ then points to the new one.
void StorePurchaseManager::requestProduct() {
  if (productsRequest_) productsRequest_->cancel();
  setStatus(kStoreRequestingProduct);
  productsRequest_ = std::make_shared<sk::ProductsRequest>(env_, std::set<std::string>{*productIdentifier_});
  productsRequest_->setDelegate(hooks_);
  productsRequest_->start();
}

void StorePurchaseManager::productsAnswered(const sk::ProductsResponse& response) {
  SDK_LOG(kLogLevelInfo, this, productsAnswerLogFormat, static_cast<long>(response.products.size()));
  std::string price;
  std::string currency;
  std::optional<sk::Payment> payment;
  for (const sk::Product& product : response.products) {
    SDK_LOG(kLogLevelInfo, this, productLogFormat, product.localizedTitle, product.localizedDescription,
            product.price, product.productIdentifier, product.currencySymbol, product.currencyCode);
    price = product.price;
    currency = product.currencyCode;
    // The payment is made just for an exact identifier match; an answer that lists other products
    // leaves it empty and ends in kProductNotFound.
    if (product.productIdentifier == productIdentifier_) payment = sk::Payment::forProduct(product);
  }
  if (!payment) {
    // Reported on a later turn of the main loop, outside the request's own callback. The status
    // goes idle after the delegate call, so a purchase() made inside that call is still refused.
    env_.mainLoop().async(anchor_.bind([this] {
      if (auto d = delegateFor(StorePurchaseOperation::purchaseFailed)) d->purchaseFailed(nullptr, error(kProductNotFound));
      setStatus(kStoreIdle);
    }));
    return;
  }
  // This text is the link between payment and order: isLive compares it with currentModel_, and
  // queuedTransaction searches by it when a record has no transaction id.
  payment->applicationUsername =
      makeApplicationUsername(keys(), price, orderId_.value_or(""), userId_.value_or(""), currency);
  SDK_LOG(kLogLevelInfo, this, paymentAddedLogFormat, payment->productIdentifier, *payment->applicationUsername);
  // Set before the payment is added, so that queue updates for it find the status already at
  // purchasing.
  setStatus(kStorePurchasing);
  env_.shared<sk::PaymentQueue>().addPayment(*payment);
}

// The request is dropped first, so Hooks no longer matches it. The status returns to idle after
// the delegate has heard of the failure.
void StorePurchaseManager::productsFailed() {
  productsRequest_.reset();
  if (auto d = delegateFor(StorePurchaseOperation::purchaseFailed)) d->purchaseFailed(nullptr, error(kProductsRequestFailed));
  setStatus(kStoreIdle);
}

// ---- the queue --------------------------------------------------------------------

void StorePurchaseManager::queueUpdated(const std::vector<TransactionPtr>& transactions) {
  for (const TransactionPtr& t : transactions) {
    if (!t) continue;
    switch (t->transactionState()) {
      case sk::TransactionState::purchasing: transactionPurchasing(t); break;
      case sk::TransactionState::purchased: transactionPurchased(t); break;
      case sk::TransactionState::failed: transactionFailed(t); break;
      // Restored transactions are finished straight away: no record is made and the delegate is
      // not told.
      case sk::TransactionState::restored: env_.shared<sk::PaymentQueue>().finishTransaction(t); break;
      case sk::TransactionState::deferred: transactionDeferred(t); break;
    }
  }
}

namespace {

// The live purchase's record, when the transaction carries its user name text.
bool isLive(const StoreRecordPtr& model, const sk::PaymentTransaction& t) {
  // The test for a present text matters: two absent texts would compare equal and make an
  // unrelated transaction look live.
  return model && t.payment().applicationUsername && model->applicationUsername() == t.payment().applicationUsername;
}

}  // namespace

// Makes the record of the live purchase as soon as the queue reports it, before payment completes,
// and stores it if it is not there yet. Without a user name text there is no order to tie it to,
// so nothing is recorded, and a later purchased update takes the leftover path unless it matches
// the current record.
void StorePurchaseManager::transactionPurchasing(const TransactionPtr& t) {
  const std::optional<std::string>& userName = t->payment().applicationUsername;
  SDK_LOG(kLogLevelInfo, this, transactionUpdateLogFormat, stateName(t->transactionState()),
          t->payment().productIdentifier, userName.value_or(""), static_cast<long>(status_));
  if (!userName) {
    SDK_LOG(kLogLevelWarning, this, userNameMissingLogFormat, t->payment().productIdentifier);
    return;
  }
  currentModel_ = StoreTransactionRecord::create(keys(), t->payment().productIdentifier, userName, now());
  if (pendingStore_) pendingStore_->addIfAbsent(currentModel_);
}

void StorePurchaseManager::transactionPurchased(const TransactionPtr& t) {
  std::optional<std::string> transactionId = t->transactionIdentifier();
  bool generated = false;
  if (!transactionId) {
    SDK_LOG(kLogLevelWarning, this, transactionWithoutIdLogFormat, t->payment().productIdentifier);
    // The made-up id lets the record be logged and handled like others. It matches nothing in the
    // queue, so the generated flag tells queuedTransaction to look by product and user name text
    // instead.
    transactionId = platform::makeUuidString();
    generated = true;
  }
  SDK_LOG(kLogLevelInfo, this, transactionUpdateLogFormat, stateName(t->transactionState()),
          t->payment().productIdentifier, t->payment().applicationUsername.value_or(""), static_cast<long>(status_));
  if (isLive(currentModel_, *t)) {
    // Held by the callback itself, since the receipt may arrive after currentModel_ has been
    // replaced or reset.
    StoreRecordPtr model = currentModel_;
    // May run at once or after several refresh attempts. Capturing this directly works because a
    // waiting callback sits in receiptWaiters_, a member of this manager, and goes away with it.
    readReceipt([this, model, t, transactionId, generated](const std::optional<std::string>& receipt) {
      model->transactionId = transactionId;
      model->generatedTransactionId = generated;
      if (receipt) {
        model->receipt = receipt;
        // The delegate hears of the payment before the record is submitted, so purchased()
        // precedes the verification this submission leads to.
        if (auto d = delegateFor(StorePurchaseOperation::purchased)) d->purchased(model);
        if (pendingStore_) pendingStore_->submit(model);
        return;
      }
      // The store keeps the transaction unfinished: it comes again at the next launch.
      setStatus(kStoreIdle);
      if (pendingStore_) pendingStore_->release(*model);
      if (auto d = delegateFor(StorePurchaseOperation::purchaseFailed)) d->purchaseFailed(model, t->error());
    });
    return;
  }
  // Left over from an earlier purchase or run.
  StoreRecordPtr record =
      StoreTransactionRecord::create(keys(), t->payment().productIdentifier, t->payment().applicationUsername, now());
  record->transactionId = transactionId;
  record->generatedTransactionId = generated;
  readReceipt([this, record](const std::optional<std::string>& receipt) {
    record->receipt = receipt;
    if (auto d = delegateFor(StorePurchaseOperation::purchased)) d->purchased(record);
    submitOrKeep(record);
  });
}

// Handles failures of the live purchase and of leftovers. Error code 2 marks the record as
// cancelled and keeps it stored, to be counted out by checkPending(); other errors, or none,
// remove it. The delegate is told before the transaction is finished in the queue.
void StorePurchaseManager::transactionFailed(const TransactionPtr& t) {
  SDK_LOG(kLogLevelInfo, this, transactionUpdateLogFormat, stateName(t->transactionState()),
          t->payment().productIdentifier, t->payment().applicationUsername.value_or(""), errorText(t->error()));
  // Taken before the delegate call, which could change currentModel_.
  const bool live = isLive(currentModel_, *t);
  StoreRecordPtr record = live ? currentModel_
                               : StoreTransactionRecord::create(keys(), t->payment().productIdentifier,
                                                                t->payment().applicationUsername, now());
  record->error = t->error();
  if (pendingStore_) {
    if (t->error() && t->error()->code == 2) {
      record->status = kRecordCancelled;
      pendingStore_->updateStatus(*record);
    } else {
      record->status = kRecordFailed;
      pendingStore_->remove(*record);
    }
  }
  if (auto d = delegateFor(StorePurchaseOperation::purchaseFailed)) d->purchaseFailed(record, t->error());
  env_.shared<sk::PaymentQueue>().finishTransaction(t);
  if (live && status_ != kStoreIdle) {
    setStatus(kStoreIdle);
    currentModel_.reset();
  }
}

void StorePurchaseManager::transactionDeferred(const TransactionPtr& t) {
  SDK_LOG(kLogLevelInfo, this, transactionUpdateLogFormat, stateName(t->transactionState()),
          t->payment().productIdentifier, t->payment().applicationUsername.value_or(""), static_cast<long>(status_));
  if (!isLive(currentModel_, *t)) return;
  // Approval may take days: the game is not kept waiting. The approved transaction comes
  // as purchased and is verified as one left over.
  StoreRecordPtr record = currentModel_;
  // Cleared so that the later purchased update is no longer live and goes through submitOrKeep,
  // and idle again so that another purchase can start meanwhile.
  currentModel_.reset();
  setStatus(kStoreIdle);
  if (auto d = delegateFor(StorePurchaseOperation::purchaseFailed)) d->purchaseFailed(record, error(kPurchaseAwaitsApproval));
}

// With nobody logged in the answer is true, so records wait for a login. A record without a user
// id, or with an empty one, is accepted for whoever is logged in. Otherwise the ids must match: a
// record of "7" is foreign to player "8".
bool StorePurchaseManager::belongsToAnotherPlayer(const StoreTransactionRecord& record) const {
  AccountStore::Record current = AccountStore::currentAccount();
  if (!current || !current->userId) return true;
  return record.userId() && !record.userId()->empty() && *record.userId() != *current->userId;
}

void StorePurchaseManager::submitOrKeep(const StoreRecordPtr& record) {
  if (!pendingStore_) return;
  if (!belongsToAnotherPlayer(*record) && record->receipt) {
    pendingStore_->submit(record);
    return;
  }
  // Kept stored as paid, so that the next check (or the next launch) takes it again.
  record->status = kRecordPaid;
  // Adding covers a record not yet stored; the update that follows brings an entry already there
  // to the paid status.
  pendingStore_->addIfAbsent(record);
  pendingStore_->updateStatus(*record);
  // submitDue applies the same two tests, so here it logs why the record waits and lets the status
  // fall back to idle when nothing else is going on.
  submitDue({record});
}

// ---- the receipt ------------------------------------------------------------------

void StorePurchaseManager::readReceipt(ReceiptCallback callback) {
  if (std::optional<std::string> receipt = sk::readAppStoreReceipt(env_)) {
    callback(receipt);
    answerReceiptWaiters(receipt);
    return;
  }
  receiptWaiters_.push_back(std::move(callback));
  if (!receiptRefreshRequest_ && !receiptRetry_.isPending()) {
    receiptRefreshes_ = 0;
    refreshReceipt();
  }
}

void StorePurchaseManager::refreshReceipt() {
  ++receiptRefreshes_;
  receiptRefreshRequest_ = std::make_shared<sk::ReceiptRefreshRequest>(env_);
  receiptRefreshRequest_->setDelegate(hooks_);
  receiptRefreshRequest_->start();
}

void StorePurchaseManager::refreshEnded(const std::optional<platform::Error>& error) {
  receiptRefreshRequest_.reset();
  SDK_LOG(kLogLevelInfo, this, receiptRefreshLogFormat, errorText(error));
  // Nobody is waiting, perhaps because readReceipt found a receipt meanwhile, so no retry is
  // scheduled.
  if (receiptWaiters_.empty()) return;
  if (std::optional<std::string> receipt = sk::readAppStoreReceipt(env_)) {
    answerReceiptWaiters(receipt);
    return;
  }
  // Without a receipt, the first refresh leaves the count at 1 and the next try comes after 2 s;
  // the second leaves 2 and waits 4 s; the third reaches 3 and gives up, answering the waiters
  // with none. Error code 16 gives up at once while there is a current record; without one it is
  // retried like other errors.
  if ((error && error->code == 16 && currentModel_) || receiptRefreshes_ >= kReceiptRefreshTries) {
    SDK_LOG(kLogLevelWarning, this, receiptMissingLogFormat, static_cast<long>(receiptRefreshes_));
    answerReceiptWaiters(std::nullopt);
    return;
  }
  receiptRetry_ = env_.mainLoop().after(kReceiptRetryDelays[receiptRefreshes_ - 1],
                                        anchor_.bind([this] { refreshReceipt(); }));
}

void StorePurchaseManager::answerReceiptWaiters(const std::optional<std::string>& receipt) {
  // The list is emptied before the callbacks run, because a callback may call readReceipt and add
  // a waiter, and because submitDue treats a non-empty list as work still open.
  std::vector<ReceiptCallback> waiters = std::move(receiptWaiters_);
  receiptWaiters_.clear();
  receiptRefreshes_ = 0;
  for (ReceiptCallback& waiter : waiters) waiter(receipt);
}

// ---- verification -----------------------------------------------------------------

void StorePurchaseManager::verify(const StoreRecordPtr& record) {
  setStatus(kStoreVerifying);
  // Decided before the delegate sees the record, so that it can tell a repeated report from a
  // first one.
  record->reportedEarlier = wasReportedEarlier(*record);
  std::shared_ptr<StorePurchaseDelegate> d = delegateFor(StorePurchaseOperation::verifyRecord);
  if (!d) {
    // Result 0 is none of the named results, so the record takes the default branch and stays open
    // for a later check.
    verificationAnswered(record, 0);
    return;
  }
  // Answered once, on the main queue, whichever thread calls and however often.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // The completion captures the loop by reference, so the loop has to outlive a completion the
  // delegate holds on to.
  platform::RunLoop& loop = env_.mainLoop();
  auto deliver = anchor_.bind([this, record](int result) { verificationAnswered(record, result); });
  d->verifyRecord(record, [answered, &loop, deliver](int result) {
    // exchange returns the earlier value: the first call sees false and goes on, later ones see
    // true and are dropped, even when two threads call together.
    if (answered->exchange(true)) return;
    loop.async([deliver, result]() mutable { deliver(result); });
  });
}

void StorePurchaseManager::verificationAnswered(const StoreRecordPtr& record, int result) {
  SDK_LOG(kLogLevelInfo, this, verificationAnswerLogFormat, static_cast<long>(result),
          record->toDictionary(keys()).dump());
  // equals covers a live purchase whose record came back from the pending store as a separate
  // object.
  const bool live = currentModel_ && (currentModel_ == record || currentModel_->equals(*record));
  switch (result) {
    case kVerified: {
      record->status = kRecordVerified;
      // The transaction is finished before the delegate hears of success. If the queue does not
      // hold it, the record stays stored as verified, and checkPending() reports and tries to
      // finish it again.
      finishTransaction(record);
      setStatus(kStoreIdle);
      std::shared_ptr<StorePurchaseDelegate> succeeded = delegateFor(StorePurchaseOperation::purchaseSucceeded);
      if (live && succeeded) {
        currentModel_.reset();
        succeeded->purchaseSucceeded(record);
      } else if (auto d = delegateFor(StorePurchaseOperation::pendingSucceeded)) {
        d->pendingSucceeded(record);
      }
      break;
    }
    case kRejected:
      record->status = kRecordRejected;
      finishTransaction(record);
      record->error = error(kPurchaseNotConfirmed);
      reportVerifyFailure(record);
      break;
    // Dropping the receipt makes the next checkPending() read a fresh one before submitting again.
    // The transaction is left unfinished in the queue.
    case kKeepForLater:
      record->status = kRecordVerifying;
      record->error = error(kPurchaseNotConfirmed);
      record->receipt.reset();
      if (pendingStore_) pendingStore_->updateStatus(*record);
      reportVerifyFailure(record);
      break;
    // Unlike the case above, the receipt is kept and the pending store is not asked to write the
    // status here. The transaction stays unfinished as well.
    default:
      record->status = kRecordVerifying;
      record->error = error(kPurchaseNotConfirmed);
      reportVerifyFailure(record);
      break;
  }
  if (pendingStore_) pendingStore_->release(*record);
  setStatus(kStoreIdle);
}

// The live purchase is reported through purchaseVerifyFailed and then forgotten. Leftovers, and a
// live one whose delegate does not handle that operation, go to pendingVerifyFailed; in the latter
// case currentModel_ stays set.
void StorePurchaseManager::reportVerifyFailure(const StoreRecordPtr& record) {
  const bool live = currentModel_ && (currentModel_ == record || currentModel_->equals(*record));
  std::shared_ptr<StorePurchaseDelegate> failed = delegateFor(StorePurchaseOperation::purchaseVerifyFailed);
  if (live && failed) {
    currentModel_.reset();
    failed->purchaseVerifyFailed(record, record->error);
  } else if (auto d = delegateFor(StorePurchaseOperation::pendingVerifyFailed)) {
    d->pendingVerifyFailed(record, record->error);
  }
}

void StorePurchaseManager::finishTransaction(const StoreRecordPtr& record) {
  if (!pendingStore_) return;
  // Removed once the transaction is finished; otherwise the settled status is stored, so that a
  // later check acts on it without asking for verification again.
  if (finishInQueue(*record)) pendingStore_->remove(*record);
  else pendingStore_->updateStatus(*record);
}

bool StorePurchaseManager::finishInQueue(const StoreTransactionRecord& record) {
  if (!record.transactionId) return true;
  TransactionPtr found = queuedTransaction(record);
  if (found && env_.shared<sk::PaymentQueue>().finishTransaction(found)) {
    // The stored copy still exists here. Should the process end before the caller removes it, a
    // later run finds a record whose transaction has left the queue, which is the case
    // wasReportedEarlier looks for.
    platform::crashPoint("store.finished");
    SDK_LOG(kLogLevelInfo, this, transactionFinishedLogFormat, record.toDictionary(keys()).dump());
    return true;
  }
  SDK_LOG(kLogLevelWarning, this, transactionNotInQueueLogFormat, *record.transactionId);
  return false;
}

StorePurchaseManager::TransactionPtr StorePurchaseManager::queuedTransaction(const StoreTransactionRecord& record) const {
  const sk::PaymentQueue& queue = env_.shared<sk::PaymentQueue>();
  if (!record.transactionId) {
    // Read back from the pending store, whose stored form keeps no id: the transaction
    // carrying its user name text (the order's own).
    if (!record.applicationUsername()) return nullptr;
    for (const TransactionPtr& t : queue.transactions())
      if (t->payment().applicationUsername == record.applicationUsername()) return t;
    return nullptr;
  }
  TransactionPtr found;
  for (const TransactionPtr& t : queue.transactions())
    if (t->transactionIdentifier() == record.transactionId) found = t;
  if (!found && record.generatedTransactionId) {
    // The store gave this transaction no identifier: the one without an identifier of the
    // same product and user name text, when there is exactly one.
    int candidates = 0;
    for (const TransactionPtr& t : queue.transactions()) {
      if (t->transactionIdentifier() || t->payment().productIdentifier != record.productIdentifier()) continue;
      if (record.applicationUsername() && t->payment().applicationUsername != record.applicationUsername()) continue;
      ++candidates;
      found = t;
    }
    // With two candidates the right one cannot be told, and finishing the wrong one would lose a
    // payment, so none is returned.
    if (candidates != 1) found.reset();
  }
  return found;
}

bool StorePurchaseManager::wasReportedEarlier(const StoreTransactionRecord& record) const {
  // A made-up id cannot be traced across runs, and a record with neither id nor user name text
  // cannot be searched for, so neither counts as reported.
  if (record.generatedTransactionId || (!record.transactionId && !record.applicationUsername())) return false;
  if (currentModel_ && (currentModel_.get() == &record || currentModel_->equals(record))) return false;
  // A queue that cannot read its file, or has not handed over its transactions yet,
  // holds none: that proves nothing.
  if (!queueRestored_ || env_.shared<sk::PaymentQueue>().storageError()) return false;
  return !queuedTransaction(record);
}

// ---- pending records --------------------------------------------------------------

void StorePurchaseManager::checkPending() {
  if (!pendingStore_) return;
  // Records are already under way: show that and leave the stored list alone, so none is submitted
  // twice.
  if (pendingStore_->busy()) {
    setStatus(kStoreVerifying);
    return;
  }
  std::optional<std::vector<StoreRecordPtr>> records = pendingStore_->read();
  if (!records) return;
  // The list is read once and written at most twice, however many records it holds.
  std::vector<StoreRecordPtr> settled;
  std::vector<StoreRecordPtr> due;
  std::vector<StoreRecordPtr> dueWithoutReceipt;
  for (const StoreRecordPtr& record : *records) {
    switch (record->status) {
      case kRecordVerified:
        // A record whose outcome the delegate does not handle stays stored for a later check; the
        // same holds for rejected and failed ones below.
        if (auto d = delegateFor(StorePurchaseOperation::pendingSucceeded)) {
          d->pendingSucceeded(record);
          // Already reported, but kept while its transaction cannot be found in the queue, so it
          // may be reported again at the next check.
          if (finishInQueue(*record)) settled.push_back(record);
        }
        break;
      case kRecordPaid:
      case kRecordVerifying:
        setStatus(kStoreVerifying);
        (record->receipt ? due : dueWithoutReceipt).push_back(record);
        break;
      case kRecordRejected:
        if (auto d = delegateFor(StorePurchaseOperation::pendingVerifyFailed)) {
          d->pendingVerifyFailed(record, record->error);
          settled.push_back(record);
        }
        break;
      case kRecordFailed:
        if (auto d = delegateFor(StorePurchaseOperation::purchaseFailed)) {
          d->purchaseFailed(record, record->error);
          settled.push_back(record);
        }
        break;
      case kRecordCancelled:
        // Read with a count of 0, 1 or 2, the record has the count raised by one; read with 3, it
        // is removed.
        if (record->retryCount >= 3) {
          settled.push_back(record);
        } else {
          ++record->retryCount;
          pendingStore_->rememberRetryCount(*record);
        }
        break;
      default: break;
    }
  }
  pendingStore_->removeAll(settled);
  submitDue(due);
  if (!dueWithoutReceipt.empty()) {
    // One receipt serves the whole group. If none is found, submitDue logs the records and leaves
    // them stored.
    readReceipt([this, dueWithoutReceipt](const std::optional<std::string>& receipt) {
      for (const StoreRecordPtr& record : dueWithoutReceipt) record->receipt = receipt;
      submitDue(dueWithoutReceipt);
    });
  }
}

void StorePurchaseManager::submitDue(const std::vector<StoreRecordPtr>& records) {
  if (!pendingStore_) return;
  std::vector<StoreRecordPtr> ready;
  for (const StoreRecordPtr& record : records) {
    // Sent now, the server would refuse it, and a refusal finishes a paid transaction:
    // it stays stored as it is.
    if (belongsToAnotherPlayer(*record))
      SDK_LOG(kLogLevelWarning, this, recordOfOtherPlayerLogFormat, record->orderId().value_or(""));
    else if (!record->receipt)
      SDK_LOG(kLogLevelWarning, this, recordWithoutReceiptLogFormat, record->orderId().value_or(""));
    else
      ready.push_back(record);
  }
  pendingStore_->submitAll(ready);
  // Undoes the verifying status set by checkPending() when nothing was submitted. It stays while
  // the store is busy or a receipt is still awaited.
  if (status_ == kStoreVerifying && !pendingStore_->busy() && receiptWaiters_.empty()) setStatus(kStoreIdle);
}

// Touches just the pending store: status_, currentModel_ and running requests are left as they
// are.
void StorePurchaseManager::clearPendingStore() {
  if (pendingStore_) pendingStore_->erase();
}

}  // namespace sdk
