#pragma once
// The keychain key-value store: private texts addressed by (service, key) that outlive the
// process. "Not found" and "failed" are different answers here: a caller that treats a
// failed read as "absent" would overwrite data it could not see.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/error.h"

namespace platform {

class Environment;

enum class KeychainStatus {
  ok,        // read: the item was found (value holds it); write/remove: done
  notFound,  // there is no item under (service, key)
  failed,    // the store could not answer; error says why
};

struct KeychainResult {
  KeychainStatus status = KeychainStatus::failed;
  std::string value;  // the item's text when a read found it
  Error error;        // set when status is failed

  bool ok() const { return status == KeychainStatus::ok; }
  bool notFound() const { return status == KeychainStatus::notFound; }
  bool failed() const { return status == KeychainStatus::failed; }

  static KeychainResult found(std::string value) { return {KeychainStatus::ok, std::move(value), {}}; }
  static KeychainResult done() { return {KeychainStatus::ok, {}, {}}; }
  static KeychainResult absent() { return {KeychainStatus::notFound, {}, {}}; }
  static KeychainResult failure(Error error) { return {KeychainStatus::failed, {}, std::move(error)}; }
};

// Services, keys and values are byte strings kept exactly (empty ones and NUL bytes
// included). Implementations are safe to call from any thread.
class KeychainStore {
 public:
  virtual ~KeychainStore() = default;

  // The app's store: the SQLite backend at <container>/Library/Keychain/keychain.sqlite,
  // so that env.shared<KeychainStore>() is the device keychain.
  static std::unique_ptr<KeychainStore> create(Environment& env);

  // ok with the value, notFound, or failed with the reason.
  virtual KeychainResult readItem(std::string_view service, std::string_view key) = 0;
  // Stores `value`, replacing any item under (service, key): ok once it is durable, or
  // failed (the old item, if any, is then unchanged).
  virtual KeychainResult writeItem(std::string_view service, std::string_view key,
                                   std::string_view value) = 0;
  // Deletes the item: ok when one was deleted, notFound when there was none, or failed
  // (the item, if any, is then unchanged).
  virtual KeychainResult removeItem(std::string_view service, std::string_view key) = 0;

  // Conveniences over the above. read: the value, or nullopt when absent or failed (use
  // readItem where the difference matters). write: true once stored. remove: true when
  // no item is left under the key (deleted or never there).
  std::optional<std::string> read(std::string_view service, std::string_view key);
  bool write(std::string_view service, std::string_view key, std::string_view value);
  bool remove(std::string_view service, std::string_view key);
};

// The error domain of the keychain backends' own failures (SQLite failures keep theirs).
inline constexpr const char* kKeychainErrorDomain = "Keychain";

// A store in the SQLite database `file`. The folder is created with mode 0700 when
// missing; the file and its journal files get mode 0600. Every write is its own synced
// transaction, and several processes may use the same file at once (a busy connection is
// waited for up to a few seconds). When the file cannot be opened (a file that is not a
// database is never touched) every call fails with the reason and the next call tries
// again.
std::unique_ptr<KeychainStore> newSqliteKeychainStore(const std::filesystem::path& file);

// A store in memory, for tests of the parts that use a keychain: same contract, gone with
// the object.
std::unique_ptr<KeychainStore> newMemoryKeychainStore();

// Forwards every call to another store; a test's fault injector derives from it and
// overrides only the call it wants to break.
class ForwardingKeychainStore : public KeychainStore {
 public:
  explicit ForwardingKeychainStore(std::unique_ptr<KeychainStore> target)
      : target_(std::move(target)) {}

  KeychainResult readItem(std::string_view service, std::string_view key) override {
    return target_->readItem(service, key);
  }
  KeychainResult writeItem(std::string_view service, std::string_view key,
                           std::string_view value) override {
    return target_->writeItem(service, key, value);
  }
  KeychainResult removeItem(std::string_view service, std::string_view key) override {
    return target_->removeItem(service, key);
  }

  KeychainStore& target() { return *target_; }

 private:
  std::unique_ptr<KeychainStore> target_;
};

}  // namespace platform
