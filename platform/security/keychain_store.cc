/*
 * Reduces the three-way results of the virtual item calls to an optional or a bool, so a backend
 * that implements those three calls gets these shorthands as well.
 */
#include "platform/security/keychain_store.h"

namespace platform {

std::optional<std::string> KeychainStore::read(std::string_view service, std::string_view key) {
  KeychainResult result = readItem(service, key);
  if (!result.ok()) return std::nullopt;
  return std::move(result.value);
}

bool KeychainStore::write(std::string_view service, std::string_view key, std::string_view value) {
  return writeItem(service, key, value).ok();
}

bool KeychainStore::remove(std::string_view service, std::string_view key) {
  return !removeItem(service, key).failed();
}

}  // namespace platform
