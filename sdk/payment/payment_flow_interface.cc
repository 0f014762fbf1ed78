/*
 * Builds the default payment flow, looks up the one the current environment shares, and has the
 * recording flow log a started payment as a two-element array: the info dictionary, then the web
 * flag.
 */
#include "sdk/payment/payment_flow_interface.h"

#include "sdk/base/current_environment.h"
#include "sdk/base/pay_info.h"
#include "sdk/payment/payment_flow.h"

namespace sdk {

std::unique_ptr<PaymentFlowInterface> PaymentFlowInterface::create(platform::Environment& env) {
  return std::make_unique<PaymentFlow>(env);
}

PaymentFlowInterface& PaymentFlowInterface::shared() {
  return sharedOfCurrentEnvironment<PaymentFlowInterface>("PaymentFlowInterface");
}

void RecordingPaymentFlow::startPayment(const PayInfo& info, bool fromWebPage) {
  recorder.record("startPayment", platform::Json::array({toDictionary(info), fromWebPage}));
}

}  // namespace sdk
