#include "sdk/ui/script_bridge_interface.h"

#include "sdk/base/current_environment.h"

namespace sdk {

std::unique_ptr<ScriptBridgeInterface> ScriptBridgeInterface::create(platform::Environment&) {
  return std::make_unique<RecordingScriptBridge>();
}

ScriptBridgeInterface& ScriptBridgeInterface::shared() {
  return sharedOfCurrentEnvironment<ScriptBridgeInterface>("ScriptBridgeInterface");
}

}  // namespace sdk
