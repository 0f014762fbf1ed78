#include "sdk/ui/floating_ball_interface.h"

#include "sdk/base/current_environment.h"

namespace sdk {

std::unique_ptr<FloatingBallInterface> FloatingBallInterface::create(platform::Environment&) {
  return std::make_unique<RecordingFloatingBall>();
}

FloatingBallInterface& FloatingBallInterface::shared() {
  return sharedOfCurrentEnvironment<FloatingBallInterface>("FloatingBallInterface");
}

}  // namespace sdk
