#pragma once
// The device values sent with requests (the init request's device entry, through
// toDictionary). Every getter computes its value afresh from the current environment:
// the device facts and the UI toolkit's device profile, the network status, the user
// defaults and the runtime state; nothing is cached. Without an environment every value
// is absent. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/base/model.h"

namespace platform {
class Environment;
}

namespace sdk {

struct DeviceRecord : ModelOf<DeviceRecord> {
  std::optional<std::string> deviceName() const;
  // The advertising identifier and the identifier for the vendor ("" when the system
  // gives none).
  std::optional<std::string> advertisingId() const;
  std::optional<std::string> vendorId() const;
  // The machine field of the system's uname.
  std::optional<std::string> deviceModel() const;
  // The string table's platformName.
  std::optional<std::string> platformName() const;
  std::optional<std::string> systemVersion() const;
  // "1" when the integrity probe finds the device modified or a debugger attached, else
  // "0".
  std::optional<std::string> integrityFlag() const;
  // The last path component of the app container.
  std::optional<std::string> containerName() const;
  // NetworkStatus::currentType(): "wifi", "cellular", "other" or "none".
  std::optional<std::string> networkType() const;
  // The first entry of the user defaults' language list (key: languageListKey); the
  // device's preferred languages stand in for the system's list when the app's defaults
  // hold none.
  std::optional<std::string> language() const;
  // The screen scale with no decimals ("3").
  std::optional<std::string> screenScale() const;
  // portraitText for an unknown or upright status-bar orientation, landscapeText for any
  // other (upside-down included).
  std::optional<std::string> orientation() const;
  // SdkRuntimeState::launchUrl.
  std::optional<std::string> launchUrl() const;
  // DeviceInfo::hasUsableSim().
  std::optional<bool> hasCarrier() const;
  // The outside services' ids, read through ServiceIdReaders.
  std::optional<std::string> appsFlyerId() const;
  std::optional<std::string> firebaseId() const;

  static const ModelClass& describe();
};

// Where DeviceRecord reads the outside services' ids from. The service bridges set the
// readers when they start; until then, as in a build without the services' adapters, the
// ids are absent. One per environment (env.shared<ServiceIdReaders>()). Main thread.
class ServiceIdReaders {
 public:
  using Reader = std::function<std::optional<std::string>()>;
  static std::unique_ptr<ServiceIdReaders> create(platform::Environment&);

  Reader appsFlyerId;
  Reader firebaseId;
};

}  // namespace sdk
