/*
 * Ties the members of the two payment models to field names and to the string-table key map each
 * is read through. CreatedOrder holds its channels as PayChannel objects, so an order draws on
 * both descriptions.
 */
#include "sdk/payment/created_order.h"

namespace sdk {

const ModelClass& PayChannel::describe() {
  // Built on the first call and kept for the process, so the returned reference stays valid.
  static const ModelClass cls = ModelClass::of<PayChannel>(
      "PayChannel", "payChannelKeyMap", field("name", &PayChannel::name), field("iconUrl", &PayChannel::iconUrl),
      field("type", &PayChannel::type), field("payUrl", &PayChannel::payUrl),
      field("description", &PayChannel::description), field("hasPromo", &PayChannel::hasPromo),
      field("firstPromoText", &PayChannel::firstPromoText), field("secondPromoText", &PayChannel::secondPromoText),
      field("amount", &PayChannel::amount));
  return cls;
}

const ModelClass& CreatedOrder::describe() {
  // A member added to the struct needs an entry here too, or the description does not know it.
  static const ModelClass cls = ModelClass::of<CreatedOrder>(
      "CreatedOrder", "createdOrderKeyMap", field("orderId", &CreatedOrder::orderId),
      field("currency", &CreatedOrder::currency), field("channels", &CreatedOrder::channels),
      field("price", &CreatedOrder::price), field("amount", &CreatedOrder::amount),
      field("firstPromoText", &CreatedOrder::firstPromoText),
      field("secondPromoText", &CreatedOrder::secondPromoText), field("showCashier", &CreatedOrder::showCashier));
  return cls;
}

}  // namespace sdk
