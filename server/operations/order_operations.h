#pragma once
// The payment operations: order creation (priced from the store catalogue; the
// channels, currency and extra members of the scenario's "orders" section), the
// order-status query (paid only once credited; the scenario keeps an order pending for
// N queries or fails it), and receipt verification, which credits an order once its
// store receipt holds (see payment_ledger.h). GET /admin/orders lists the orders with
// their receipts and credits; POST /admin/orders/settle settles one; /pay/<order> is the
// web payment page. See server/README.md.

namespace server {

class OperationRegistry;

void registerOrderOperations(OperationRegistry& registry);

}  // namespace server
