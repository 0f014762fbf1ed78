#pragma once
// Registers every operation the emulator answers. Each operation family lives in a file
// of its own (startup_operation.cc, ...) and adds its handlers, tables and admin
// endpoints here.

namespace server {

class OperationRegistry;

void registerBuiltInOperations(OperationRegistry& registry);

}  // namespace server
