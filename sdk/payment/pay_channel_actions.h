#pragma once
// What the channel screen calls on its delegate (the payment flow). Main thread.

#include "sdk/ui/sdk_screen_controller.h"

namespace sdk {

struct PayChannel;

class PayChannelActions : public ScreenDelegate {
 public:
  // The player tapped the pay button with `channel` selected.
  virtual void payChannelChosen(const PayChannel& channel) = 0;
  // The player closed the channel screen without paying.
  virtual void payChannelsClosed() = 0;
};

}  // namespace sdk
