#pragma once
// The class whose name names the SDK's resource bundle (<name>.bundle in the app
// bundle). Its load hook records that name before anything else of the SDK runs; the
// executable's start-up path calls it first thing (a library never runs it from a
// static initialiser).

#include <string_view>

namespace sdk {

class SdkBundleMarker {
 public:
  static constexpr std::string_view className() { return "SdkBundleMarker"; }

  // Records className() as the process's bundle name (ProcessDefaults), which every
  // runtime state created afterwards takes; a runtime state that already exists in the
  // current environment gets it too.
  static void load();
};

}  // namespace sdk
