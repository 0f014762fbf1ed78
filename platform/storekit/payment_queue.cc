/*
 * Carries each payment from purchasing to its end: the store's answer comes from the knobs or from
 * the player at the sheet, and is then recorded as purchased, failed or deferred. A transaction
 * holds two sets of values, the store's, which change at once and are what gets saved, and the
 * app's, which a later turn of the main loop copies from them just before observers are called.
 * Transactions that an earlier process left in the file join the queue on the turn after the first
 * observer is added. The receipt is rebuilt from the paid entries in that same file, so it can be
 * written again at a later time.
 */
#include "platform/storekit/payment_queue.h"

#include <algorithm>
#include <ctime>
#include <random>

#include "platform/foundation/app_container.h"
#include "platform/foundation/atomic_file.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/crash_point.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/run_loop.h"
#include "platform/storekit/receipt.h"
#include "platform/storekit/store_catalogue.h"
#include "platform/storekit/store_request.h"
#include "platform/storekit/store_sheet.h"

namespace platform::storekit {

namespace {

// UTC with the fraction of a second cut off: 1.9 gives 1970-01-01T00:00:01Z. A four-digit year
// makes 20 characters, which fit the buffer with their end mark.
std::string isoDate(double secondsSince1970) {
  std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// A store-side identifier: sixteen digits, as the store's own.
std::string newTransactionIdentifier() {
  // The fixed four digits and the twelve drawn here make the sixteen. Drawing them means no
  // counter has to be kept from one process to the next.
  std::random_device random;
  std::uniform_int_distribution<int> digit(0, 9);
  std::string id = "2000";
  for (int i = 0; i < 12; ++i) id.push_back(static_cast<char>('0' + digit(random)));
  return id;
}

}  // namespace

Payment Payment::forProduct(const Product& product) { return Payment{product.productIdentifier, 1, std::nullopt}; }

std::unique_ptr<PaymentQueue> PaymentQueue::create(Environment& env) { return std::make_unique<PaymentQueue>(env); }

// A file that cannot be opened does not stop construction: file_ stays null, storageError_ keeps
// the reason, and addPayment then fails each payment with it.
PaymentQueue::PaymentQueue(Environment& env) : env_(env) {
  Error error;
  file_ = TransactionFile::open(libraryDirectory(env) / "StoreKit" / "transactions.sqlite", &error);
  if (!file_) storageError_ = error;
}

PaymentQueue::~PaymentQueue() = default;

double PaymentQueue::now() const { return env_.clock().wallTime(); }

// The flag is set before the delivery is queued, so a second observer does not queue another.
// Observers added before that turn runs share the first one's delivery.
void PaymentQueue::addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer) {
  if (!observer) return;
  std::erase_if(observers_, [](const auto& o) { return o.expired(); });
  for (const auto& o : observers_)
    if (o.lock() == observer) return;
  observers_.push_back(observer);
  if (!restoredDelivered_) {
    restoredDelivered_ = true;
    env_.mainLoop().async(anchor_.bind([this] { deliverRestored(); }));
  }
}

void PaymentQueue::removeTransactionObserver(const PaymentTransactionObserver* observer) {
  // Compares addresses, and drops entries whose observer is already gone in the same pass.
  std::erase_if(observers_, [observer](const auto& o) {
    auto locked = o.lock();
    return !locked || locked.get() == observer;
  });
}

void PaymentQueue::notify(const TransactionList& changed) {
  // A copy: an observer may add or remove observers while it is called.
  auto observers = observers_;
  for (const auto& weak : observers) {
    auto observer = weak.lock();
    // One removed by an earlier observer of this round hears nothing more.
    const bool stillAdded = std::any_of(observers_.begin(), observers_.end(),
                                        [&](const auto& o) { return o.lock() == observer; });
    if (observer && stillAdded) observer->paymentQueueUpdatedTransactions(*this, changed);
  }
}

void PaymentQueue::commit(const TransactionPtr& t) {
  // The store's values are captured now, not read when the turn comes. A transaction deferred and
  // then approved before the loop runs is therefore told twice, first as deferred and then as
  // purchased, not twice as purchased.
  env_.mainLoop().async(anchor_.bind([this, t, state = t->storeState_, id = t->storeIdentifier_,
                                      error = t->storeError_, date = t->storeDate_] {
    t->state_ = state;
    t->identifier_ = id;
    t->error_ = error;
    t->date_ = date;
    notify({t});
  }));
}

// Takes the store's values, not the told ones, so the row can be ahead of what the app has heard.
StoredTransaction PaymentQueue::stored(const PaymentTransaction& t) const {
  StoredTransaction s;
  s.seq = t.seq_;
  s.transactionId = t.storeIdentifier_;
  s.productId = t.payment_.productIdentifier;
  s.quantity = t.payment_.quantity;
  s.applicationUsername = t.payment_.applicationUsername;
  s.state = static_cast<int>(t.storeState_);
  s.error = t.storeError_;
  s.date = t.storeDate_;
  return s;
}

// A seq_ of 0 means no row yet, so the first save inserts and takes over the row number; later
// saves update that row. After a failed insert seq_ stays 0, and the next save tries to insert
// again.
std::optional<Error> PaymentQueue::save(PaymentTransaction& t) {
  if (!file_) return storageError_;
  StoredTransaction s = stored(t);
  if (t.seq_ != 0) return file_->update(s);
  std::optional<Error> e = file_->insert(s);
  if (!e) t.seq_ = s.seq;
  return e;
}

void PaymentQueue::addPayment(const Payment& payment) {
  auto t = std::make_shared<PaymentTransaction>();
  t->payment_ = payment;
  t->storeDate_ = t->date_ = now();
  // Queued before any check, so that a refused payment is also a transaction the app can look up
  // and finish.
  transactions_.push_back(t);
  if (storageError_) {
    // Nothing could be kept, so nothing is charged.
    fail(t, *storageError_);
    return;
  }
  if (payment.quantity < 1) {
    fail(t, storeError(storeErrorPaymentInvalid, "the quantity must be 1 or more"));
    return;
  }
  if (auto e = save(*t)) {
    fail(t, storeError(storeErrorUnknown, "the store could not save the payment: " + e->description));
    return;
  }
  // This turn must be queued before the one that asks, so that observers hear purchasing ahead of
  // the answer.
  commit(t);
  env_.mainLoop().async(anchor_.bind([this, t] { ask(t); }));
}

// Loads the catalogue at each call and returns a copy, since the catalogue ends with the call.
// When it returns nullopt the transaction has already been failed, so callers just return.
std::optional<CatalogueProduct> PaymentQueue::productFor(const TransactionPtr& t) {
  Error error;
  std::optional<StoreCatalogue> catalogue = StoreCatalogue::load(env_.shared<Bundle>(), &error);
  if (!catalogue) {
    fail(t, error);
    return std::nullopt;
  }
  if (const CatalogueProduct* product = catalogue->find(t->payment_.productIdentifier)) return *product;
  fail(t, storeError(storeErrorProductNotAvailable, "the store does not sell " + t->payment_.productIdentifier));
  return std::nullopt;
}

void PaymentQueue::ask(const TransactionPtr& t) {
  // Only a payment still waiting for its answer is asked about; one that has moved on is left
  // alone.
  if (t->storeState_ != TransactionState::purchasing) return;
  std::optional<CatalogueProduct> product = productFor(t);
  if (!product) return;
  StoreKnobs knobs = readStoreKnobs(env_);
  if (knobs.player != PlayerAction::ask) return answer(t, knobs);
  // One sheet at a time: later payments wait here in order until sheetAnswered takes them up.
  if (sheet_) {
    waitingForSheet_.push_back(t);
    return;
  }
  sheetTransaction_ = t;
  sheet_ = std::make_unique<StoreSheet>(
      env_, StoreSheetContent{product->title, product->description, formattedPrice(product->price, product->currency)},
      anchor_.bind([this](bool buy) { sheetAnswered(buy); }));
  sheet_->show();
}

void PaymentQueue::sheetAnswered(bool buy) {
  // The transaction and the sheet are cleared before anything is asked again; otherwise ask would
  // find a sheet and put the next payment back in the waiting list.
  TransactionPtr t = std::move(sheetTransaction_);
  sheet_.reset();
  if (t) {
    StoreKnobs knobs = readStoreKnobs(env_);
    // The button pressed replaces the knobs' player action; the other knobs stay as read.
    knobs.player = buy ? PlayerAction::buy : PlayerAction::cancel;
    answer(t, knobs);
  }
  // A payment can end without a sheet, so one step may not be enough. With B and C waiting, if B's
  // product is no longer sold, B fails and C gets the sheet in the same loop.
  while (!sheet_ && !waitingForSheet_.empty()) {
    TransactionPtr next = waitingForSheet_.front();
    waitingForSheet_.erase(waitingForSheet_.begin());
    ask(next);
  }
}

void PaymentQueue::answer(const TransactionPtr& t, const StoreKnobs& knobs) {
  switch (knobs.player) {
    case PlayerAction::ask:
    case PlayerAction::buy:
      return purchase(t);
    case PlayerAction::cancel:
      return fail(t, storeError(storeErrorPaymentCancelled, "The purchase was cancelled"));
    case PlayerAction::fail:
      return fail(t, storeError(knobs.failCode, "The store could not complete the purchase"));
    case PlayerAction::defer:
      return defer(t, knobs);
  }
}

// Also used for a deferred transaction from an earlier process: its timer ended with that process,
// so the delay starts again in full and observers hear deferred once more.
void PaymentQueue::defer(const TransactionPtr& t, const StoreKnobs& knobs) {
  t->storeState_ = TransactionState::deferred;
  t->storeDate_ = now();
  if (auto e = save(*t)) return fail(t, storeError(storeErrorUnknown, "the store could not save the payment: " + e->description));
  commit(t);
  if (knobs.approveDeferredAfter)
    approvals_.push_back(env_.mainLoop().scheduleTimer(
        *knobs.approveDeferredAfter, false,
        anchor_.bind([this, weak = std::weak_ptr<PaymentTransaction>(t)] {
          // approveDeferredTransactions may have come first; without the state check the same
          // payment would be charged again. The weak pointer keeps the timer from holding the
          // transaction alive.
          if (auto t = weak.lock(); t && t->storeState_ == TransactionState::deferred) purchase(t);
        })));
}

void PaymentQueue::approveDeferredTransactions() {
  TransactionList all = transactions_;
  // purchase changes the store's state at once, so a second call made before observers have heard
  // finds nothing left to approve.
  for (const auto& t : all)
    if (t->storeState_ == TransactionState::deferred) purchase(t);
}

// The order matters: the charge goes into the file first, then the receipt is rebuilt from it, and
// only then are observers told. A process that ends in between leaves a purchase which the next
// one delivers, with the receipt written again.
void PaymentQueue::purchase(const TransactionPtr& t) {
  std::optional<CatalogueProduct> product = productFor(t);
  if (!product) return;
  if (!file_ || t->seq_ == 0) return fail(t, storeError(storeErrorUnknown, "the store could not save the purchase"));
  // Kept whole, so that a failed save also takes back the new identifier and date before fail
  // records the outcome.
  PaymentTransaction before = *t;
  t->storeState_ = TransactionState::purchased;
  t->storeIdentifier_ = newTransactionIdentifier();
  t->storeError_.reset();
  t->storeDate_ = now();
  const ReceiptTransaction paid{*t->storeIdentifier_, product->productId, product->price, product->currency,
                                isoDate(t->storeDate_)};
  if (auto e = file_->markPurchased(stored(*t), paid)) {
    *t = before;  // nothing was charged
    return fail(t, storeError(storeErrorUnknown, "the store could not save the purchase: " + e->description));
  }
  crashPoint("store.purchased.saved");
  // Plays a store whose purchase leaves no receipt: the purchase stands and is told, but the file
  // is removed. There may be no file, so the error is ignored.
  if (readStoreKnobs(env_).receiptMissing) {
    std::error_code ignored;
    std::filesystem::remove(appStoreReceiptURL(env_), ignored);
  } else {
    // A receipt that cannot be written now is written again by a refresh or at launch.
    (void)writeReceipt();
  }
  crashPoint("store.receipt.written");
  commit(t);
}

void PaymentQueue::fail(const TransactionPtr& t, Error error) {
  t->storeState_ = TransactionState::failed;
  t->storeError_ = std::move(error);
  t->storeDate_ = now();
  // Told even when it cannot be kept: the app must hear that nothing was charged.
  if (file_) (void)save(*t);
  commit(t);
}

bool PaymentQueue::finishTransaction(const std::shared_ptr<PaymentTransaction>& t) {
  auto it = std::find(transactions_.begin(), transactions_.end(), t);
  if (it == transactions_.end()) return false;
  // Looks at the told state, not the store's. A purchase already saved but not yet heard of still
  // reads purchasing here and is refused, so the app cannot finish what it has not been told.
  if (t->state_ == TransactionState::purchasing || t->state_ == TransactionState::deferred) return false;
  // Takes away the unfinished row only; the paid entry stays for later receipts.
  if (file_ && t->seq_ != 0) (void)file_->remove(t->seq_);
  transactions_.erase(it);
  return true;
}

void PaymentQueue::deliverRestored() {
  if (!file_) return;
  Error error;
  std::optional<std::vector<StoredTransaction>> rows = file_->unfinished(&error);
  if (!rows) {
    storageError_ = error;
    return;
  }
  const StoreKnobs knobs = readStoreKnobs(env_);
  TransactionList restored;
  for (const StoredTransaction& row : *rows) {
    // Payments added in this process before now are in the file too.
    if (std::any_of(transactions_.begin(), transactions_.end(), [&](const auto& t) { return t->seq_ == row.seq; }))
      continue;
    auto t = std::make_shared<PaymentTransaction>();
    t->seq_ = row.seq;
    t->payment_ = Payment{row.productId, row.quantity, row.applicationUsername};
    // Both sets of values are filled together because these transactions are told directly,
    // without a commit.
    t->state_ = t->storeState_ = static_cast<TransactionState>(row.state);
    t->identifier_ = t->storeIdentifier_ = row.transactionId;
    t->error_ = t->storeError_ = row.error;
    t->date_ = t->storeDate_ = row.date;
    // The username has a single copy, so a later save of this transaction writes it without one.
    // The identifier is cleared only on the told side.
    if (knobs.redeliverWithoutApplicationUsername) t->payment_.applicationUsername.reset();
    if (knobs.redeliverWithoutIdentifier) t->identifier_.reset();
    restored.push_back(t);
  }
  // Placed in front of payments added since launch, which keeps the list oldest first.
  transactions_.insert(transactions_.begin(), restored.begin(), restored.end());
  // A kill between a purchase and its receipt file leaves the file behind the ledger.
  if (!knobs.receiptMissing) (void)writeReceipt(false);
  // Told before anything is asked or approved, so observers hear the restored state ahead of the
  // change that follows.
  if (!restored.empty()) notify(restored);
  for (const auto& t : restored) {
    if (t->storeState_ == TransactionState::purchasing) {
      ask(t);
    } else if (t->storeState_ == TransactionState::deferred) {
      // Approval at once wins over a delay when both knobs are set; with neither, the transaction
      // stays deferred.
      if (knobs.approveDeferred) purchase(t);
      else if (knobs.approveDeferredAfter) defer(t, knobs);
    }
  }
}

// Rebuilds the whole receipt each time, so one good write makes up for earlier ones that failed.
// The key is loaded first: without it the old file stays as it is.
std::optional<Error> PaymentQueue::writeReceipt(bool evenWithoutPurchases) {
  Bundle& bundle = env_.shared<Bundle>();
  Error error;
  std::optional<std::string> key = loadReceiptSigningKey(bundle, &error);
  if (!key) return error;
  if (!file_) return storageError_;
  std::optional<std::vector<ReceiptTransaction>> paid = file_->paid(&error);
  if (!paid) return error;
  if (paid->empty() && !evenWithoutPurchases) return std::nullopt;
  const std::filesystem::path path = appStoreReceiptURL(env_);
  if (!createPrivateFolders(path.parent_path(), &error)) return error;
  Receipt receipt{bundle.bundleIdentifier().value_or(""), std::move(*paid)};
  if (!writeFileAtomically(path, encodeReceipt(receipt, *key), 0600, &error)) return error;
  return std::nullopt;
}

}  // namespace platform::storekit
