/*
 * Works out each identity value when it is asked for: a getter first makes sure there is a current
 * environment, then reads the runtime state, the string table, the bundle, the device or the
 * keychain. The device id is the one value that can also be written; reading and writing it use
 * the same keychain service and key, so an id that was stored wins over the fallbacks on the next
 * read. describe() ties the getters to the field names used for the dictionary form.
 */
#include "sdk/net/app_identity.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/uuid.h"
#include "platform/security/keychain_store.h"
#include "sdk/base/computed_field.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/value_utils.h"
#include "sdk/log/logger.h"
#include "sdk/net/device_info.h"
#include "sdk/net/net_strings.h"

namespace sdk {
namespace {

// The environment is tested before the runtime state is asked for, so callers have a single null
// check that covers both.
SdkRuntimeState* state() { return platform::Environment::current() ? SdkRuntimeState::current() : nullptr; }

// Getters declared in StringTable can be passed too, because a pointer to a base class member
// converts to a pointer to a member of the derived class. The text is copied into the result, so
// callers keep no reference into the table.
std::optional<std::string> tableText(const std::string& (NetStrings::*entry)() const) {
  SdkRuntimeState* s = state();
  if (!s) return std::nullopt;
  return (s->strings().view<NetStrings>().*entry)();
}

std::optional<std::string> overrideOr(const std::optional<std::string>& override,
                                      std::optional<std::string> (platform::Bundle::*read)() const) {
  // A blank override such as "   " falls through to the bundle; any other override is returned
  // exactly as it was set, without trimming.
  if (isNotBlank(override)) return override;
  platform::Environment* env = platform::Environment::current();
  if (!env) return std::nullopt;
  return (env->shared<platform::Bundle>().*read)();
}

}  // namespace

std::optional<std::string> AppIdentity::bundleName() const {
  SdkRuntimeState* s = state();
  return s ? s->bundleName() : std::nullopt;
}

std::optional<std::string> AppIdentity::sdkVersion() const { return tableText(&StringTable::sdkVersionText); }
std::optional<std::string> AppIdentity::firstFixedValue() const { return tableText(&NetStrings::firstFixedValue); }
std::optional<std::string> AppIdentity::secondFixedValue() const { return tableText(&NetStrings::secondFixedValue); }
std::optional<std::string> AppIdentity::appCode() const { return tableText(&StringTable::appCode); }

std::optional<std::string> AppIdentity::appKey() const {
  SdkRuntimeState* s = state();
  return s ? s->appKey() : std::nullopt;
}

std::optional<std::string> AppIdentity::bundleId() const {
  SdkRuntimeState* s = state();
  if (!s) return std::nullopt;
  return overrideOr(s->bundleIdOverride(), &platform::Bundle::bundleIdentifier);
}

std::optional<std::string> AppIdentity::appVersion() const {
  SdkRuntimeState* s = state();
  if (!s) return std::nullopt;
  return overrideOr(s->appVersionOverride(), &platform::Bundle::shortVersion);
}

std::optional<std::string> AppIdentity::displayName() const {
  if (!platform::Environment::current()) return std::nullopt;
  return DeviceInfo::displayName();
}

std::optional<std::string> AppIdentity::deviceId() const {
  SdkRuntimeState* s = state();
  if (!s) return std::nullopt;
  platform::Environment& env = s->environment();
  platform::KeychainResult stored =
      env.shared<platform::KeychainStore>().readItem(DeviceInfo::keychainService(), s->strings().view<NetStrings>().deviceGroupKey());
  if (stored.ok() && !stored.value.empty()) return stored.value;
  // A failed read is only logged; control goes on to the same fallbacks as for an empty entry.
  if (stored.failed()) SDK_LOG(kLogLevelError, this, deviceIdStoreFailedLogFormat, stored.error.description);
  std::string advertising = DeviceInfo::advertisingId();
  if (!advertising.empty()) return advertising;
  return platform::makeUuidString();
}

bool AppIdentity::storeDeviceId(const std::optional<std::string>& value) const {
  SdkRuntimeState* s = state();
  // An absent value counts as blank, which is what makes *value valid further down. The result is
  // false here too, although no write was tried.
  if (!s || isBlank(value)) return false;
  platform::Environment& env = s->environment();
  platform::KeychainStore& keychain = env.shared<platform::KeychainStore>();
  const std::string service = DeviceInfo::keychainService();
  const std::string& key = s->strings().view<NetStrings>().deviceGroupKey();
  platform::KeychainResult stored = keychain.readItem(service, key);
  // Skips the write when the id is unchanged. A failed read does not count as a match, so the
  // write is still tried.
  if (stored.ok() && stored.value == *value) return true;
  platform::KeychainResult written = keychain.writeItem(service, key, *value);
  if (written.failed()) {
    SDK_LOG(kLogLevelError, this, deviceIdStoreFailedLogFormat, written.error.description);
    return false;
  }
  return true;
}

const ModelClass& AppIdentity::describe() {
  using A = AppIdentity;
  // Built once, on the first call. Only deviceId has a setter, so mapping a dictionary that holds
  // a device id writes to the keychain.
  static const ModelClass cls = ModelClass::of<A>(
      "AppIdentity", "appIdentityKeyMap", computedField("bundleName", &A::bundleName),
      computedField("sdkVersion", &A::sdkVersion), computedField("firstFixedValue", &A::firstFixedValue),
      computedField("secondFixedValue", &A::secondFixedValue), computedField("appCode", &A::appCode),
      computedField("appKey", &A::appKey), computedField("bundleId", &A::bundleId),
      computedField("appVersion", &A::appVersion), computedField("displayName", &A::displayName),
      computedField("deviceId", &A::deviceId, &A::setDeviceId));
  return cls;
}

}  // namespace sdk
