#pragma once
// The start-up (init) operation: the URL set pointing at the emulator (or at the
// scenario's overrides), the signing key, the device id, the switches, the extra and
// service settings and the action list of the scenario in force.

namespace server {

class OperationRegistry;

void registerStartupOperation(OperationRegistry& registry);

}  // namespace server
