#include "server/operations/builtin_operations.h"

#include "server/operations/startup_operation.h"

namespace server {

void registerBuiltInOperations(OperationRegistry& registry) {
  registerStartupOperation(registry);
}

}  // namespace server
