#pragma once
// The app and device facts the SDK sends to its server and shows: read from the main
// bundle, the device facts and the UI toolkit's device profile of the current
// environment, each time they are asked for. Class-level operations; without an
// environment they answer empty values. Main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/uikit/image.h"

namespace platform {
enum class ApplicationState;
enum class TrackingAuthorizationStatus : int;
}  // namespace platform

namespace sdk {

class DeviceInfo {
 public:
  DeviceInfo() = delete;

  // The image named by the last entry of the Info dictionary's
  // "CFBundleIcons.CFBundlePrimaryIcon.CFBundleIconFiles", from the main bundle; null
  // when the list is missing or the image does not load.
  static platform::ImagePtr appIcon();
  // The main bundle's CFBundleIdentifier and CFBundleShortVersionString; nullopt when
  // absent.
  static std::optional<std::string> bundleIdentifier();
  static std::optional<std::string> appVersion();
  // The localised CFBundleDisplayName (the InfoPlist.json of the first localisation
  // folder "<language>.lproj" matching a preferred language), else CFBundleDisplayName,
  // else CFBundleName.
  static std::optional<std::string> displayName();
  // The service under which the SDK keeps its keychain items: the bundle identifier
  // ("" when the bundle has none).
  static std::string keychainService();

  static std::string deviceName();
  // "" when the system gives none.
  static std::string advertisingId();
  static std::string vendorId();
  // The machine field of the system's uname ("iPhone15,2").
  static std::string deviceModel();
  static std::string systemVersion();
  // The last path component of the app container.
  static std::string containerName();

  // True as soon as one cellular service has a country code and a network code whose
  // integer values are above 0 and a current radio access technology; false otherwise
  // (also without providers).
  static bool hasUsableSim();

  // The one-time tracking-authorization step (TrackingAuthorization::request): the
  // completion gets the status text, once, on the main queue's turn that decided it.
  static void requestTrackingAuthorization(std::function<void(const std::string& statusText)> completion);

  // The string table's text of a tracking status number (0-3, the unknown-status format
  // for others); on systems before tracking authorization (major version below 14) the
  // text for that case whatever the number.
  static std::string trackingStatusText(std::int64_t status);
  static std::string trackingStatusText(platform::TrackingAuthorizationStatus status);
  // The text of an application state number (0 active, 1 inactive, 2 background; the
  // unknown-state format for others).
  static std::string appStateText(std::int64_t state);
  static std::string appStateText(platform::ApplicationState state);

  // The system version reaches the tracking-authorization API (14.0).
  static bool hasTrackingAuthorization();
};

}  // namespace sdk
