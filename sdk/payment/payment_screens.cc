/*
 * Gives the router a maker for ScreenKind::payChannel that builds a new PayChannelScreen each time
 * it is called.
 */
#include "sdk/payment/payment_screens.h"

#include <memory>

#include "sdk/payment/pay_channel_screen.h"
#include "sdk/ui/screen_router.h"

namespace sdk {

void registerPaymentScreens(platform::Environment& env) {
  ScreenRouter::registerScreenKind(env, ScreenKind::payChannel, [] { return std::make_shared<PayChannelScreen>(); });
}

}  // namespace sdk
