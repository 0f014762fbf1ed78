#pragma once
// Carries one payment from the game's pay request to a settled result: creates the
// order, lets the player pay one of the channels it offers (the App Store through the
// store purchase manager, a web page, or the outside platform through the core), has
// every App Store receipt verified by the server, polls the order's status until the
// server settles it, and reports the result to the core's PaymentResultReceiver. It is
// also the store purchase manager's delegate, so purchases interrupted in an earlier run
// are verified the same way when they come back.
//
// One payment at a time: a second pay request while one is under way is refused. A
// payment ends with its report, or when the outside platform takes it over.
//
// Every receipt's verification answers the purchase manager exactly once: 1 paid, 2
// rejected, 3 kept for later (verification given up, nobody logged in, or an order still
// pending after the polling's bound). A leftover record the purchase manager found
// reported by an earlier run (reportedEarlier) is verified and answered the same way, but
// its result goes to the log only. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/json.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/weak_anchor.h"
#include "sdk/base/pay_info.h"
#include "sdk/payment/payment_flow_interface.h"
#include "sdk/payment/store_purchase_manager.h"

namespace platform {
class Environment;
}

namespace sdk {

class AlertView;
struct CreatedOrder;
struct PayChannel;
class PaymentStrings;
class PaymentTexts;

// The parameters of a receipt's verification (receiptCheckRequestKeyMap).
struct ReceiptCheckRequest : ModelOf<ReceiptCheckRequest> {
  std::optional<std::string> orderId;
  std::optional<std::string> receipt;  // Base64 text of the store receipt
  std::optional<std::string> productId;
  std::optional<std::string> transactionId;
  std::optional<std::string> price;
  std::optional<std::string> currency;

  static const ModelClass& describe();
};

class PaymentFlow final : public PaymentFlowInterface {
 public:
  // Retries of a verification after its first attempt, and the delay before each.
  static constexpr int kVerifyRetryLimit = 3;
  static constexpr double kVerifyRetryDelay = 2.0;
  // Repeats of each order-status query while the order is pending (the query's own).
  static constexpr unsigned kQueryRepeatLimit = 10;
  // Delay before the order's status is queried again after a pending answer or a failed
  // query, and how long an order may stay pending before it is left for later.
  static constexpr double kPollDelay = 2.0;
  static constexpr double kPollBound = 120.0;
  // The indicator's texts after a purchases reset, from the call.
  static constexpr double kResetClearedDelay = 2.0;
  static constexpr double kResetHideDelay = 3.0;
  // The identifiers of the web payment confirmation's buttons (scripts and tests tap them).
  static constexpr const char* kWebPayNotPaidButtonId = "webPayNotPaidButton";
  static constexpr const char* kWebPayPaidButtonId = "webPayPaidButton";

  explicit PaymentFlow(platform::Environment& env);
  ~PaymentFlow() override;
  PaymentFlow(const PaymentFlow&) = delete;
  PaymentFlow& operator=(const PaymentFlow&) = delete;

  void startPayment(const PayInfo& info, bool fromWebPage) override;
  // Finishes the store transactions nobody has paid for, or that the server has settled,
  // and clears their records; every other paid transaction keeps its record and is
  // verified when its player logs in again.
  void resetPurchases() override;
  void attachToStore() override;
  void setResultReceiver(std::weak_ptr<PaymentResultReceiver> receiver) override { receiver_ = std::move(receiver); }

  // From the channel screen: pay `channel` for the current payment, or cancel it.
  void payWithChannel(const PayChannel& channel);
  void cancelChannelChoice();

  // The store purchase manager's delegate operations.
  void verifyRecord(const StoreRecordPtr& record, std::function<void(int result)> completion);
  void storeStatusChanged(int status);
  void purchaseFailed(const StoreRecordPtr& record, const std::optional<platform::Error>& error);

  const std::optional<PayInfo>& currentPay() const { return currentPay_; }
  bool fromWebPage() const { return fromWebPage_; }
  // A payment was started and has not ended yet.
  bool paymentUnderWay() const { return underWay_; }
  // The web payment's confirmation alert while it is shown.
  std::shared_ptr<AlertView> confirmationAlert() const { return confirmation_.lock(); }

 private:
  struct Hooks;
  struct Verification;
  using VerificationPtr = std::shared_ptr<Verification>;

  const PaymentStrings& keys() const;
  const PaymentTexts& texts() const;
  std::string failureMessage(const std::optional<platform::Error>& error) const;
  bool isServerRefusal(const std::optional<platform::Error>& error) const;

  void orderCreated(const PayInfo& info, const platform::Json& answer);
  void payChannel(const PayChannel& channel);
  void confirmWebPayment();
  void webPaymentConfirmed();

  void sendVerification(const VerificationPtr& v);
  void pollOrder(const VerificationPtr& v);
  void orderAnswered(const VerificationPtr& v, const platform::Json& answer);
  void pollAgainLater(const VerificationPtr& v);
  void answer(const VerificationPtr& v, int result);

  // A verification's result, reported unless the verification is quiet (then logged).
  void reportVerified(const VerificationPtr& v);
  void reportUnverified(const VerificationPtr& v, const std::optional<std::string>& message);
  bool quietly(const VerificationPtr& v, const char* outcome);
  // Reports to the core; a report for the live payment ends it.
  void reportSucceeded(const PayInfo& info, bool live);
  void reportFailed(const std::optional<std::string>& message, bool live = true);
  void reportCancelled();

  platform::Environment& env_;
  std::weak_ptr<PaymentResultReceiver> receiver_;
  std::optional<PayInfo> currentPay_;
  bool fromWebPage_ = false;
  bool underWay_ = false;
  std::shared_ptr<Hooks> hooks_;
  std::weak_ptr<AlertView> confirmation_;
  platform::TaskHandle resetShowTimer_;
  platform::TaskHandle resetHideTimer_;
  platform::WeakAnchor anchor_;
};

}  // namespace sdk
