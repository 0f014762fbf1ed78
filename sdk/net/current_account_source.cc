#include "sdk/net/current_account_source.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/environment.h"

namespace sdk {

std::unique_ptr<CurrentAccountSource> CurrentAccountSource::create(platform::Environment&) {
  return std::make_unique<FixedCurrentAccountSource>();
}

CurrentAccountSource& CurrentAccountSource::shared() {
  platform::Environment* env = platform::Environment::current();
  if (!env) {
    std::fprintf(stderr, "CurrentAccountSource::shared() called without an environment\n");
    std::abort();
  }
  return env->shared<CurrentAccountSource>();
}

}  // namespace sdk
