#pragma once
// First versions of the payment operations: order creation (the channels, currency and
// price of the scenario's "orders" section), the order-status query (the scenario
// settles an order at once, keeps it pending for N queries, or fails it), and receipt
// verification (recorded and accepted). GET /admin/orders lists the orders with their
// receipts; POST /admin/orders/settle settles one. See server/README.md.

namespace server {

class OperationRegistry;

void registerOrderOperations(OperationRegistry& registry);

}  // namespace server
