/*
 * Makes a source with no account the default, and finds the current environment's source for
 * callers that have no environment at hand.
 */
#include "sdk/net/current_account_source.h"
#include "sdk/base/current_environment.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/environment.h"

namespace sdk {

std::unique_ptr<CurrentAccountSource> CurrentAccountSource::create(platform::Environment&) {
  return std::make_unique<FixedCurrentAccountSource>();
}

CurrentAccountSource& CurrentAccountSource::shared() { return sharedOfCurrentEnvironment<CurrentAccountSource>("CurrentAccountSource"); }

}  // namespace sdk
