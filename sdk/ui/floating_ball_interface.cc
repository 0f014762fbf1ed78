/*
 * Makes a FloatingBall that the caller owns, and looks up by type the ball shared within the
 * current environment.
 */
#include "sdk/ui/floating_ball_interface.h"

#include "sdk/base/current_environment.h"
#include "sdk/ui/floating_ball.h"

namespace sdk {

std::unique_ptr<FloatingBallInterface> FloatingBallInterface::create(platform::Environment& env) {
  return std::make_unique<FloatingBall>(env);
}

FloatingBallInterface& FloatingBallInterface::shared() {
  return sharedOfCurrentEnvironment<FloatingBallInterface>("FloatingBallInterface");
}

}  // namespace sdk
