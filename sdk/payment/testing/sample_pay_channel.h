#pragma once
// A payment channel as an order answer describes one (a web channel), for screens drawn
// with sample orders (snapshots, the screen gallery).

#include <memory>
#include <string>

#include "sdk/payment/created_order.h"

namespace sdk::testing {

inline std::shared_ptr<PayChannel> samplePayChannel(const std::string& name, const std::string& icon,
                                                    const std::string& description, const std::string& amount,
                                                    bool promo = false, const std::string& first = "",
                                                    const std::string& second = "") {
  auto c = std::make_shared<PayChannel>();
  c->name = name;
  c->iconUrl = icon;
  c->type = "web";
  if (!description.empty()) c->description = description;
  c->amount = amount;
  c->hasPromo = promo;
  if (promo) {
    c->firstPromoText = first;
    c->secondPromoText = second;
  }
  return c;
}

}  // namespace sdk::testing
