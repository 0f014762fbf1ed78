/*
 * Provides the recording default for the core actions and looks up the instance that belongs to
 * the current environment.
 */
#include "sdk/net/core_actions.h"
#include "sdk/base/current_environment.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/environment.h"

namespace sdk {

std::unique_ptr<CoreActions> CoreActions::create(platform::Environment&) {
  return std::make_unique<RecordingCoreActions>();
}

CoreActions& CoreActions::shared() { return sharedOfCurrentEnvironment<CoreActions>("CoreActions"); }

}  // namespace sdk
