/*
 * Keeps the signed-in account and the list of saved accounts as JSON text in the keychain. The
 * static functions forward to the store of the current environment and give an empty result when
 * there is none. Loading goes through read(), which first lets migrate() move an older value out
 * of the user defaults and then reports the value as found, absent, failed or unreadable.
 * Unreadable text is copied to a second key before a writer may replace it. The current account is
 * also cached in memory, while the list is loaded anew for each operation.
 */
#include "sdk/net/account_store.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain_store.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/value_utils.h"
#include "sdk/log/logger.h"
#include "sdk/net/current_account_source.h"
#include "sdk/net/device_info.h"
#include "sdk/net/net_strings.h"

namespace sdk {
namespace {

using platform::Json;

// The request envelope's view of the signed-in account.
class AccountStoreSource final : public CurrentAccountSource {
 public:
  explicit AccountStoreSource(platform::Environment& env) : env_(env) {}
  // The store is looked up per call because create() installs this source before it has handed the
  // store back to the environment.
  std::shared_ptr<const AccountRecord> currentAccount() override {
    return env_.shared<AccountStore>().currentAccount();
  }

 private:
  platform::Environment& env_;
};

// Two records without a user id never match, so entries lacking one are not taken for the same
// account.
bool sameUserId(const AccountRecord& a, const AccountRecord& b) { return a.userId && b.userId && *a.userId == *b.userId; }

}  // namespace

std::unique_ptr<AccountStore> AccountStore::create(platform::Environment& env) {
  auto store = std::make_unique<AccountStore>(env);
  env.install<CurrentAccountSource>(std::make_unique<AccountStoreSource>(env));
  return store;
}

// The runtime state goes first: it installs the key maps the records are mapped with.
AccountStore::AccountStore(platform::Environment& env)
    : env_((env.shared<SdkRuntimeState>(), env)),
      keychain_(env.shared<platform::KeychainStore>()),
      defaults_(env.shared<platform::UserDefaults>()) {}

AccountStore* AccountStore::current() {
  platform::Environment* env = platform::Environment::current();
  return env ? &env->shared<AccountStore>() : nullptr;
}

// The result is dropped on purpose: asking for the store is what brings it into being, and
// create() then installs the account source.
void AccountStore::attach(platform::Environment& env) { env.shared<AccountStore>(); }

// ---- class-level operations

AccountStore::Record AccountStore::currentAccount() {
  AccountStore* store = current();
  return store ? store->cachedOrStored() : nullptr;
}

bool AccountStore::setCurrent(const Record& record) {
  AccountStore* store = current();
  // The null check has to come before storeCurrent(), which dereferences the record.
  return store && record && store->storeCurrent(record);
}

void AccountStore::clearCurrent() {
  if (AccountStore* store = current()) store->removeCurrent();
}

std::optional<Json> AccountStore::loginResult() {
  AccountStore* store = current();
  return store ? store->storedLoginResult() : std::nullopt;
}

std::vector<AccountStore::Record> AccountStore::savedAccounts() {
  AccountStore* store = current();
  return store ? store->listRecords() : std::vector<Record>{};
}

bool AccountStore::saveToList(const Record& record) {
  AccountStore* store = current();
  return store && store->saveRecord(record);
}

bool AccountStore::removeFromList(const Record& record) {
  AccountStore* store = current();
  return store && store->removeRecord(record);
}

// The name just finds a record; the removal itself matches by user id. An empty or unknown name
// gives a null record, which removeRecord() turns into false.
bool AccountStore::removeByName(std::string_view name) { return removeFromList(accountNamed(name)); }

AccountStore::Record AccountStore::accountNamed(std::string_view name) {
  AccountStore* store = current();
  if (!store || name.empty()) return nullptr;
  return store->firstEntry([name](const AccountRecord& r) { return r.userName && *r.userName == name; });
}

AccountStore::Record AccountStore::accountOfType(std::int64_t type) {
  AccountStore* store = current();
  if (!store) return nullptr;
  return store->firstEntry([type](const AccountRecord& r) { return r.loginType && *r.loginType == type; });
}

// ---- the store

const StringTable& AccountStore::strings() const { return env_.shared<SdkRuntimeState>().strings(); }
const std::string& AccountStore::currentKey() const { return strings().view<NetStrings>().currentAccountKey(); }
const std::string& AccountStore::listKey() const { return strings().view<NetStrings>().accountListKey(); }

// Returns a reference so that migrate() can set the flag. A key other than the list key is taken
// to be the current account's.
bool& AccountStore::migrated(const std::string& key) { return key == listKey() ? listMigrated_ : currentMigrated_; }

Json AccountStore::storageForm(const AccountRecord& record) {
  // Works on a copy so that the caller's record, which may also be the cached one, keeps
  // isNewAccount. The flag therefore lasts in memory but is not found again after loading from the
  // keychain.
  AccountRecord copy = record;
  copy.isNewAccount.reset();
  return toDictionary(copy);
}

// Returns a value in one case: a good older value exists but could not be written to the keychain,
// and read() then serves it from here. The flag is set once the outcome is final, so a failed
// keychain read or write is tried again at the next call.
std::optional<Json> AccountStore::migrate(const std::string& key) {
  bool& done = migrated(key);
  if (done) return std::nullopt;
  platform::KeychainResult item = keychain_.readItem(DeviceInfo::keychainService(), key);
  if (item.failed()) return std::nullopt;  // try again next time; read() reports it
  // An item already in the keychain wins over whatever the user defaults still hold.
  if (item.ok()) {
    done = true;
    return std::nullopt;
  }
  std::optional<Json> legacy = defaults_.object(key);
  if (!legacy) {
    done = true;
    return std::nullopt;
  }
  // Earlier installations kept the dictionary or list itself, or its JSON text.
  std::optional<Json> value = legacy;
  if (legacy->is_string()) value = platform::parseJson(legacy->get_ref<const std::string&>());
  const bool wanted = value && (key == listKey() ? value->is_array() : value->is_object());
  if (!wanted) {
    // Left where it is: nothing is lost, and nothing unreadable reaches the keychain.
    SDK_LOG(kLogLevelError, this, accountStoredValueInvalidLogFormat, key);
    done = true;
    return std::nullopt;
  }
  if (!write(key, *value)) return value;
  // The old copy goes after the keychain write has succeeded; the other way round, a failed write
  // would lose the account data.
  defaults_.remove(key);
  SDK_LOG(kLogLevelInfo, this, accountMigratedLogFormat, key);
  done = true;
  return std::nullopt;
}

bool AccountStore::holdsWanted(const std::string& key, const Json& value) const {
  return key == listKey() ? value.is_array() : value.is_object();
}

// migrate() must run before the keychain is read, so that a value moved just now is found by the
// same call.
AccountStore::Stored AccountStore::read(const std::string& key) {
  std::optional<Json> pending = migrate(key);
  platform::KeychainResult item = keychain_.readItem(DeviceInfo::keychainService(), key);
  if (item.failed()) {
    SDK_LOG(kLogLevelError, this, accountStorageFailedLogFormat, key, item.error.description);
    return {Read::failed, Json()};
  }
  if (item.notFound()) {
    if (pending) return {Read::found, std::move(*pending)};
    return {Read::absent, Json()};
  }
  std::optional<Json> value = platform::parseJson(item.value);
  // Valid JSON of the wrong kind, such as an object under the list key, is treated as unreadable
  // too.
  if (value && holdsWanted(key, *value)) return {Read::found, std::move(*value)};
  return unreadable(key, item.value);
}

// The status stays unreadable even when the value could be repaired, so callers check the type of
// the value for usable data and keptAside for permission to write.
AccountStore::Stored AccountStore::unreadable(const std::string& key, const std::string& text) {
  Stored stored{Read::unreadable, Json()};
  // Kept aside first, so nothing written under the key later can lose it.
  const std::string aside = platform::format(strings().view<NetStrings>().accountAsideKeyFormat(), key);
  platform::KeychainResult kept = keychain_.readItem(DeviceInfo::keychainService(), aside);
  // A copy with the same text, left by an earlier read, counts as kept and is not written again.
  // If the second key holds different text, that text is left alone and keptAside stays false,
  // which blocks writers.
  if (kept.ok() && kept.value == text) {
    stored.keptAside = true;
  } else if (kept.notFound()) {
    platform::KeychainResult written = keychain_.writeItem(DeviceInfo::keychainService(), aside, text);
    stored.keptAside = written.ok();
    if (written.failed())
      SDK_LOG(kLogLevelError, this, accountStorageFailedLogFormat, aside, written.error.description);
    else
      SDK_LOG(kLogLevelError, this, accountStoredValueKeptAsideLogFormat, key, aside);
  }
  if (!stored.keptAside) SDK_LOG(kLogLevelError, this, accountStoredValueNotKeptLogFormat, key, aside);
  // A NUL byte (which no JSON text of ours holds) must not cost the entries around it.
  if (text.find('\0') != std::string::npos) {
    std::string cleaned;
    for (char c : text)
      if (c != '\0') cleaned.push_back(c);
    // For example, a list followed by two NUL bytes fails to parse as stored but gives all its
    // entries once they are removed.
    if (std::optional<Json> value = platform::parseJson(cleaned); value && holdsWanted(key, *value)) {
      // Logged when no copy existed before this call, so later reads of the same kept text do not
      // repeat the warning.
      if (kept.notFound()) SDK_LOG(kLogLevelWarning, this, accountStoredValueSalvagedLogFormat, key);
      stored.value = std::move(*value);
    }
  }
  return stored;
}

// The current account is replaced whole, so what holds a write back here is unreadable text
// without a copy. saveRecord() edits what it has read and therefore also stops on a failed read.
bool AccountStore::mayReplace(const std::string& key) {
  Stored stored = read(key);
  return stored.status != Read::unreadable || stored.keptAside;
}

bool AccountStore::write(const std::string& key, const Json& value) {
  platform::KeychainResult written =
      keychain_.writeItem(DeviceInfo::keychainService(), key, platform::toJsonText(value));
  if (written.failed()) {
    SDK_LOG(kLogLevelError, this, accountStorageFailedLogFormat, key, written.error.description);
    return false;
  }
  return true;
}

AccountStore::Record AccountStore::cachedOrStored() {
  if (cache_) return cache_;
  Stored stored = read(currentKey());
  // An absent or failed read carries a null value, so nothing is cached and the next call reads
  // the keychain again.
  if (stored.value.is_object()) cache_ = fromDictionary<AccountRecord>(stored.value);
  return cache_;
}

bool AccountStore::storeCurrent(const Record& record) {
  // The cache is set before the keychain is touched: even when this returns false,
  // currentAccount() gives the new record for the rest of the run. The record must not be null.
  cache_ = record;
  if (!mayReplace(currentKey())) return false;
  return write(currentKey(), storageForm(*record));
}

void AccountStore::removeCurrent() {
  cache_.reset();
  const std::string& key = currentKey();
  if (!mayReplace(key)) return;
  platform::KeychainResult removed = keychain_.removeItem(DeviceInfo::keychainService(), key);
  if (removed.failed())
    SDK_LOG(kLogLevelError, this, accountStorageFailedLogFormat, key, removed.error.description);
  // A value that could not be moved yet must not come back as the current account.
  if (defaults_.object(key)) defaults_.remove(key);
}

std::optional<Json> AccountStore::storedLoginResult() {
  // Reads the stored form, not the cache, so an account whose write failed does not appear here.
  Stored stored = read(currentKey());
  if (!stored.value.is_object()) return std::nullopt;
  const StringTable& table = strings();
  Json result = Json::object();
  for (const std::string* key : {&table.idKey(), &table.userNameKey(), &table.tokenKey()}) {
    auto it = stored.value.find(*key);
    // Missing and null members are left out, so a stored object with none of the three gives an
    // empty object rather than nullopt.
    if (it != stored.value.end() && !it->is_null()) result[*key] = *it;
  }
  return result;
}

std::vector<AccountStore::Record> AccountStore::listRecords() {
  Stored stored = read(listKey());
  if (!stored.value.is_array()) return {};
  return fromArray<AccountRecord>(stored.value);
}

AccountStore::Record AccountStore::firstEntry(const std::function<bool(const AccountRecord&)>& matches) {
  for (const Record& record : listRecords())
    if (matches(*record)) return record;
  return nullptr;
}

bool AccountStore::saveRecord(const Record& record) {
  if (!record || isBlank(record->userId)) return false;
  const std::string& key = listKey();
  Stored stored = read(key);
  // Never overwrite a list we could not see, nor one we could not read and keep aside.
  if (stored.status == Read::failed || (stored.status == Read::unreadable && !stored.keptAside)) return false;
  // Starts a new list when nothing was stored or nothing could be salvaged; salvaged entries are
  // carried over.
  Json list = stored.value.is_array() ? std::move(stored.value) : Json::array();
  Json entry = storageForm(*record);
  bool replaced = false;
  // Edits the JSON elements in place, so the order and the other entries stay as stored. With A
  // and B saved, a new record for B replaces the second element, while one for C is appended.
  for (Json& element : list) {
    auto existing = fromDictionary<AccountRecord>(element);
    if (existing && sameUserId(*existing, *record)) {
      element = std::move(entry);
      replaced = true;
      break;
    }
  }
  if (!replaced) list.push_back(std::move(entry));
  return write(key, list);
}

bool AccountStore::removeRecord(const Record& record) {
  if (!record || isBlank(record->userId)) return false;
  const std::string& key = listKey();
  Stored stored = read(key);
  // Absent and failed reads end here as well, since their value is null and not an array.
  if (!stored.value.is_array() || (stored.status == Read::unreadable && !stored.keptAside)) return false;
  Json& list = stored.value;
  for (auto it = list.begin(); it != list.end(); ++it) {
    auto existing = fromDictionary<AccountRecord>(*it);
    if (existing && sameUserId(*existing, *record)) {
      // Erasing invalidates the iterator, so the loop is left at once. Removing the last entry
      // writes an empty list and keeps the keychain item.
      list.erase(it);
      return write(key, list);
    }
  }
  return false;
}

}  // namespace sdk
