#pragma once
// The server's answer to order creation (its data member) and the payment channels it
// offers. Both map through string-table key maps (createdOrderKeyMap, payChannelKeyMap).
// The channel screen is opened with a std::shared_ptr<const CreatedOrder> as its params
// and a PayChannelActions (pay_channel_actions.h) as its delegate.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/base/model.h"

namespace sdk {

// One way to pay an order.
struct PayChannel : ModelOf<PayChannel> {
  std::optional<std::string> name;     // shown in the channel list
  std::optional<std::string> iconUrl;  // icon shown in the channel list
  // Decides how the channel is paid: it contains the App Store marker, the web-payment
  // marker or the outside platform's marker of the string table.
  std::optional<std::string> type;
  std::optional<std::string> payUrl;  // page opened for a web channel
  // Second line in the channel list; may hold highlight markers.
  std::optional<std::string> description;
  std::optional<bool> hasPromo;  // the channel screen shows a promotion header for it
  std::optional<std::string> firstPromoText;
  std::optional<std::string> secondPromoText;
  std::optional<std::string> amount;  // the pay button's amount while it is selected

  static const ModelClass& describe();
};

// An order the server created for a pay request.
struct CreatedOrder : ModelOf<CreatedOrder> {
  std::optional<std::string> orderId;
  std::optional<std::string> currency;
  // The channels offered, in display order.
  std::optional<std::vector<std::shared_ptr<PayChannel>>> channels;
  std::optional<std::string> price;
  std::optional<std::string> amount;  // shown on the pay button; `price` when absent
  std::optional<std::string> firstPromoText;
  std::optional<std::string> secondPromoText;
  // Show the channel screen for a single channel too, when there is promotion text.
  std::optional<bool> showCashier;

  static const ModelClass& describe();
};

}  // namespace sdk
