#pragma once
// The web payment page of an order, for the web payment channel: GET /pay/<order> shows
// the order (product, price, status) with a Pay button; POST /pay/<order> pays it,
// crediting the order with no store transaction. A credited order is not paid twice; a
// failed one takes no payment.

namespace server {

class OperationRegistry;

void registerPaymentPage(OperationRegistry& registry);

}  // namespace server
