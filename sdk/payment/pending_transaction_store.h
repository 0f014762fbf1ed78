#pragma once
// The store transactions that were started or paid and not yet settled by the server,
// kept as one JSON list in a keychain item so that a purchase outlives a crash, a kill or
// a lost network. Paid records go to the delegate for verification one at a time.
//
// A keychain that cannot be read is never taken for an empty list: every operation that
// would write fails instead and leaves the item as it is. A stored item that cannot be
// read as a list is kept aside (under a second account) before anything overwrites it.
//
// Every operation reads the item afresh: the record objects handed out are never shared
// between calls. Retry counts of cancelled records are kept in memory for the run (the
// stored form has no member for them). Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/weak_anchor.h"
#include "sdk/payment/store_transaction_record.h"

namespace platform {
class KeychainStore;
class RunLoop;
}  // namespace platform

namespace sdk {

class PaymentStrings;

class PendingTransactionStore {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Whether verify() may be called.
    virtual bool answersVerify() const { return true; }
    // Verifies one record; the answer is followed by release(record).
    virtual void verify(const StoreRecordPtr& record) = 0;
  };

  // `service` and `account` null: the bundle identifier with the string table's suffixes
  // appended. `keys` and `keychain` outlive the store; `loop` runs the hand-out of the
  // next waiting record after a release.
  PendingTransactionStore(const PaymentStrings& keys, platform::KeychainStore& keychain, platform::RunLoop& loop,
                          const std::string& bundleIdentifier, std::optional<std::string> service = std::nullopt,
                          std::optional<std::string> account = std::nullopt);

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }
  // Held without ownership: the delegate owns the store.
  void setDelegate(Delegate* delegate) { delegate_ = delegate; }

  // The stored records in stored order: an absent item, or one that is not a list (kept
  // aside first), reads as none; nullopt when the keychain could not answer or the
  // unreadable item could not be kept aside.
  std::optional<std::vector<StoreRecordPtr>> read();
  // read(), or no records when it fails.
  std::vector<StoreRecordPtr> records();
  // Replaces the stored list; false when not written.
  bool save(const std::vector<StoreRecordPtr>& list);
  // Each false when the list could not be read or written.
  bool addIfAbsent(const StoreRecordPtr& record);
  // The last stored record equal to `record` takes its status (and its error when it has
  // one).
  bool updateStatus(const StoreTransactionRecord& record);
  // The last stored record equal to `record` takes its retry count (kept for the run).
  bool updateRetryCount(const StoreTransactionRecord& record);
  // Removes every stored record equal to `record`.
  bool remove(const StoreTransactionRecord& record);
  // Queues a paid record for verification: the stored record it belongs to (same user
  // name text, or without one the same product, whose user name text it then takes)
  // gets its transaction id, status 3 and its receipt, and goes to the delegate unless
  // another record is with it. A record whose transaction id is in flight already is not
  // queued twice.
  void submit(const StoreRecordPtr& record);
  // submit() for each record, reading and writing the list once.
  void submitAll(const std::vector<StoreRecordPtr>& records);
  // remove() for each record, reading and writing the list once.
  bool removeAll(const std::vector<StoreRecordPtr>& records);
  // Keeps `record`'s retry count for the run without reading the list.
  void rememberRetryCount(const StoreTransactionRecord& record);
  // Ends the verification of the record in flight with `record`'s transaction id (or,
  // without one, of `record` itself) and frees the delegate; the next waiting record goes
  // to it on the next main-queue turn.
  void release(const StoreTransactionRecord& record);
  // Deletes the item; false when the keychain failed.
  bool erase();

  // Where an unreadable item with this text is kept aside.
  std::string asideAccount(const std::string& itemText) const;

  const std::vector<StoreRecordPtr>& inFlight() const { return inFlight_; }
  bool busy() const { return busy_; }

 private:
  void handOutNext();
  int rememberedRetryCount(const StoreTransactionRecord& record) const;

  const PaymentStrings& keys_;
  platform::KeychainStore& keychain_;
  platform::RunLoop& loop_;
  std::string service_;
  std::string account_;
  Delegate* delegate_ = nullptr;
  std::vector<StoreRecordPtr> inFlight_;
  bool busy_ = false;
  // Retry counts of this run, by record.
  std::vector<std::pair<StoreRecordPtr, int>> retryCounts_;
  platform::WeakAnchor anchor_;
};

}  // namespace sdk
