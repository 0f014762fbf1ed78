/*
 * Drives a payment as a chain of asynchronous steps: startPayment asks for an order, orderCreated
 * picks a channel or has the player pick one, and payChannel hands over to the store, a web page
 * or the receiver. Store purchases come back through Hooks into verifyRecord, which sends the
 * receipt and then polls the order until a status or a limit settles it. The steps share
 * currentPay_, fromWebPage_ and underWay_; currentPay_ keeps its value after a payment ends, so
 * underWay_ is what tells whether one is live. State for one receipt lives in its own
 * Verification, so leftovers can be checked beside a live payment.
 */
#include "sdk/payment/payment_flow.h"

#include <set>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/crash_point.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string_format.h"
#include "platform/storekit/payment_queue.h"
#include "platform/uikit/button.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/value_utils.h"
#include "sdk/log/logger.h"
#include "sdk/net/account_store.h"
#include "sdk/net/api_service.h"
#include "sdk/net/net_strings.h"
#include "sdk/payment/created_order.h"
#include "sdk/payment/pay_channel_actions.h"
#include "sdk/payment/payment_strings.h"
#include "sdk/payment/payment_texts.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_indicator.h"

namespace sdk {

namespace sk = platform::storekit;

namespace {
// Makes a missing value and an empty one look the same, for log arguments and calls that take a
// plain string.
std::string textOrEmpty(const std::optional<std::string>& text) { return text.value_or(std::string()); }
}  // namespace

// The descriptor is built on the first call and reused afterwards. A member added to the struct
// must also be added to this list to be described.
const ModelClass& ReceiptCheckRequest::describe() {
  static const ModelClass cls = ModelClass::of<ReceiptCheckRequest>(
      "ReceiptCheckRequest", "receiptCheckRequestKeyMap", field("orderId", &ReceiptCheckRequest::orderId),
      field("receipt", &ReceiptCheckRequest::receipt), field("productId", &ReceiptCheckRequest::productId),
      field("transactionId", &ReceiptCheckRequest::transactionId), field("price", &ReceiptCheckRequest::price),
      field("currency", &ReceiptCheckRequest::currency));
  return cls;
}

// The purchase manager and the channel screen hold their delegates weakly through shared
// pointers: these forward to the flow while it lives.
struct PaymentFlow::Hooks final : StorePurchaseDelegate, PayChannelActions {
  // Raw back pointer, set by the flow's constructor and cleared by its destructor. Each forward
  // tests it, so a call that comes after the flow has gone does nothing.
  PaymentFlow* owner = nullptr;

  // True for exactly the three store operations forwarded below; another forward needs its
  // operation added here too.
  bool respondsTo(StorePurchaseOperation operation) const override {
    return operation == StorePurchaseOperation::verifyRecord ||
           operation == StorePurchaseOperation::storeStatusChanged ||
           operation == StorePurchaseOperation::purchaseFailed;
  }
  void verifyRecord(const StoreRecordPtr& record, std::function<void(int)> completion) override {
    if (owner) owner->verifyRecord(record, std::move(completion));
  }
  void storeStatusChanged(int status) override {
    if (owner) owner->storeStatusChanged(status);
  }
  void purchaseFailed(const StoreRecordPtr& record, const std::optional<platform::Error>& error) override {
    if (owner) owner->purchaseFailed(record, error);
  }
  // The channel screen's choice goes through payWithChannel rather than straight to payChannel, so
  // a choice made after the payment ended is ignored.
  void payChannelChosen(const PayChannel& channel) override {
    if (owner) owner->payWithChannel(channel);
  }
  void payChannelsClosed() override {
    if (owner) owner->cancelChannelChoice();
  }
};

// One record's verification and the polling that follows it.
struct PaymentFlow::Verification {
  StoreRecordPtr record;
  std::function<void(int)> completion;
  // Set by answer() at the first result, so later ones never reach the completion.
  bool answered = false;
  // The payment reported: the live one, or one built from a leftover record.
  PayInfo info;
  // Decided once in verifyRecord and not recomputed, even if the payment ends or another starts
  // while this verification is running.
  bool live = false;
  // A leftover an earlier run reported already: verified without a report.
  bool quiet = false;
  // The order status path (the web variant for a live payment a web page started).
  bool alternate = false;
  ReceiptCheckRequest request;
  // Number of retries already begun: 0 during the first send, 3 during the last one allowed.
  int attempt = 0;
  // Time of the first order query, empty until then. It is kept across later polls, so the polling
  // bound covers them together and leaves out the time spent sending the receipt.
  std::optional<double> pollStart;
};

PaymentFlow::PaymentFlow(platform::Environment& env) : env_(env), hooks_(std::make_shared<Hooks>()) {
  hooks_->owner = this;
}

// A caller may still hold the shared hooks when the flow goes, so the back pointer is cleared
// first. The reset timers are cancelled with it.
PaymentFlow::~PaymentFlow() {
  hooks_->owner = nullptr;
  resetShowTimer_.cancel();
  resetHideTimer_.cancel();
}

const PaymentStrings& PaymentFlow::keys() const {
  return env_.shared<SdkRuntimeState>().strings().view<PaymentStrings>();
}
const PaymentTexts& PaymentFlow::texts() const {
  return env_.shared<SdkRuntimeState>().uiTexts().view<PaymentTexts>();
}

// Without an error the text is the general failure text with code 0, so the format gets both of
// its arguments either way.
std::string PaymentFlow::failureMessage(const std::optional<platform::Error>& error) const {
  if (!error) return platform::format(keys().failureMessageFormat(), texts().payFailedText(), 0);
  return platform::format(keys().failureMessageFormat(), error->description, error->code);
}

// Separates an error carrying the configured server error code from every other failure.
// Verification and polling stop retrying on the first kind and try again on the second; a missing
// error is not a refusal.
bool PaymentFlow::isServerRefusal(const std::optional<platform::Error>& error) const {
  return error && error->code == keys().serverErrorCode();
}

// The delegate is set before observing starts, so a transaction delivered as soon as observation
// begins already finds the flow.
void PaymentFlow::attachToStore() {
  StorePurchaseManager& manager = env_.shared<StorePurchaseManager>();
  manager.setDelegate(hooks_);
  manager.startObserving();
}

// ---- start of a payment -------------------------------------------------------------

void PaymentFlow::startPayment(const PayInfo& info, bool fromWebPage) {
  if (underWay_) {
    SDK_LOG(kLogLevelInfo, this, payStartRefusedLogFormat, textOrEmpty(info.gameOrderId),
            currentPay_ ? textOrEmpty(currentPay_->orderId) : std::string());
    // The refusal goes to whoever asked; the live payment keeps its own flag.
    if (auto r = receiver_.lock()) r->paymentFailed(texts().paymentUnderWayText(), fromWebPage);
    return;
  }
  // Each of these five values must be non-blank before an order is requested. On a blank one the
  // request is reported as failed while underWay_ stays false, so a corrected request can follow
  // at once.
  for (const std::optional<std::string>* value :
       {&info.amount, &info.gameOrderId, &info.productId, &info.productDescription, &info.zoneId}) {
    if (isBlank(*value)) {
      fromWebPage_ = fromWebPage;
      if (auto r = receiver_.lock()) r->paymentFailed(texts().payParametersMissingText(), fromWebPage);
      return;
    }
  }
  fromWebPage_ = fromWebPage;
  // Set before the order request goes out, so a second startPayment is refused while the answer is
  // still awaited. From here each way out has to clear it, or every later payment would be
  // refused.
  underWay_ = true;
  platform::crashPoint("pay.start");
  auto service = ApiService::create();
  service->createOrder(
      fromWebPage, toDictionary(info),
      anchor_.bind([this, info](const platform::Json& answer) { orderCreated(info, answer); }),
      anchor_.bind([this](const std::optional<platform::Error>& error) { reportFailed(failureMessage(error)); }));
}

// An answer that is no object, or has no data entry, leaves order null. That gives a channel count
// of 0 and ends in the same failure as an order without channels or without an order number.
void PaymentFlow::orderCreated(const PayInfo& info, const platform::Json& answer) {
  const NetStrings& net = env_.shared<SdkRuntimeState>().strings().view<NetStrings>();
  std::shared_ptr<const CreatedOrder> order;
  if (answer.is_object()) {
    auto data = answer.find(net.dataKey());
    if (data != answer.end()) order = fromDictionary<CreatedOrder>(*data);
  }
  currentPay_ = info;
  if (order) {
    currentPay_->orderId = order->orderId;
    currentPay_->currency = order->currency;
  }
  const std::size_t count = order && order->channels ? order->channels->size() : 0;
  if (count == 0 || isBlank(currentPay_->orderId)) {
    reportFailed(texts().payNoChannelText());
    return;
  }
  // A single channel is paid at once unless the order asks for the cashier and there is
  // promotional text to show. With showCashier true, one channel, and both its description and
  // secondPromoText blank, promoted is false and the screen is skipped.
  if (count == 1) {
    const PayChannel& only = *order->channels->front();
    const bool promoted = isNotBlank(only.description) || isNotBlank(order->secondPromoText);
    if (!(order->showCashier.value_or(false) && promoted)) {
      payChannel(only);
      return;
    }
  }
  // Without a receiver nobody can show the channels, so the payment ends here and a later
  // startPayment is accepted.
  auto r = receiver_.lock();
  if (!r) {
    underWay_ = false;
    return;
  }
  r->showPayChannels(order, std::static_pointer_cast<PayChannelActions>(hooks_));
}

// The guard gives payChannel its precondition, a filled currentPay_, and drops a choice that
// arrives after the payment has ended.
void PaymentFlow::payWithChannel(const PayChannel& channel) {
  if (!underWay_ || !currentPay_) return;
  payChannel(channel);
}

void PaymentFlow::cancelChannelChoice() {
  // Closing the screen after the payment has ended, for example once the outside platform took it
  // over, must not report a cancellation.
  if (!underWay_) return;
  reportCancelled();
}

// ---- paying a channel ---------------------------------------------------------------

void PaymentFlow::payChannel(const PayChannel& channel) {
  const std::string type = textOrEmpty(channel.type);
  if (auto r = receiver_.lock(); r && r->tryOutsidePay(type, *currentPay_)) {
    // The outside platform has it now and never reports back.
    underWay_ = false;
    return;
  }
  const std::string& storeMarker = keys().appStorePayMarker();
  const std::string& webMarker = keys().webPayMarker();
  // Finding an empty string succeeds at position 0 of any text, so without the emptiness test an
  // unset marker would match every channel type.
  if (!storeMarker.empty() && type.find(storeMarker) != std::string::npos) {
    AccountStore::Record account = AccountStore::currentAccount();
    // No report follows here: the payment stays under way until the purchase manager calls
    // verifyRecord or purchaseFailed. Without a current account the purchase is made with no user
    // id.
    env_.shared<StorePurchaseManager>().purchase(account ? account->userId : std::nullopt, currentPay_->productId,
                                                 currentPay_->orderId);
    return;
  }
  if (!webMarker.empty() && type.find(webMarker) != std::string::npos) {
    if (auto r = receiver_.lock()) r->openPaymentUrl(textOrEmpty(channel.payUrl));
    // The confirmation is put up right after the page is opened, without waiting for it. The
    // player's answer is what moves the payment on.
    confirmWebPayment();
    return;
  }
  reportFailed(texts().payChannelUnsupportedText());
}

void PaymentFlow::confirmWebPayment() {
  const PaymentTexts& t = texts();
  confirmation_ = AlertView::showAlert(t.tipAlertTitle(), t.webPayConfirmText(), {t.webPayCancelledButton(), t.webPaySucceededButton()},
                       anchor_.bind([this](int index) {
                         if (index == 1)
                           webPaymentConfirmed();
                         else
                           reportCancelled();
                       }));
  if (auto alert = confirmation_.lock(); alert && alert->buttons().size() == 2) {
    alert->buttons()[0]->setAccessibilityIdentifier(kWebPayNotPaidButtonId);
    alert->buttons()[1]->setAccessibilityIdentifier(kWebPayPaidButtonId);
  }
}

// The player's tap is only a claim; the order's status decides the result. Status 1 reports
// success, any other status reports a cancellation, and a failed query reports a failure.
void PaymentFlow::webPaymentConfirmed() {
  const std::string orderId = textOrEmpty(currentPay_->orderId);
  auto service = ApiService::create();
  service->queryOrder(
      fromWebPage_, orderId,
      anchor_.bind([this](const platform::Json& answer) {
        const std::int64_t status = ApiService::orderStatus(env_.shared<SdkRuntimeState>().strings().view<NetStrings>(), answer);
        SDK_LOG(kLogLevelInfo, this, orderStatusLogFormat, textOrEmpty(currentPay_->orderId), static_cast<long>(status));
        if (status == 1)
          reportSucceeded(*currentPay_, true);
        else
          reportCancelled();
      }),
      anchor_.bind([this](const std::optional<platform::Error>& error) { reportFailed(failureMessage(error)); }),
      kQueryRepeatLimit);
}

// ---- receipt verification -----------------------------------------------------------

void PaymentFlow::verifyRecord(const StoreRecordPtr& record, std::function<void(int)> completion) {
  auto v = std::make_shared<Verification>();
  v->record = record;
  v->completion = std::move(completion);
  // A null record is answered as rejected with no report, since there is nothing to build a
  // payment from.
  if (!record) {
    answer(v, kRejected);
    return;
  }
  SDK_LOG(kLogLevelInfo, this, verifyStartLogFormat, textOrEmpty(record->transactionId));

  // The record's own order number first: a record left from an earlier purchase belongs
  // to its own order, not to the live one.
  std::optional<std::string> orderId;
  if (isNotBlank(record->orderId())) {
    orderId = record->orderId();
    SDK_LOG(kLogLevelInfo, this, verifyOrderSourceLogFormat, std::string("record"), *orderId);
  } else if (underWay_ && currentPay_ && isNotBlank(currentPay_->orderId)) {
    orderId = currentPay_->orderId;
    SDK_LOG(kLogLevelInfo, this, verifyOrderSourceLogFormat, std::string("payment"), *orderId);
  } else {
    SDK_LOG(kLogLevelInfo, this, verifyOrderSourceLogFormat, std::string("none"), std::string());
  }

  v->request.orderId = orderId;
  v->request.receipt = record->receipt;
  v->request.productId = record->productIdentifier();
  v->request.transactionId = record->transactionId;
  v->request.price = record->price;
  v->request.currency = record->currency;

  // The record counts as live when a payment is under way and the order numbers do not contradict
  // each other. With the payment on order B, a record naming A is a leftover, while a record
  // naming B, or none and so given B above, is live.
  v->live = underWay_ && currentPay_ && (!orderId || !isNotBlank(currentPay_->orderId) || currentPay_->orderId == orderId);
  if (v->live) {
    if (isBlank(currentPay_->orderId)) currentPay_->orderId = orderId;
    if (record->currency) currentPay_->currency = record->currency;
    v->info = *currentPay_;
    // Set only for a live payment; a leftover is queried on the normal path, whatever fromWebPage_
    // still holds from the last payment.
    v->alternate = fromWebPage_;
  } else {
    // A leftover's report is built from the record alone, so the remaining PayInfo fields stay at
    // their defaults.
    v->info.productId = record->productIdentifier();
    v->info.orderId = orderId;
    v->info.amount = record->price;
    v->info.currency = record->currency;
    // Fills currentPay_ only when it is empty, so a leftover never replaces a payment's own data.
    // underWay_ is untouched, so this does not start a payment.
    if (!currentPay_) currentPay_ = v->info;
  }
  v->quiet = record->reportedEarlier && !v->live;
  SDK_LOG(kLogLevelInfo, this, verifyPayInfoLogFormat, std::string(v->live ? "live" : "record"));
  sendVerification(v);
}

void PaymentFlow::sendVerification(const VerificationPtr& v) {
  const std::string orderId = textOrEmpty(v->request.orderId);
  // Checked on every send, retries included: a logout during the retry delay ends the verification
  // here. The record is kept rather than rejected, so the purchase can be verified later.
  if (env_.shared<SdkRuntimeState>().loginStatus() != 3) {
    SDK_LOG(kLogLevelInfo, this, verifyNotLoggedInLogFormat, orderId);
    answer(v, kKeepForLater);
    reportUnverified(v, std::nullopt);
    return;
  }
  // A blank order number or receipt is rejected without a send, because the request was copied
  // from the record once and a retry would not fill it in. The order number is tested first, so it
  // is the one logged when both are blank.
  for (auto [missing, what] : {std::pair{isBlank(v->request.orderId), "order number"},
                               std::pair{isBlank(v->request.receipt), "receipt"}}) {
    if (!missing) continue;
    SDK_LOG(kLogLevelInfo, this, verifyMissingLogFormat, orderId, std::string(what));
    answer(v, kRejected);
    reportUnverified(v, std::nullopt);
    return;
  }
  SDK_LOG(kLogLevelInfo, this, verifyAttemptLogFormat, orderId, static_cast<long>(v->attempt + 1),
          static_cast<long>(kVerifyRetryLimit + 1));
  platform::crashPoint("verify.before_send");
  auto service = ApiService::create();
  // The content of a successful answer is not used: accepting the receipt does not settle the
  // payment, the order's status does.
  service->verifyReceipt(
      toDictionary(v->request), anchor_.bind([this, v](const platform::Json&) { pollOrder(v); }),
      anchor_.bind([this, v, orderId](const std::optional<platform::Error>& error) {
        platform::crashPoint("verify.failed");
        // A refused receipt is not sent again, but it is not the final word either: the order may
        // already be settled, so its status is queried.
        if (isServerRefusal(error)) {
          pollOrder(v);
          return;
        }
        // With a limit of 3, failures at attempt 0, 1 and 2 each schedule another send and a
        // failure at 3 gives up, which makes four sends in all.
        if (v->attempt < kVerifyRetryLimit) {
          SDK_LOG(kLogLevelInfo, this, verifyRetryLogFormat, orderId, static_cast<long>(v->attempt + 1),
                  static_cast<long>(kVerifyRetryLimit));
          env_.mainLoop().after(kVerifyRetryDelay, anchor_.bind([this, v] {
            // Counted when the timer fires, not when it is set, so the log line above shows the
            // number of the retry to come.
            v->attempt += 1;
            sendVerification(v);
          }));
          return;
        }
        SDK_LOG(kLogLevelInfo, this, verifyGivenUpLogFormat, orderId);
        answer(v, kKeepForLater);
        reportUnverified(v, failureMessage(error));
      }));
  platform::crashPoint("verify.sent");
}

void PaymentFlow::pollOrder(const VerificationPtr& v) {
  if (!v->pollStart) v->pollStart = env_.clock().now();
  auto service = ApiService::create();
  service->queryOrder(
      v->alternate, textOrEmpty(v->request.orderId),
      anchor_.bind([this, v](const platform::Json& answer) { orderAnswered(v, answer); }),
      anchor_.bind([this, v](const std::optional<platform::Error>& error) {
        if (isServerRefusal(error)) {
          answer(v, kRejected);
          reportUnverified(v, failureMessage(error));
          return;
        }
        pollAgainLater(v);
      }),
      kQueryRepeatLimit);
}

// Status 1 is paid and -1 is failed; any other value is treated as pending and polled again. The
// purchase manager gets its answer before the result is reported.
void PaymentFlow::orderAnswered(const VerificationPtr& v, const platform::Json& reply) {
  const std::int64_t status = ApiService::orderStatus(env_.shared<SdkRuntimeState>().strings().view<NetStrings>(), reply);
  SDK_LOG(kLogLevelInfo, this, orderStatusLogFormat, textOrEmpty(v->request.orderId), static_cast<long>(status));
  if (status == 1) {
    platform::crashPoint("status.paid");
    answer(v, kVerified);
    reportVerified(v);
  } else if (status == -1) {
    answer(v, kRejected);
    reportUnverified(v, texts().payFailedText());
  } else {
    pollAgainLater(v);
  }
}

void PaymentFlow::pollAgainLater(const VerificationPtr& v) {
  const double pending = env_.clock().now() - v->pollStart.value_or(env_.clock().now());
  // Tests whether the next poll would still fall within the bound. With a delay of 2 and a bound
  // of 120, an order pending for 118 is polled once more, as 120 is not above 120, while one
  // pending for 119 is left for later.
  if (pending + kPollDelay > kPollBound) {
    // Left for later: the record stays stored and is checked again at the next pending
    // check; the player learns that the payment is still being processed.
    SDK_LOG(kLogLevelInfo, this, orderPollBoundLogFormat, textOrEmpty(v->request.orderId), static_cast<long>(pending));
    answer(v, kKeepForLater);
    reportUnverified(v, texts().paymentProcessingText());
    return;
  }
  env_.mainLoop().after(kPollDelay, anchor_.bind([this, v] { pollOrder(v); }));
}

// Marked as answered before the completion runs, so a completion that leads back here cannot be
// called a second time.
void PaymentFlow::answer(const VerificationPtr& v, int result) {
  if (v->answered) return;
  v->answered = true;
  if (v->completion) v->completion(result);
}

// ---- store status and failures ------------------------------------------------------

void PaymentFlow::storeStatusChanged(int status) {
  const PaymentTexts& t = texts();
  switch (status) {
    case kStoreRequestingProduct: LoadingIndicator::showGlobal(t.requestingProductText()); break;
    case kStorePurchasing: LoadingIndicator::showGlobal(t.purchasingText()); break;
    case kStoreVerifying: LoadingIndicator::showGlobal(t.verifyingText()); break;
    // Other statuses leave the indicator as it is; the reports take care of its end.
    default: break;
  }
}

void PaymentFlow::purchaseFailed(const StoreRecordPtr& record, const std::optional<platform::Error>& error) {
  // Cancellation is read from the record's status, not from the error. Without a record the
  // outcome is a failure, and either way the payment under way ends.
  if (record && record->status == kRecordCancelled)
    reportCancelled();
  else
    reportFailed(failureMessage(error));
  // Runs after the report has cleared underWay_, so an older record that the check hands to
  // verifyRecord is treated as a leftover, unless a new payment has started by then.
  if (error && error->code == kPurchaseUnfinished) env_.shared<StorePurchaseManager>().checkPending();
}

// ---- reports ------------------------------------------------------------------------

void PaymentFlow::reportVerified(const VerificationPtr& v) {
  if (!quietly(v, "paid")) reportSucceeded(v->info, v->live);
}

void PaymentFlow::reportUnverified(const VerificationPtr& v, const std::optional<std::string>& message) {
  if (!quietly(v, "not paid")) reportFailed(message, v->live);
}

// Returns true when the result has been dealt with by logging it, which tells the caller to skip
// its report.
bool PaymentFlow::quietly(const VerificationPtr& v, const char* outcome) {
  if (!v->quiet) return false;
  SDK_LOG(kLogLevelInfo, this, quietVerificationLogFormat, textOrEmpty(v->request.orderId), std::string(outcome));
  // No report hides the verification's indicator for it; a payment under way hides it
  // with its own report.
  if (!underWay_) LoadingIndicator::hideGlobal();
  return true;
}

void PaymentFlow::reportSucceeded(const PayInfo& info, bool live) {
  // A leftover never carries the web flag, because fromWebPage_ belongs to the latest payment
  // request and not to the record.
  const bool web = live && fromWebPage_;
  // Cleared before the receiver is called, so a receiver that starts the next payment from inside
  // the call is not refused.
  if (live) underWay_ = false;
  if (auto r = receiver_.lock()) r->paymentSucceeded(info, web);
}

void PaymentFlow::reportFailed(const std::optional<std::string>& message, bool live) {
  const bool web = live && fromWebPage_;
  if (live) underWay_ = false;
  if (auto r = receiver_.lock()) {
    r->paymentFailed(message, web);
  } else {
    // With no receiver left to react, the flow takes the indicator down itself.
    LoadingIndicator::hideGlobal();
  }
}

// Always ends the payment under way; unlike the other two reports it has no form for leftovers.
void PaymentFlow::reportCancelled() {
  underWay_ = false;
  if (auto r = receiver_.lock()) {
    r->paymentCancelled(fromWebPage_);
  } else {
    LoadingIndicator::hideGlobal();
  }
}

// ---- reset --------------------------------------------------------------------------

void PaymentFlow::resetPurchases() {
  const PaymentTexts& t = texts();
  LoadingIndicator::showGlobal(t.clearingPurchasesText());

  StorePurchaseManager& manager = env_.shared<StorePurchaseManager>();
  PendingTransactionStore* store = manager.pendingStore();
  // Empty when there is no store or it cannot be read. No transaction then finds a record, so
  // every paid one counts as unsettled and stays in the queue.
  std::optional<std::vector<StoreRecordPtr>> records = store ? store->read() : std::nullopt;
  // The stored record of a transaction: same user name text or transaction id.
  auto recordOf = [&](const sk::PaymentTransaction& transaction) -> StoreRecordPtr {
    if (!records) return nullptr;
    for (const StoreRecordPtr& r : *records) {
      // Each comparison needs a value on the transaction's side; otherwise a missing id would
      // equal a record's missing id and match the wrong purchase.
      if (transaction.transactionIdentifier() && r->transactionId == transaction.transactionIdentifier()) return r;
      if (transaction.payment().applicationUsername && r->applicationUsername() == transaction.payment().applicationUsername)
        return r;
    }
    return nullptr;
  };

  sk::PaymentQueue& queue = env_.shared<sk::PaymentQueue>();
  const sk::TransactionList transactions = queue.transactions();
  std::vector<StoreRecordPtr> kept;
  long finished = 0;
  long keptCount = 0;
  for (const auto& transaction : transactions) {
    StoreRecordPtr record = recordOf(*transaction);
    const bool paid = transaction->transactionState() == sk::TransactionState::purchased;
    const bool settled = record && (record->status == kRecordRejected || record->status == kRecordVerified);
    // Paid but not settled stays: a purchased transaction with no record, or with a record neither
    // rejected nor verified, is left unfinished for a later check. A purchased one with a verified
    // record is finished, and so is any transaction not in the purchased state.
    if (paid && !settled) {
      ++keptCount;
      if (record) kept.push_back(record);
      continue;
    }
    // Only transactions the queue reports as finished are counted, so finished and keptCount
    // together can be less than the queue's size.
    if (queue.finishTransaction(transaction)) ++finished;
  }
  platform::crashPoint("reset.finished");
  // An unreadable store is left as it is: it may hold paid purchases.
  if (store && records) {
    // Only records matched to a kept transaction survive; with none left the manager clears the
    // store.
    if (kept.empty())
      manager.clearPendingStore();
    else
      store->save(kept);
  }
  SDK_LOG(kLogLevelInfo, this, resetPurchasesLogFormat, finished, keptCount);

  // A second reset soon after the first must not have its text changed or hidden by the earlier
  // timers.
  resetShowTimer_.cancel();
  resetHideTimer_.cancel();
  // Both delays run from this point, not one after the other: the cleared text appears at 2.0 and
  // is hidden at 3.0, so it shows for 1.0.
  resetShowTimer_ = env_.mainLoop().after(kResetClearedDelay, anchor_.bind([this] {
    LoadingIndicator::showGlobal(texts().purchasesClearedText());
  }));
  resetHideTimer_ = env_.mainLoop().after(kResetHideDelay, anchor_.bind([] { LoadingIndicator::hideGlobal(); }));
}

}  // namespace sdk
