#pragma once
// Registers the login screens with the screen router of an environment, one maker per
// screen kind they serve. The core does it when it is created.

namespace platform {
class Environment;
}

namespace sdk {

void registerAccountScreens(platform::Environment& env);

}  // namespace sdk
