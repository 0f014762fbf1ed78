/*
 * Answers questions about the app and the device by looking up the current environment on each
 * call and reading its bundle, device facts or application object. Nothing is kept between calls,
 * so a change in those sources shows in the next answer. Two small helpers give null when there is
 * no environment, which is why the methods test for null before they read. The numeric overloads
 * of the text methods choose the wording from the string table, and the enum overloads lead into
 * them.
 */
#include "sdk/net/device_info.h"

#include <filesystem>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device_facts.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/string_format.h"
#include "platform/uikit/application.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/text_values.h"
#include "sdk/net/net_strings.h"
#include "sdk/net/tracking_authorization.h"

namespace sdk {
namespace {

constexpr const char* kIconFilesPath[] = {"CFBundleIcons", "CFBundlePrimaryIcon", "CFBundleIconFiles"};
constexpr const char* kDisplayNameKey = "CFBundleDisplayName";
constexpr const char* kLocalizedInfoFile = "InfoPlist.json";
constexpr const char* kLocalizationSuffix = ".lproj";

platform::Environment* env() { return platform::Environment::current(); }

const platform::Bundle* mainBundle() { return env() ? &env()->shared<platform::Bundle>() : nullptr; }

// The localised Info dictionary: the first "<tag>.lproj" (the full tag, then its language
// code) of the preferred languages that the bundle has.
std::optional<platform::Json> localizedInfo(platform::Environment& e, const platform::Bundle& bundle) {
  for (const std::string& tag : platform::preferredLanguages(e)) {
    // For "ru-RU" this tries "ru-RU.lproj" and then "ru.lproj" before the next preferred language
    // gets its turn.
    for (const std::string& name : {tag, platform::languageCode(tag)}) {
      if (name.empty()) continue;
      auto dir = bundle.pathForResource(name + kLocalizationSuffix, "");
      if (!dir) continue;
      auto bytes = platform::readFile(*dir / kLocalizedInfoFile);
      // The first folder found settles the search: if its file can't be read or isn't a JSON
      // object, the result is nullopt, not the file of a later language.
      if (!bytes) return std::nullopt;
      auto parsed = platform::parseJson(*bytes);
      if (parsed && parsed->is_object()) return parsed;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

platform::ImagePtr DeviceInfo::appIcon() {
  const platform::Bundle* bundle = mainBundle();
  if (!bundle) return nullptr;
  // `node` walks down inside the bundle's own dictionary, one key of the path at a time, so no
  // part of it is copied.
  const platform::Json* node = &bundle->infoDictionary();
  for (const char* key : kIconFilesPath) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  // The emptiness test has to come before back(), which has no defined result on an empty list.
  if (!node->is_array() || node->empty() || !node->back().is_string()) return nullptr;
  double scale = env()->shared<platform::Application>().screenScale();
  return platform::Image::named(node->back().get<std::string>(), bundle->resourcePath(), scale);
}

std::optional<std::string> DeviceInfo::bundleIdentifier() {
  const platform::Bundle* bundle = mainBundle();
  return bundle ? bundle->bundleIdentifier() : std::nullopt;
}

std::optional<std::string> DeviceInfo::appVersion() {
  const platform::Bundle* bundle = mainBundle();
  return bundle ? bundle->shortVersion() : std::nullopt;
}

std::optional<std::string> DeviceInfo::displayName() {
  const platform::Bundle* bundle = mainBundle();
  if (!bundle) return std::nullopt;
  if (auto localized = localizedInfo(*env(), *bundle)) {
    auto it = localized->find(kDisplayNameKey);
    // The type is tested first because get_ref throws on a value that isn't text. A missing, empty
    // or non-text name falls through to the bundle's own name.
    if (it != localized->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  return bundle->displayName();
}

std::string DeviceInfo::keychainService() { return bundleIdentifier().value_or(""); }

std::string DeviceInfo::deviceName() { return env() ? env()->deviceFacts().deviceName : ""; }
std::string DeviceInfo::advertisingId() { return env() ? env()->deviceFacts().advertisingId : ""; }
std::string DeviceInfo::vendorId() { return env() ? env()->deviceFacts().vendorId : ""; }
std::string DeviceInfo::deviceModel() { return env() ? env()->deviceFacts().machine : ""; }

std::string DeviceInfo::systemVersion() {
  return env() ? env()->shared<platform::Application>().device().systemVersion : "";
}

std::string DeviceInfo::containerName() {
  if (!env()) return "";
  // A path such as "/a/b/" has an empty filename, so its parent "/a/b" is taken and the answer is
  // "b".
  std::filesystem::path dir = env()->containerDir();
  if (!dir.has_filename()) dir = dir.parent_path();  // a trailing separator
  return dir.filename().string();
}

bool DeviceInfo::hasUsableSim() {
  if (!env()) return false;
  const platform::DeviceFacts& facts = env()->deviceFacts();
  // Providers and radios are separate maps joined by the service key, so a radio listed under
  // another service doesn't help this one.
  for (const auto& [service, provider] : facts.cellularProviders) {
    const std::string country = provider.mobileCountryCode.value_or("");
    const std::string network = provider.mobileNetworkCode.value_or("");
    auto radio = facts.radioAccessTechnologies.find(service);
    const bool hasRadio = radio != facts.radioAccessTechnologies.end() && !radio->second.empty();
    // Both codes are compared as numbers: "250" with "01" passes as 250 and 1, while "00" is
    // present but counts as 0 and fails.
    if (!country.empty() && textIntegerValue(country) > 0 && !network.empty() && textIntegerValue(network) > 0 &&
        hasRadio)
      return true;
  }
  return false;
}

void DeviceInfo::requestTrackingAuthorization(std::function<void(const std::string&)> completion) {
  // Without an environment the completion is dropped uncalled, so a caller can't count on it to
  // carry on.
  if (!env()) return;
  env()->shared<TrackingAuthorization>().request(std::move(completion));
}

// Tells whether the system is new enough to have the permission, not whether the user has granted
// it.
bool DeviceInfo::hasTrackingAuthorization() {
  return env() && env()->shared<platform::Application>().device().systemVersionAtLeast(14);
}

std::string DeviceInfo::trackingStatusText(std::int64_t status) {
  if (!env()) return "";
  const NetStrings& strings = env()->shared<SdkRuntimeState>().strings().view<NetStrings>();
  // This comes before the switch so that on system 13.7 even status 3 gives the "unavailable"
  // text.
  if (!hasTrackingAuthorization()) return strings.trackingUnavailableText();
  switch (status) {
    case 0: return strings.trackingNotDeterminedText();
    case 1: return strings.trackingRestrictedText();
    case 2: return strings.trackingDeniedText();
    case 3: return strings.trackingAuthorizedText();
    default: return platform::format(strings.trackingUnknownStatusFormat(), status);
  }
}

std::string DeviceInfo::trackingStatusText(platform::TrackingAuthorizationStatus status) {
  // The cast passes the enum's own number on, so its values have to match the cases 0 to 3 of the
  // numeric overload.
  return trackingStatusText(static_cast<std::int64_t>(status));
}

std::string DeviceInfo::appStateText(std::int64_t state) {
  if (!env()) return "";
  const NetStrings& strings = env()->shared<SdkRuntimeState>().strings().view<NetStrings>();
  switch (state) {
    case 0: return strings.appStateActiveText();
    case 1: return strings.appStateInactiveText();
    case 2: return strings.appStateBackgroundText();
    default: return platform::format(strings.appStateUnknownFormat(), state);
  }
}

std::string DeviceInfo::appStateText(platform::ApplicationState state) {
  // The three known states are mapped by name, so their texts don't depend on how the enum is
  // numbered; another value goes on as its raw number.
  switch (state) {
    case platform::ApplicationState::active: return appStateText(std::int64_t{0});
    case platform::ApplicationState::inactive: return appStateText(std::int64_t{1});
    case platform::ApplicationState::background: return appStateText(std::int64_t{2});
  }
  return appStateText(static_cast<std::int64_t>(state));
}

}  // namespace sdk
