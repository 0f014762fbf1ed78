/*
 * Gathers the device values for a request by asking DeviceInfo, the integrity probe, the network
 * status, the user defaults and the runtime state each time a getter is called. describe() ties
 * the getters to field names and a key map, and through it a record becomes the dictionary that is
 * sent. The ids of outside services come from reader functions that other code sets on
 * ServiceIdReaders.
 */
#include "sdk/net/device_record.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/user_defaults.h"
#include "platform/uikit/application.h"
#include "sdk/base/computed_field.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/net/device_info.h"
#include "sdk/net/device_integrity_probe.h"
#include "sdk/net/net_strings.h"
#include "sdk/net/network_status.h"

namespace sdk {
namespace {

platform::Environment* env() { return platform::Environment::current(); }

// Runs `read` only when there is an environment. Otherwise the value is absent, which keeps that
// case apart from the "" that DeviceInfo would answer.
template <class F>
std::optional<std::string> withEnv(F read) {
  if (!env()) return std::nullopt;
  return read(*env());
}

}  // namespace

std::optional<std::string> DeviceRecord::deviceName() const {
  // The environment passed in goes unused because DeviceInfo looks up the current one itself;
  // withEnv serves here only as the test for its presence.
  return withEnv([](platform::Environment&) { return DeviceInfo::deviceName(); });
}

std::optional<std::string> DeviceRecord::advertisingId() const {
  return withEnv([](platform::Environment&) { return DeviceInfo::advertisingId(); });
}

std::optional<std::string> DeviceRecord::vendorId() const {
  return withEnv([](platform::Environment&) { return DeviceInfo::vendorId(); });
}

std::optional<std::string> DeviceRecord::deviceModel() const {
  return withEnv([](platform::Environment&) { return DeviceInfo::deviceModel(); });
}

std::optional<std::string> DeviceRecord::platformName() const {
  return withEnv([](platform::Environment& e) { return e.shared<SdkRuntimeState>().strings().view<NetStrings>().platformName(); });
}

std::optional<std::string> DeviceRecord::systemVersion() const {
  return withEnv([](platform::Environment&) { return DeviceInfo::systemVersion(); });
}

std::optional<std::string> DeviceRecord::integrityFlag() const {
  return withEnv([](platform::Environment& e) {
    // The flag is sent as the text "1" or "0", unlike hasCarrier, which is a real boolean.
    return std::string(DeviceIntegrityProbe::deviceLooksModified(e) ? "1" : "0");
  });
}

std::optional<std::string> DeviceRecord::containerName() const {
  return withEnv([](platform::Environment&) { return DeviceInfo::containerName(); });
}

std::optional<std::string> DeviceRecord::networkType() const {
  return withEnv([](platform::Environment& e) { return e.shared<NetworkStatus>().type(); });
}

std::optional<std::string> DeviceRecord::language() const {
  if (!env()) return std::nullopt;
  platform::Environment& e = *env();
  const std::string& key = e.shared<SdkRuntimeState>().strings().view<NetStrings>().languageListKey();
  if (!key.empty()) {
    auto list = e.shared<platform::UserDefaults>().object(key);
    // The stored value counts only as a non-empty list that starts with text: ["ru-RU", "en"]
    // gives "ru-RU", while [] falls through to the device's own preferred language.
    if (list && list->is_array() && !list->empty() && list->front().is_string())
      return list->front().get<std::string>();
  }
  return platform::preferredLanguages(e).front();
}

std::optional<std::string> DeviceRecord::screenScale() const {
  return withEnv([](platform::Environment& e) {
    // The format rounds to a whole number, so a scale of 3.0 becomes "3".
    return platform::format("%.0f", e.shared<platform::Application>().screenScale());
  });
}

std::optional<std::string> DeviceRecord::orientation() const {
  return withEnv([](platform::Environment& e) {
    const NetStrings& strings = e.shared<SdkRuntimeState>().strings().view<NetStrings>();
    platform::InterfaceOrientation o = e.shared<platform::Application>().statusBarOrientation();
    bool upright = o == platform::InterfaceOrientation::unknown || o == platform::InterfaceOrientation::portrait;
    // The lambda declares no return type, so it returns a copy of the chosen text and not a
    // reference into the table.
    return upright ? strings.portraitText() : strings.landscapeText();
  });
}

std::optional<std::string> DeviceRecord::launchUrl() const {
  if (!env()) return std::nullopt;
  return env()->shared<SdkRuntimeState>().launchUrl();
}

std::optional<bool> DeviceRecord::hasCarrier() const {
  // Absent here means that nothing could be asked, which differs from false, the answer when no
  // usable SIM was found.
  if (!env()) return std::nullopt;
  return DeviceInfo::hasUsableSim();
}

std::optional<std::string> DeviceRecord::appsFlyerId() const {
  if (!env()) return std::nullopt;
  // A reader is an empty function until a bridge sets it, and calling an empty std::function
  // throws, so it is tested first. A reader that is set may still answer nullopt. firebaseId()
  // follows the same rule.
  const auto& reader = env()->shared<ServiceIdReaders>().appsFlyerId;
  return reader ? reader() : std::nullopt;
}

std::optional<std::string> DeviceRecord::firebaseId() const {
  if (!env()) return std::nullopt;
  const auto& reader = env()->shared<ServiceIdReaders>().firebaseId;
  return reader ? reader() : std::nullopt;
}

const ModelClass& DeviceRecord::describe() {
  using D = DeviceRecord;
  // The description is built once, on the first call, and shared by all records. That doesn't
  // freeze any value, since it holds pointers to the getters and not their results. The names
  // given here are matched with the key map, so that deviceName goes out as "device_name"; a
  // rename has to be made in both places.
  static const ModelClass cls = ModelClass::of<D>(
      "DeviceRecord", "deviceRecordKeyMap", computedField("deviceName", &D::deviceName),
      computedField("advertisingId", &D::advertisingId), computedField("vendorId", &D::vendorId),
      computedField("deviceModel", &D::deviceModel), computedField("platformName", &D::platformName),
      computedField("systemVersion", &D::systemVersion), computedField("integrityFlag", &D::integrityFlag),
      computedField("containerName", &D::containerName), computedField("networkType", &D::networkType),
      computedField("language", &D::language), computedField("screenScale", &D::screenScale),
      computedField("orientation", &D::orientation), computedField("launchUrl", &D::launchUrl),
      computedField("hasCarrier", &D::hasCarrier), computedField("appsFlyerId", &D::appsFlyerId),
      computedField("firebaseId", &D::firebaseId));
  return cls;
}

std::unique_ptr<ServiceIdReaders> ServiceIdReaders::create(platform::Environment&) {
  return std::make_unique<ServiceIdReaders>();
}

}  // namespace sdk
