/*
 * Hands one registry to the five operation families in turn, so their endpoints end up side by
 * side in it; a new family needs its own call here.
 */
#include "server/operations/builtin_operations.h"

#include "server/operations/account_operations.h"
#include "server/operations/channel_operation.h"
#include "server/operations/order_operations.h"
#include "server/operations/report_operations.h"
#include "server/operations/startup_operation.h"

namespace server {

void registerBuiltInOperations(OperationRegistry& registry) {
  registerStartupOperation(registry);
  registerAccountOperations(registry);
  registerReportOperations(registry);
  registerOrderOperations(registry);
  registerChannelOperation(registry);
}

}  // namespace server
