#pragma once
// The player's accounts on the device: the current account (whose token the requests
// carry) and the list of accounts that logged in here, both kept in the keychain
// (service: the bundle identifier) as the JSON text of their dictionary forms, without
// the isNewAccount entry. Values that earlier installations left in the user defaults
// under the same keys are moved to the keychain on first access.
//
// One store per environment (env.shared<AccountStore>()); the class-level operations
// work on the current environment's store and answer none / false without one. Main
// thread only.
//
// Storage failures are logged (never with the account data) and keep what is stored: a
// list that cannot be read is not overwritten, and an operation whose write failed
// answers false. A stored text that is not what its key holds is copied aside once (the
// key with accountAsideKeyFormat), where nothing overwrites it, before anything is
// written under its key; until then the key is treated as empty, except for what a text
// spoilt by NUL bytes still holds without them. When it cannot be kept aside (the keychain
// fails, or the aside item holds another text), nothing under the key is replaced.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.h"
#include "sdk/base/account_record.h"

namespace platform {
class Environment;
class KeychainStore;
class UserDefaults;
}  // namespace platform

namespace sdk {

class StringTable;

class AccountStore {
 public:
  using Record = std::shared_ptr<AccountRecord>;

  // Also makes the store the request envelope's source of the signed-in account
  // (CurrentAccountSource) unless that source is in use already.
  static std::unique_ptr<AccountStore> create(platform::Environment& env);
  explicit AccountStore(platform::Environment& env);
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  // The current environment's store (created on first use), or null without one.
  static AccountStore* current();
  // Creates the environment's store now: the start-up calls it before any request is
  // built, so the envelope reads the store's account.
  static void attach(platform::Environment& env);

  // The cached record, else the stored current account (then cached); null when none is
  // stored. Callers get the cached object itself: their changes are stored only by
  // setCurrent or saveToList.
  static Record currentAccount();
  // Caches the record and stores its dictionary form; ignored for null. False when the
  // keychain refused the write (the cache holds the record anyway).
  static bool setCurrent(const Record& record);
  // Empties the cache and removes the stored current account; the saved list stays.
  static void clearCurrent();
  // From the stored current dictionary (not the cache): a new dictionary with the
  // entries idKey, userNameKey and tokenKey copied where present; nullopt when nothing
  // is stored.
  static std::optional<platform::Json> loginResult();

  // Every stored list entry that maps to a record, in stored order.
  static std::vector<Record> savedAccounts();
  // Replaces the first entry with the record's userId in place, or appends the record.
  // False for null, for a blank userId, when the stored list cannot be read, or when the
  // write failed.
  static bool saveToList(const Record& record);
  // Removes the first entry with the record's userId. True when one was removed and the
  // list written.
  static bool removeFromList(const Record& record);
  // removeFromList(accountNamed(name)).
  static bool removeByName(std::string_view name);
  // The first entry whose userName is `name`; null for an empty name or none.
  static Record accountNamed(std::string_view name);
  // The first entry whose loginType is `type`.
  static Record accountOfType(std::int64_t type);
  static Record accountOfType(LoginType type) { return accountOfType(static_cast<std::int64_t>(type)); }

 private:
  enum class Read { found, absent, failed, unreadable };
  struct Stored {
    Read status = Read::absent;
    // The parsed value when found; when unreadable, what could be salvaged (else null).
    platform::Json value;
    bool keptAside = false;  // unreadable: its text is kept under the aside key
  };

  Record cachedOrStored();
  bool storeCurrent(const Record& record);
  void removeCurrent();
  std::optional<platform::Json> storedLoginResult();
  std::vector<Record> listRecords();
  bool saveRecord(const Record& record);
  bool removeRecord(const Record& record);
  Record firstEntry(const std::function<bool(const AccountRecord&)>& matches);

  // Reads `key` from the keychain, moving a value left in the user defaults first.
  Stored read(const std::string& key);
  // An unreadable text under `key`: kept aside, logged, and salvaged where it can be.
  Stored unreadable(const std::string& key, const std::string& text);
  // Whether what `key` holds may be replaced or removed: anything but an unreadable text
  // that could not be kept aside.
  bool mayReplace(const std::string& key);
  // A list for the list key, a dictionary for the current-account key.
  bool holdsWanted(const std::string& key, const platform::Json& value) const;
  bool write(const std::string& key, const platform::Json& value);
  // On the first access to `key`: when the keychain holds no item, moves the value of
  // the user defaults there. Answers the old value when it could not be moved (it stays
  // in the user defaults and is read from there until a later access moves it).
  std::optional<platform::Json> migrate(const std::string& key);
  bool& migrated(const std::string& key);
  static platform::Json storageForm(const AccountRecord& record);

  const StringTable& strings() const;
  const std::string& currentKey() const;
  const std::string& listKey() const;

  platform::Environment& env_;
  platform::KeychainStore& keychain_;
  platform::UserDefaults& defaults_;
  Record cache_;
  bool currentMigrated_ = false;
  bool listMigrated_ = false;
};

}  // namespace sdk
