#pragma once
// The game's pay request: the nine texts of the facade (or of a web page's payment
// object), plus the order number and currency the server and the store add.

#include <optional>
#include <string>

#include "sdk/base/model.h"

namespace sdk {

struct PayInfo : ModelOf<PayInfo> {
  std::optional<std::string> gameOrderId;  // the game's own order number
  std::optional<std::string> productId;    // store product identifier
  std::optional<std::string> amount;       // two decimals ("6.00")
  std::optional<std::string> productDescription;
  std::optional<std::string> zoneId;
  std::optional<std::string> extra;        // passed through to the server as it came
  std::optional<std::string> roleId;
  std::optional<std::string> roleName;
  std::optional<std::string> roleLevel;
  std::optional<std::string> orderId;      // from order creation
  std::optional<std::string> currency;     // from the server or the store

  static const ModelClass& describe();
};

}  // namespace sdk
