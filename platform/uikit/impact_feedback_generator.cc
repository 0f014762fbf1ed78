/*
 * Records each impact, with its style and the environment clock's time, in the log shared through
 * the current environment, and drops it when there is no current environment.
 */
#include "platform/uikit/impact_feedback_generator.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"

namespace platform {

std::unique_ptr<HapticsLog> HapticsLog::create(Environment&) { return std::make_unique<HapticsLog>(); }

HapticsLog* HapticsLog::current() {
  Environment* env = Environment::current();
  return env ? &env->shared<HapticsLog>() : nullptr;
}

void ImpactFeedbackGenerator::impactOccurred() {
  Environment* env = Environment::current();
  if (!env) return;
  env->shared<HapticsLog>().record(style_, env->clock().now());
}

}  // namespace platform
