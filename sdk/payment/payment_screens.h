#pragma once
// Registers the payment screens with the screen router of an environment, one maker per
// screen kind they serve. The core does it when it is created.

namespace platform {
class Environment;
}

namespace sdk {

void registerPaymentScreens(platform::Environment& env);

}  // namespace sdk
