/*
 * Keeps the stored list and an in-memory verification queue side by side. The methods that add,
 * remove or change the status of a record read the whole keychain item, edit the fresh records and
 * write the whole list back, and they stop before writing when the read fails. submitAll() marks
 * records paid, appends them to inFlight_ and calls handOutNext(), which passes the front record
 * to the delegate and sets busy_. That record stays in the queue until release() takes it out and
 * schedules the next hand-out, so a verification that is never released holds up the rest.
 */
#include "sdk/payment/pending_transaction_store.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/foundation/crash_point.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string_format.h"
#include "platform/security/keychain_store.h"
#include "sdk/log/logger.h"
#include "sdk/payment/payment_strings.h"

namespace sdk {

namespace {

// A short digest of a text, so that different unreadable items are kept aside apart.
std::string shortDigest(const std::string& text) {
  // Bytes are taken as unsigned char so that values above 127 are not sign-extended into the upper
  // bits of the hash. The multiplication may wrap, which is well defined for unsigned types.
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  // Sixteen zero-padded hex digits and the terminator fill the 17 chars; the padding guarantees
  // eight digits to return even for a small hash.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(out, 8);
}

}  // namespace

// Suffixes are joined without a separator: com.example.game and the suffix "service" give
// com.example.gameservice. Either name can be given without the other.
PendingTransactionStore::PendingTransactionStore(const PaymentStrings& keys, platform::KeychainStore& keychain,
                                                 platform::RunLoop& loop, const std::string& bundleIdentifier,
                                                 std::optional<std::string> service,
                                                 std::optional<std::string> account)
    : keys_(keys),
      keychain_(keychain),
      loop_(loop),
      service_(service ? *service : bundleIdentifier + keys.pendingStoreServiceSuffix()),
      account_(account ? *account : bundleIdentifier + keys.pendingStoreAccountSuffix()) {}

std::optional<std::vector<StoreRecordPtr>> PendingTransactionStore::read() {
  platform::KeychainResult item = keychain_.readItem(service_, account_);
  if (item.notFound()) return std::vector<StoreRecordPtr>{};
  if (item.failed()) {
    SDK_LOG(kLogLevelError, this, pendingStoreFailedLogFormat, account_, item.error.description);
    return std::nullopt;
  }
  std::optional<platform::Json> parsed = platform::parseJson(item.value);
  // Text that does not parse becomes a JSON null here, so it takes the same path as valid JSON
  // that is an object or a number.
  const platform::Json list = parsed ? std::move(*parsed) : platform::Json();
  if (!list.is_array()) {
    // Kept aside first, so that the next save cannot lose what may still be paid.
    const std::string aside = asideAccount(item.value);
    // The aside account depends on the text, so reading the same bad item again finds its copy and
    // writes nothing. If this lookup itself fails, nothing is written and the caller gets nullopt.
    platform::KeychainResult kept = keychain_.readItem(service_, aside);
    bool safe = kept.ok() && kept.value == item.value;
    if (!safe && !kept.failed()) safe = keychain_.writeItem(service_, aside, item.value).ok();
    if (!safe) {
      SDK_LOG(kLogLevelError, this, pendingStoreNotKeptLogFormat, account_, aside);
      return std::nullopt;
    }
    // The bad item also stays under account_ until the next save replaces it.
    SDK_LOG(kLogLevelError, this, pendingStoreKeptAsideLogFormat, account_, aside);
    return std::vector<StoreRecordPtr>{};
  }
  std::vector<StoreRecordPtr> records;
  records.reserve(list.size());
  for (const platform::Json& entry : list) {
    // An entry that is no object is dropped: it holds nothing a record could be made of.
    StoreRecordPtr record = StoreTransactionRecord::fromDictionary(keys_, entry);
    if (!record) continue;
    record->retryCount = rememberedRetryCount(*record);
    records.push_back(std::move(record));
  }
  return records;
}

// A failed read looks like an empty store here, so the result must not go back to save() as the
// full list: that could replace records the keychain still holds.
std::vector<StoreRecordPtr> PendingTransactionStore::records() {
  std::optional<std::vector<StoreRecordPtr>> list = read();
  return list ? std::move(*list) : std::vector<StoreRecordPtr>{};
}

bool PendingTransactionStore::save(const std::vector<StoreRecordPtr>& list) {
  platform::Json array = platform::Json::array();
  for (const StoreRecordPtr& record : list)
    if (record) array.push_back(record->toDictionary(keys_));
  // Invalid UTF-8 is replaced instead of throwing, so one bad string cannot keep the whole list
  // from being saved.
  const std::string text = array.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
  platform::KeychainResult written = keychain_.writeItem(service_, account_, text);
  if (!written.ok()) SDK_LOG(kLogLevelError, this, pendingStoreFailedLogFormat, account_, written.error.description);
  return written.ok();
}

// An equal stored record counts as success without a write and keeps its own status; the new
// record's fields are not taken over.
bool PendingTransactionStore::addIfAbsent(const StoreRecordPtr& record) {
  std::optional<std::vector<StoreRecordPtr>> list = read();
  if (!list) return false;
  for (const StoreRecordPtr& stored : *list)
    if (stored->equals(*record)) return true;
  list->push_back(record);
  return save(*list);
}

bool PendingTransactionStore::updateStatus(const StoreTransactionRecord& record) {
  std::optional<std::vector<StoreRecordPtr>> list = read();
  if (!list) return false;
  // Searched from the end because addIfAbsent() appends: among several equal records, the one
  // added last is changed.
  for (auto it = list->rbegin(); it != list->rend(); ++it) {
    if (!(*it)->equals(record)) continue;
    (*it)->status = record.status;
    if (record.error) (*it)->error = record.error;
    break;
  }
  return save(*list);
}

bool PendingTransactionStore::updateRetryCount(const StoreTransactionRecord& record) {
  std::optional<std::vector<StoreRecordPtr>> list = read();
  if (!list) return false;
  for (auto it = list->rbegin(); it != list->rend(); ++it) {
    if (!(*it)->equals(record)) continue;
    (*it)->retryCount = record.retryCount;
    // The stored record becomes the key, since later reads look counts up with records built from
    // the same stored form.
    rememberRetryCount(**it);
    break;
  }
  // The stored form has no retry count: nothing to write.
  return true;
}

bool PendingTransactionStore::remove(const StoreTransactionRecord& record) {
  std::optional<std::vector<StoreRecordPtr>> list = read();
  if (!list) return false;
  std::erase_if(*list, [&](const StoreRecordPtr& stored) { return stored->equals(record); });
  // The count has to go too, or an equal record added later would start with it.
  std::erase_if(retryCounts_, [&](const auto& entry) { return entry.first->equals(record); });
  return save(*list);
}

void PendingTransactionStore::submit(const StoreRecordPtr& record) { submitAll({record}); }

void PendingTransactionStore::submitAll(const std::vector<StoreRecordPtr>& records) {
  std::vector<StoreRecordPtr> queued;
  for (const StoreRecordPtr& record : records) {
    if (!record) continue;
    bool inFlight = false;
    // Only a transaction id marks a repeat; a record without one is queued every time it is
    // submitted. The batch itself is searched as well as inFlight_.
    if (record->transactionId) {
      for (const StoreRecordPtr& known : inFlight_)
        if (known->transactionId == record->transactionId) inFlight = true;
      for (const StoreRecordPtr& known : queued)
        if (known->transactionId == record->transactionId) inFlight = true;
    }
    if (!inFlight) queued.push_back(record);
  }
  if (queued.empty()) return;
  // A list that cannot be read is not written: the records are still verified.
  if (std::optional<std::vector<StoreRecordPtr>> list = read()) {
    for (StoreRecordPtr& record : queued) {
      StoreRecordPtr matched;
      // The last match wins: with gems/O-1 and gems/O-2 stored, a gems record without a user name
      // text is joined to O-2.
      for (auto it = list->rbegin(); it != list->rend() && !matched; ++it) {
        const StoreRecordPtr& stored = *it;
        if (record->applicationUsername()) {
          if (stored->applicationUsername() == record->applicationUsername()) matched = stored;
        } else if (stored->productIdentifier() == record->productIdentifier()) {
          matched = stored;
          record->setApplicationUsername(keys_, stored->applicationUsername());
        }
      }
      if (!matched) continue;
      matched->transactionId = record->transactionId;
      matched->generatedTransactionId = record->generatedTransactionId;
      matched->status = kRecordPaid;
      if (record->receipt) matched->receipt = record->receipt;
      // The queue now holds the stored object in place of the caller's. Without a transaction id,
      // release() therefore needs the very record that verify() received.
      record = matched;
    }
    save(*list);
  }
  platform::crashPoint("pending.paid.saved");
  inFlight_.insert(inFlight_.end(), queued.begin(), queued.end());
  handOutNext();
}

bool PendingTransactionStore::removeAll(const std::vector<StoreRecordPtr>& records) {
  // With nothing to remove, this succeeds even while the keychain cannot be read.
  if (records.empty()) return true;
  std::optional<std::vector<StoreRecordPtr>> list = read();
  if (!list) return false;
  for (const StoreRecordPtr& record : records) {
    std::erase_if(*list, [&](const StoreRecordPtr& stored) { return stored->equals(*record); });
    std::erase_if(retryCounts_, [&](const auto& entry) { return entry.first->equals(*record); });
  }
  return save(*list);
}

void PendingTransactionStore::rememberRetryCount(const StoreTransactionRecord& record) {
  for (auto& [known, count] : retryCounts_) {
    if (known->equals(record)) {
      count = record.retryCount;
      return;
    }
  }
  // A copy serves as the key, so later changes to the caller's record cannot alter which records
  // it equals.
  retryCounts_.emplace_back(std::make_shared<StoreTransactionRecord>(record), record.retryCount);
}

void PendingTransactionStore::release(const StoreTransactionRecord& record) {
  // By transaction id; a record without one (read back after a relaunch) by identity,
  // so that it cannot be handed out again.
  auto found = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const StoreRecordPtr& queued) {
    // Both ids must be present: two absent ones would compare equal and take out the wrong record.
    return queued->transactionId && record.transactionId && *queued->transactionId == *record.transactionId;
  });
  if (found == inFlight_.end())
    found = std::find_if(inFlight_.begin(), inFlight_.end(),
                         [&](const StoreRecordPtr& queued) { return queued.get() == &record; });
  if (found != inFlight_.end()) inFlight_.erase(found);
  busy_ = false;
  // Whoever released is still running: the next record waits for the next turn.
  if (!inFlight_.empty()) loop_.async(anchor_.bind([this] { handOutNext(); }));
}

void PendingTransactionStore::handOutNext() {
  // A record held back here waits for a later submit that queues something, or for a release that
  // leaves records waiting; setDelegate() starts no hand-out.
  if (busy_ || inFlight_.empty() || !delegate_ || !delegate_->answersVerify()) return;
  // Set before the call, because verify() may lead to release() before it returns; setting it
  // afterwards would leave the store busy with nothing in progress.
  busy_ = true;
  delegate_->verify(inFlight_.front());
}

// The remembered counts go even if the keychain then fails. The queue is left alone, so a
// verification in progress still ends through release().
bool PendingTransactionStore::erase() {
  retryCounts_.clear();
  platform::KeychainResult removed = keychain_.removeItem(service_, account_);
  if (removed.failed()) SDK_LOG(kLogLevelError, this, pendingStoreFailedLogFormat, account_, removed.error.description);
  return !removed.failed();
}

std::string PendingTransactionStore::asideAccount(const std::string& itemText) const {
  return platform::format(keys_.pendingStoreAsideAccountFormat(), account_) + "." + shortDigest(itemText);
}

int PendingTransactionStore::rememberedRetryCount(const StoreTransactionRecord& record) const {
  for (const auto& [known, count] : retryCounts_)
    if (known->equals(record)) return count;
  return 0;
}

}  // namespace sdk
