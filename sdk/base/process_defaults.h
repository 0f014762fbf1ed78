#pragma once
// Values that belong to the process rather than to one environment object, recorded by
// the executable's start-up path (the class-load hooks it runs before anything else)
// and picked up by every environment object created afterwards. Tests leave them alone
// and set what they need on their own environment's objects.

#include <optional>
#include <string>

namespace sdk {

class ProcessDefaults {
 public:
  // The resource bundle's name (SdkBundleMarker's class name). Any thread.
  static void setBundleName(std::optional<std::string> name);
  static std::optional<std::string> bundleName();
};

}  // namespace sdk
