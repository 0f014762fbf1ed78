#pragma once
// What the core asks of the payment flow: start a payment, reset the store purchases,
// attach to the store's transaction queue after a login, and whom to report results to.
// The environment's flow (env.shared<PaymentFlowInterface>()) is the PaymentFlow
// (payment_flow.h); tests install a RecordingPaymentFlow in its place. Main thread.

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "sdk/base/call_recorder.h"

namespace platform {
class Environment;
}

namespace sdk {

struct PayInfo;
class ScreenDelegate;

// The core's side of a payment: the flow reports its results and asks for the screens
// and links it needs (the core implements it). `fromWebPage` is the flag the payment
// was started with.
class PaymentResultReceiver {
 public:
  virtual ~PaymentResultReceiver() = default;
  // The order was paid and settled; `info` carries the order number and currency.
  virtual void paymentSucceeded(const PayInfo& info, bool fromWebPage) = 0;
  // The payment failed; a non-blank message is shown to the player.
  virtual void paymentFailed(const std::optional<std::string>& message, bool fromWebPage) = 0;
  virtual void paymentCancelled(bool fromWebPage) = 0;
  // A web channel's page: followed like any link the SDK opens.
  virtual void openPaymentUrl(const std::string& url) = 0;
  // Presents the channel screen with the created order; `flow` receives its actions.
  virtual void showPayChannels(std::any order, std::weak_ptr<ScreenDelegate> flow) = 0;
  // True when the channel belongs to the outside platform and the payment was handed to
  // it instead.
  virtual bool tryOutsidePay(const std::string& channelType, const PayInfo& info) = 0;
};

class PaymentFlowInterface {
 public:
  virtual ~PaymentFlowInterface() = default;

  // Starts a payment (the core has shown the loading indicator and gated it already).
  virtual void startPayment(const PayInfo& info, bool fromWebPage) = 0;
  // Drops what the store queue holds for the previous player.
  virtual void resetPurchases() = 0;
  // Starts observing the store's transactions (idempotent).
  virtual void attachToStore() = 0;
  // Where results go; held weakly.
  virtual void setResultReceiver(std::weak_ptr<PaymentResultReceiver> receiver) = 0;

  // The default: a PaymentFlow.
  static std::unique_ptr<PaymentFlowInterface> create(platform::Environment& env);
  // The current environment's flow; the process ends with a message without one.
  static PaymentFlowInterface& shared();
};

// Records every call ("startPayment" [info dictionary, fromWebPage], "resetPurchases",
// "attachToStore", "setResultReceiver"); the test reports results through receiver().
class RecordingPaymentFlow final : public PaymentFlowInterface {
 public:
  void startPayment(const PayInfo& info, bool fromWebPage) override;
  void resetPurchases() override { recorder.record("resetPurchases"); }
  void attachToStore() override { recorder.record("attachToStore"); }
  void setResultReceiver(std::weak_ptr<PaymentResultReceiver> receiver) override {
    receiver_ = std::move(receiver);
    recorder.record("setResultReceiver");
  }
  std::shared_ptr<PaymentResultReceiver> receiver() const { return receiver_.lock(); }

  CallRecorder recorder;

 private:
  std::weak_ptr<PaymentResultReceiver> receiver_;
};

}  // namespace sdk
