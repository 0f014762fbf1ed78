/*
 * Stores the bundle name for future runtime states and updates one that already exists.
 */
#include "sdk/base/sdk_bundle_marker.h"

#include "platform/foundation/environment.h"
#include "sdk/base/process_defaults.h"
#include "sdk/base/sdk_runtime_state.h"

namespace sdk {

void SdkBundleMarker::load() {
  std::string name(className());
  ProcessDefaults::setBundleName(name);
  // A state created later reads the name from ProcessDefaults in its constructor.
  if (platform::Environment* env = platform::Environment::current(); env && env->has<SdkRuntimeState>())
    env->shared<SdkRuntimeState>().setBundleName(name);
}

}  // namespace sdk
