#pragma once
// The values that identify the app and the SDK in every request: their dictionary form
// (toDictionary) is the parameter base of the server operations. Every getter computes
// its value afresh from the runtime state, the string table, the main bundle and the
// keychain of the current environment; nothing is cached. Without an environment every
// value is absent. Main thread.

#include <optional>
#include <string>

#include "sdk/base/model.h"

namespace sdk {

struct AppIdentity : ModelOf<AppIdentity> {
  // SdkRuntimeState::bundleName.
  std::optional<std::string> bundleName() const;
  // The string table's sdkVersionText, firstFixedValue, secondFixedValue and appCode.
  std::optional<std::string> sdkVersion() const;
  std::optional<std::string> firstFixedValue() const;
  std::optional<std::string> secondFixedValue() const;
  std::optional<std::string> appCode() const;
  // SdkRuntimeState::appKey().
  std::optional<std::string> appKey() const;
  // The override of the runtime state when it is not blank, else the main bundle's
  // identifier / short version.
  std::optional<std::string> bundleId() const;
  std::optional<std::string> appVersion() const;
  // DeviceInfo::displayName().
  std::optional<std::string> displayName() const;

  // The id stored in the keychain (service: the bundle identifier, key: deviceGroupKey);
  // else the device's advertising identifier; else a new random UUID text each time,
  // which is not stored. A keychain that cannot be read counts as holding no id.
  std::optional<std::string> deviceId() const;
  // Stores `value` under the same keychain entry when it differs from the stored one. A
  // blank or absent value is ignored (it would replace a usable id with nothing).
  // False when the keychain refused the write.
  bool storeDeviceId(const std::optional<std::string>& value) const;
  // storeDeviceId for the mapping.
  void setDeviceId(const std::optional<std::string>& value) { storeDeviceId(value); }

  static const ModelClass& describe();
};

}  // namespace sdk
