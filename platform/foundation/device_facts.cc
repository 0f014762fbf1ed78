/*
 * Builds two preset phones; both maps use the same service key, which ties the carrier to its
 * radio technology.
 */
#include "platform/foundation/device_facts.h"

namespace platform {

DeviceFacts DeviceFacts::phoneWithSim() {
  DeviceFacts facts;
  facts.cellularProviders["0000000100"] = {"GameShell Mobile", "250", "01", "ru"};
  facts.radioAccessTechnologies["0000000100"] = "CTRadioAccessTechnologyLTE";
  return facts;
}

DeviceFacts DeviceFacts::phoneWithoutSim() { return DeviceFacts{}; }

}  // namespace platform
