#include "sdk/net/core_actions.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/environment.h"

namespace sdk {

std::unique_ptr<CoreActions> CoreActions::create(platform::Environment&) {
  return std::make_unique<RecordingCoreActions>();
}

CoreActions& CoreActions::shared() {
  platform::Environment* env = platform::Environment::current();
  if (!env) {
    std::fprintf(stderr, "CoreActions::shared() called without an environment\n");
    std::abort();
  }
  return env->shared<CoreActions>();
}

}  // namespace sdk
