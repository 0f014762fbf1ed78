/*
 * Turns action sources into names and gives access to the bridge: create() builds the default
 * ScriptBridge, and shared() looks up the current environment's instance.
 */
#include "sdk/ui/script_bridge_interface.h"

#include "sdk/base/current_environment.h"
#include "sdk/ui/script_bridge.h"

namespace sdk {

const char* actionSourceName(ActionSource source) {
  switch (source) {
    case ActionSource::page: return "page";
    case ActionSource::systemLink: return "systemLink";
    case ActionSource::channelMessage: return "channelMessage";
    case ActionSource::serverValue: return "serverValue";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "unknown";
}

std::unique_ptr<ScriptBridgeInterface> ScriptBridgeInterface::create(platform::Environment& env) {
  return std::make_unique<ScriptBridge>(env);
}

ScriptBridgeInterface& ScriptBridgeInterface::shared() {
  return sharedOfCurrentEnvironment<ScriptBridgeInterface>("ScriptBridgeInterface");
}

}  // namespace sdk
