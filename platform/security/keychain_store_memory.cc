// The keychain store in memory: a map under a mutex.

#include <map>
#include <mutex>
#include <utility>

#include "platform/security/keychain_store.h"

namespace platform {
namespace {

class MemoryKeychainStore final : public KeychainStore {
 public:
  KeychainResult readItem(std::string_view service, std::string_view key) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = items_.find(Address(service, key));
    if (it == items_.end()) return KeychainResult::absent();
    // The value is copied into the result while the lock is still held, so a later write cannot
    // change what the caller got.
    return KeychainResult::found(it->second);
  }

  KeychainResult writeItem(std::string_view service, std::string_view key,
                           std::string_view value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both the address and the value are copied out of the views, so the map never points into the
    // caller's buffers.
    items_.insert_or_assign(Address(service, key), std::string(value));
    return KeychainResult::done();
  }

  KeychainResult removeItem(std::string_view service, std::string_view key) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // erase returns how many entries went, 0 or 1 for a map, which tells absent from done.
    return items_.erase(Address(service, key)) ? KeychainResult::done() : KeychainResult::absent();
  }

 private:
  using Address = std::pair<std::string, std::string>;

  std::mutex mutex_;
  // Keyed by the pair, not by joined text.
  std::map<Address, std::string> items_;
};

}  // namespace

std::unique_ptr<KeychainStore> newMemoryKeychainStore() {
  return std::make_unique<MemoryKeychainStore>();
}

}  // namespace platform
