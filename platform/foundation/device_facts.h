#pragma once
// What the device says about itself beyond its screen (the screen, idiom, orientation and
// system version are the UI toolkit's DeviceProfile): its names, its identifiers, the
// cellular providers of its SIMs and the app-tracking authorization. One per environment
// (env.deviceFacts()); tests change the fields to stand for other devices. Main thread.

#include <map>
#include <optional>
#include <string>

namespace platform {

// One service of the cellular providers list: the carrier behind one SIM. The codes are
// absent when the SIM reports none.
struct CellularProvider {
  std::string carrierName;
  std::optional<std::string> mobileCountryCode;
  std::optional<std::string> mobileNetworkCode;
  std::string isoCountryCode;

  bool operator==(const CellularProvider&) const = default;
};

// The app-tracking authorization status, with the platform's numbers.
enum class TrackingAuthorizationStatus : int {
  notDetermined = 0,
  restricted = 1,
  denied = 2,
  authorized = 3,
};

// How the system's tracking prompt is answered when it is shown (only while the status
// is not determined). Times run on the environment's clock.
struct TrackingPromptBehaviour {
  TrackingAuthorizationStatus answer = TrackingAuthorizationStatus::authorized;
  // How long the player takes to answer.
  double answerAfterSeconds = 0;
  // How long after the answer the status reads it: 0 at once; later, the status still
  // reads not determined in between (the system can be late); nullopt: never.
  std::optional<double> statusSettlesAfterSeconds = 0.0;

  bool operator==(const TrackingPromptBehaviour&) const = default;
};

struct DeviceFacts {
  std::string deviceName = "iPhone";
  // The machine field of the system's uname ("iPhone15,2").
  std::string machine = "iPhone15,2";
  std::string systemName = "iOS";
  // Identifier for the vendor and advertising identifier texts; "" when the system gives
  // none.
  std::string vendorId = "2B4A1C7E-5D3F-4E8A-9B6C-0F1E2D3C4B5A";
  std::string advertisingId = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
  // The cellular providers by service identifier, and the current radio access
  // technology of each service (a service without an entry has no radio up).
  std::map<std::string, CellularProvider> cellularProviders;
  std::map<std::string, std::string> radioAccessTechnologies;
  // Already determined by default: a headless run has nobody to answer the prompt.
  TrackingAuthorizationStatus trackingStatus = TrackingAuthorizationStatus::authorized;
  TrackingPromptBehaviour trackingPrompt;
  // The system has been modified (the integrity probe reports it).
  bool modifiedSystem = false;

  // A phone with one SIM on a carrier with LTE up, tracking authorized (the default).
  static DeviceFacts phoneWithSim();
  // The same phone without any SIM.
  static DeviceFacts phoneWithoutSim();

  bool operator==(const DeviceFacts&) const = default;
};

}  // namespace platform
