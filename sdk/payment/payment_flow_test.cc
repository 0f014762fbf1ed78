/*
 * Runs a real PaymentFlow against a fake network session, a simulated store and a clock moved by
 * hand, and checks what it reports. A test queues answers by URL field name, starts a payment or a
 * record verification, lets the work run with settle() or advance(), then compares the receiver's
 * call log, the requests sent and the pending store. Log entries are short texts such as "failed
 * closed web", the trailing "web" being the payment's web flag. Session, store queue and purchase
 * manager outlive a single flow within a test, so looping tests clear the log and often count
 * requests from a starting number.
 */
#include "sdk/payment/payment_flow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/json.h"
#include "platform/uikit/label.h"
#include "platform/storekit/payment_queue.h"
#include "platform/storekit/store_knobs.h"
#include "platform/storekit/storekit_test_fixture.h"
#include "sdk/base/account_record.h"
#include "sdk/base/url_set.h"
#include "sdk/net/account_store.h"
#include "sdk/net/net_strings.h"
#include "sdk/net/net_test_fixture.h"
#include "sdk/payment/created_order.h"
#include "sdk/payment/payment_strings.h"
#include "sdk/payment/payment_texts.h"
#include "sdk/payment/pay_channel_actions.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_indicator.h"
#include "platform/uikit/button.h"

namespace sdk {
namespace {

namespace sk = platform::storekit;
using platform::FakeAnswer;
using platform::Json;
using sdk::testing::answerWith;
using sdk::testing::decodedBody;

// The fixture gives each UrlSet field this base plus the field's own name, so a test can name an
// endpoint by its field, such as "orderUrl".
constexpr const char* kBase = "http://127.0.0.1:9/api/";

// What the flow reported, as the core would receive it.
class RecordingReceiver final : public PaymentResultReceiver {
 public:
  // The log line holds only the order number, "-" when there is none; the whole info is kept in
  // `succeeded` for tests that check other fields.
  void paymentSucceeded(const PayInfo& info, bool web) override {
    calls.push_back(std::string("succeeded ") + info.orderId.value_or("-") + (web ? " web" : ""));
    succeeded.push_back(info);
  }
  // An absent message is logged as "null", so "failed null" means the flow gave no text, while an
  // empty text would leave nothing after "failed ".
  void paymentFailed(const std::optional<std::string>& message, bool web) override {
    calls.push_back(std::string("failed ") + message.value_or("null") + (web ? " web" : ""));
  }
  void paymentCancelled(bool web) override { calls.push_back(std::string("cancelled") + (web ? " web" : "")); }
  void openPaymentUrl(const std::string& url) override { calls.push_back("open " + url); }
  void showPayChannels(std::any order, std::weak_ptr<ScreenDelegate> flow) override {
    // The cast names the exact type the flow must put into the std::any; with another one, even a
    // non-const pointer, any_cast throws. An order without a channel list is logged as "channels
    // 0".
    shownOrder = std::any_cast<std::shared_ptr<const CreatedOrder>>(order);
    screen = flow;
    calls.push_back("channels " + std::to_string(shownOrder->channels ? shownOrder->channels->size() : 0));
  }
  // The question is logged before it is answered, so a declined offer shows up too. With `outside`
  // set, "partner_appstore" is taken over and "web_card" is not.
  bool tryOutsidePay(const std::string& type, const PayInfo&) override {
    calls.push_back("outside? " + type);
    return outside && type.find("partner") != std::string::npos;
  }

  std::vector<std::string> calls;
  std::vector<PayInfo> succeeded;
  std::shared_ptr<const CreatedOrder> shownOrder;
  std::weak_ptr<ScreenDelegate> screen;
  bool outside = false;
};

// Gives each test a logged-in player, a full set of URLs, a store whose simulated player buys, and
// a flow that reports to the receiver. The flow holds that receiver weakly, so the fixture has to
// own it.
class PaymentFlowTest : public sdk::testing::NetFixture {
 protected:
  PaymentFlowTest() {
    sk::testing::writeStoreBundle(env->bundleDir());
    auto urls = std::make_shared<UrlSet>();
    // Goes through the described fields instead of listing them, so a field added to UrlSet gets
    // its address without a change here.
    for (const std::string& name : propertyNames(UrlSet::describe()))
      UrlSet::describe().findField(name)->accessor->assign(*urls, Json(kBase + name));
    state().setUrlSet(urls);
    auto account = std::make_shared<AccountRecord>();
    account->userId = "u1";
    account->token = "t";
    AccountStore::setCurrent(account);
    // Status 3 counts as logged in; with 0 the flow sends no verification, as a later test shows.
    state().setLoginStatus(3);
    sk::StoreKnobs k;
    k.player = sk::PlayerAction::buy;
    EXPECT_TRUE(sk::writeStoreKnobs(env.env(), k));
    flow = std::make_unique<PaymentFlow>(env.env());
    receiver = std::make_shared<RecordingReceiver>();
    flow->setResultReceiver(receiver);
  }
  // Ends the flow while the receiver still exists. Left to member order, `receiver`, declared
  // after `flow`, would be destroyed first.
  ~PaymentFlowTest() override { flow.reset(); }

  const NetStrings& net() { return strings().view<NetStrings>(); }
  const PaymentTexts& texts() { return state().uiTexts().view<PaymentTexts>(); }
  const PaymentStrings& keys() { return strings().view<PaymentStrings>(); }

  // Null data leaves the data key out altogether, so ok() is a success answer with no data, not
  // one whose data is null.
  Json ok(Json data = nullptr) {
    Json answer{{strings().statusKey(), net().successStatus()}};
    if (!data.is_null()) answer[net().dataKey()] = std::move(data);
    return answer;
  }
  // The flow reports such an answer as the message followed by the server error code in
  // parentheses, as in "failed closed (code)".
  Json refusal(const std::string& message) {
    return Json{{strings().statusKey(), net().errorStatus()}, {net().messageKey(), message}};
  }
  // In these tests 1 is a paid order, -1 a failed one and 0 one still pending.
  Json orderStatus(int status) { return ok(Json{{net().orderStatusKey(), status}}); }
  // An order answer's data with channels given by field name.
  Json order(const std::string& id, std::vector<Json> channels, Json more = Json::object()) {
    // Starts from the dictionary of a default order and overwrites the order number, currency and
    // channels. `more` is applied last, so it can add fields such as showCashier or replace what
    // was set before it.
    Json data = toDictionary(CreatedOrder{});
    data[wire("createdOrderKeyMap", "orderId")] = id;
    data[wire("createdOrderKeyMap", "currency")] = "USD";
    Json list = Json::array();
    // Tests write channels with C++ field names; each key is translated to its wire name here.
    // With no channels the list is still present, but empty.
    for (const Json& c : channels) {
      Json mapped = Json::object();
      for (auto it = c.begin(); it != c.end(); ++it) mapped[wire("payChannelKeyMap", it.key())] = it.value();
      list.push_back(mapped);
    }
    data[wire("createdOrderKeyMap", "channels")] = list;
    for (auto it = more.begin(); it != more.end(); ++it) data[wire("createdOrderKeyMap", it.key())] = it.value();
    return ok(data);
  }
  // Returns the server's key for a field, or the field name itself when the map has no entry for
  // it. A map name other than the two tested here selects the receipt check map.
  std::string wire(const std::string& map, const std::string& field) {
    const Json& m = map == "createdOrderKeyMap" ? keys().createdOrderKeyMap()
                    : map == "payChannelKeyMap" ? keys().payChannelKeyMap()
                                                : keys().receiptCheckRequestKeyMap();
    return m.is_object() && m.contains(field) ? m[field].get<std::string>() : field;
  }
  void answer(const std::string& field, const FakeAnswer& a) { session->enqueueAnswer(kBase + field, a); }
  void answer(const std::string& field, const Json& body) { answer(field, answerWith(body)); }
  // Counts requests whose URL is the field's address, with or without a query. At the end of the
  // URL the compared piece is empty and sorts before "?", so it counts; a longer field name goes
  // on with a letter, which sorts after "?", and is left out.
  std::size_t requestsTo(const std::string& field) {
    std::size_t n = 0;
    for (const auto& r : session->requests())
      if (r.url.rfind(kBase + field, 0) == 0 && r.url.compare((kBase + field).size(), 1, "?") <= 0) ++n;
    return n;
  }
  std::vector<Json> bodiesTo(const std::string& field) {
    std::vector<Json> out;
    for (const auto& r : session->requests())
      if (r.url.rfind(kBase + field + "?", 0) == 0 || r.url == kBase + field) out.push_back(decodedBody(r));
    return out;
  }
  // Delivering an answer can post work to the loop, and that work can send new requests, so both
  // are drained in turn. The fixed number of rounds keeps a flow that goes on sending from hanging
  // the test. Timers that lie ahead wait for advance().
  void settle() {
    for (int round = 0; round < 50; ++round) {
      session->flush();
      loop().runUntilIdle();
      session->flush();
      loop().runUntilIdle();
    }
  }
  // Moves the clock from timer to timer and settles after each step, so a timer set by one answer
  // can still fire within the same span. The end is fixed first: with a timer 2 s away,
  // advance(1.9) breaks out at once, moves the clock 1.9 s and leaves the timer 0.1 s ahead.
  void advance(double seconds) {
    const double end = env->clock().now() + seconds;
    settle();
    while (auto next = loop().nextTimerDelay()) {
      if (env->clock().now() + *next > end) break;
      loop().advance(*next);
      settle();
    }
    if (end > env->clock().now()) loop().advance(end - env->clock().now());
    settle();
  }

  // Fills what the flow requires and leaves `extra` unset, which is allowed. Tests blank one field
  // at a time or change the game's order number.
  PayInfo payInfo(const std::string& game = "g1") {
    PayInfo info;
    info.gameOrderId = game;
    info.productId = sk::testing::kGems;
    info.amount = "0.99";
    info.productDescription = "gems";
    info.zoneId = "z1";
    return info;
  }
  // A paid record of an order, as the purchase manager hands it over.
  StoreRecordPtr paidRecord(const std::optional<std::string>& orderId, const std::string& transaction = "T-1") {
    // The order number travels inside the application user name, together with amount, user and
    // currency. Passing nullopt leaves that text out, so the record names no order of its own.
    auto r = StoreTransactionRecord::create(
        keys(), sk::testing::kGems,
        orderId ? std::optional(makeApplicationUsername(keys(), "0.99", *orderId, "u1", "USD")) : std::nullopt, 0);
    r->status = kRecordPaid;
    r->transactionId = transaction;
    r->receipt = "UkVDRUlQVA==";
    r->price = "0.99";
    r->currency = "USD";
    return r;
  }
  // Verifies `record`; the results its completion got go to `results`.
  void verify(const StoreRecordPtr& record, std::vector<int>& results) {
    // Results are collected in a list so that a completion called twice shows as a second entry.
    // The list is captured by reference and has to outlive the verification.
    flow->verifyRecord(record, [&results](int result) { results.push_back(result); });
  }

  std::unique_ptr<PaymentFlow> flow;
  std::shared_ptr<RecordingReceiver> receiver;
};

// ---- start of a payment -------------------------------------------------------------

TEST_F(PaymentFlowTest, ABlankRequiredParameterFailsBeforeAnyOrderIsCreated) {
  // `field` points to the PayInfo member that `value` overwrites. Absent, empty and
  // whitespace-only texts, line breaks included, count as blank; "0.00" is a text like any other
  // and passes.
  struct Case {
    const char* name;
    std::optional<std::string> PayInfo::*field;
    std::optional<std::string> value;
    bool passes;
  } cases[] = {
      {"zero amount", &PayInfo::amount, "0.00", true},
      {"amount of spaces", &PayInfo::amount, "   ", false},
      {"no game order", &PayInfo::gameOrderId, std::nullopt, false},
      {"product of line breaks", &PayInfo::productId, "\n\r\n", false},
      {"empty description", &PayInfo::productDescription, "", false},
      {"no zone", &PayInfo::zoneId, std::nullopt, false},
      {"no extra", &PayInfo::extra, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    receiver->calls.clear();
    const std::size_t before = requestsTo("orderUrl");
    PayInfo info = payInfo();
    info.*c.field = c.value;
    // Queued for the blocked cases too, so a request that slipped through would be answered and
    // counted. Unused refusals stay queued, which does no harm because they are all alike.
    answer("orderUrl", refusal("no"));
    flow->startPayment(info, false);
    settle();
    EXPECT_EQ(requestsTo("orderUrl"), before + (c.passes ? 1 : 0));
    // Both outcomes give exactly one report: a blocked case the missing-parameter text, a passing
    // one the refusal of its order, so only the former is compared below.
    ASSERT_EQ(receiver->calls.size(), 1u);
    if (!c.passes) {
      EXPECT_EQ(receiver->calls[0], "failed " + texts().payParametersMissingText());
    }
    // Needed by the loop as well: the same flow serves the next case and would refuse it if this
    // payment were still under way.
    EXPECT_FALSE(flow->paymentUnderWay());
  }
}

// Covers refusals, missing or malformed data, empty or malformed channel lists, and channels the
// flow cannot pay. Odd JSON types must end in an ordinary failure report, just as an absent value
// does.
TEST_F(PaymentFlowTest, OrderAnswersThatOfferNothingPayableFail) {
  struct Case {
    const char* name;
    Json answer;
    std::string report;
  } cases[] = {
      {"refused", refusal("closed"), "failed closed (" + std::to_string(strings().serverErrorCode()) + ")"},
      {"no data", ok(), "failed " + texts().payNoChannelText()},
      {"data not an object", ok(Json::array({1})), "failed " + texts().payNoChannelText()},
      {"no channels", order("O-1", {}), "failed " + texts().payNoChannelText()},
      {"channels not a list", ok(Json{{wire("createdOrderKeyMap", "orderId"), "O-1"},
                                      {wire("createdOrderKeyMap", "channels"), "appstore"}}),
       "failed " + texts().payNoChannelText()},
      {"channel of unknown type", order("O-1", {Json{{"type", "barter"}}}),
       "failed " + texts().payChannelUnsupportedText()},
      {"channel type not a text", order("O-1", {Json{{"type", Json::array({"appstore"})}}}),
       "failed " + texts().payChannelUnsupportedText()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    receiver->calls.clear();
    answer("orderUrl", c.answer);
    flow->startPayment(payInfo(), false);
    settle();
    ASSERT_FALSE(receiver->calls.empty());
    // The last entry is compared because a single channel is first offered to the outside
    // platform, which puts an "outside?" line before the failure.
    EXPECT_EQ(receiver->calls.back(), c.report);
    EXPECT_FALSE(flow->paymentUnderWay()) << "the next payment may start";
  }
}

// Two channels bring up the screen by themselves. A single one needs showCashier and also some
// text to show, a channel description or a promotion; otherwise it is paid directly, which the log
// shows as an "outside?" question.
TEST_F(PaymentFlowTest, ChannelChoiceShowsTheScreenOnlyWhenThereIsAChoiceOrAPromotion) {
  const Json store{{"type", "appstore_iap"}};
  const Json web{{"type", "web_card"}, {"payUrl", "http://pay.example/O-1"}, {"description", "-10% {today}"}};
  struct Case {
    const char* name;
    Json answer;
    std::string first;
  } cases[] = {
      {"two channels", order("O-1", {store, web}), "channels 2"},
      {"one channel with cashier but no texts", order("O-1", {store}, Json{{"showCashier", true}}), "outside? appstore_iap"},
      {"one channel with cashier and a description", order("O-1", {web}, Json{{"showCashier", true}}), "channels 1"},
      {"one channel with cashier and a promotion", order("O-1", {store}, Json{{"showCashier", true}, {"secondPromoText", "x"}}),
       "channels 1"},
      {"one channel with a description, no cashier", order("O-1", {web}), "outside? web_card"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that stops at the channel screen leaves its payment under way, so each case gets a
    // new flow, which must be given the receiver again.
    flow = std::make_unique<PaymentFlow>(env.env());
    flow->setResultReceiver(receiver);
    receiver->calls.clear();
    answer("orderUrl", c.answer);
    flow->startPayment(payInfo(), false);
    settle();
    ASSERT_FALSE(receiver->calls.empty());
    // The first entry tells screen from direct payment; a directly paid channel may log more after
    // it, such as the page it opens.
    EXPECT_EQ(receiver->calls[0], c.first);
    // The order number and currency come from the order answer and are already in the current
    // payment when the channel is decided.
    EXPECT_EQ(flow->currentPay()->orderId, "O-1");
    EXPECT_EQ(flow->currentPay()->currency, "USD");
  }
}

TEST_F(PaymentFlowTest, TheChosenChannelIsPaidByItsMarkersAppStoreFirst) {
  flow->attachToStore();
  settle();
  // Two channels are offered only to bring up the screen. Their types do not matter, since the
  // test then hands the flow a channel of its own.
  answer("orderUrl", order("O-1", {Json{{"type", "web"}}, Json{{"type", "x"}}}));
  flow->startPayment(payInfo(), false);
  settle();
  // The screen pointer handed to the receiver leads to the object that takes the channel actions;
  // it is weak, so it must be locked before the cast.
  auto actions = std::dynamic_pointer_cast<PayChannelActions>(receiver->screen.lock());
  ASSERT_TRUE(actions);

  // Both markers: the App Store; the purchase manager asks the store for the product.
  PayChannel both;
  both.type = "web+appstore";
  receiver->calls.clear();
  actions->payChannelChosen(both);
  // No "open" entry follows, so the "web" marker was passed over although it comes first in the
  // type.
  EXPECT_EQ(receiver->calls, (std::vector<std::string>{"outside? web+appstore"}));
  EXPECT_EQ(env->shared<StorePurchaseManager>().orderId(), "O-1");
  // Checked without settling: choosing the channel puts the manager into this state within the
  // call itself.
  EXPECT_EQ(env->shared<StorePurchaseManager>().status(), kStoreRequestingProduct);

  // The outside platform takes a payment over before any marker is tested, and ends it.
  flow = std::make_unique<PaymentFlow>(env.env());
  // The store payment above is still running in the old flow, which would refuse another start.
  // The purchase manager belongs to the environment and is not replaced with the flow.
  flow->setResultReceiver(receiver);
  receiver->outside = true;
  answer("orderUrl", order("O-2", {Json{{"type", "partner_appstore"}}}));
  receiver->calls.clear();
  flow->startPayment(payInfo(), false);
  settle();
  EXPECT_EQ(receiver->calls, (std::vector<std::string>{"outside? partner_appstore"}));
  EXPECT_FALSE(flow->paymentUnderWay());
}

TEST_F(PaymentFlowTest, ClosingTheChannelScreenCancelsAndEndsThePayment) {
  answer("alternateOrderUrl", order("O-1", {Json{{"type", "web"}}, Json{{"type", "appstore"}}}));
  flow->startPayment(payInfo(), true);
  settle();
  auto actions = std::dynamic_pointer_cast<PayChannelActions>(receiver->screen.lock());
  ASSERT_TRUE(actions);
  // Closing is reported with the flag the payment was started with, hence "cancelled web", and
  // must free the flow for the next payment.
  actions->payChannelsClosed();
  EXPECT_EQ(receiver->calls.back(), "cancelled web");
  EXPECT_FALSE(flow->paymentUnderWay());
  EXPECT_EQ(requestsTo("alternateOrderUrl"), 1u) << "a web page's order goes to the web path";
}

TEST_F(PaymentFlowTest, ASecondPaymentIsRefusedUntilTheFirstHasEnded) {
  flow->startPayment(payInfo("g1"), false);  // the order answer does not come yet
  settle();
  flow->startPayment(payInfo("g2"), true);
  settle();
  // The refusal carries the second call's web flag. The first payment, which was started without
  // it, gets no report.
  EXPECT_EQ(receiver->calls, (std::vector<std::string>{"failed " + texts().paymentUnderWayText() + " web"}));
  EXPECT_EQ(requestsTo("orderUrl"), 1u);
  EXPECT_TRUE(flow->paymentUnderWay());

  // A single pending task also shows that the second payment sent nothing: as a web payment it
  // would have used alternateOrderUrl, which the count of orderUrl requests does not cover.
  ASSERT_EQ(session->pendingTasks().size(), 1u);
  // Answers the held-back order request by hand. The refusal ends the first payment, after which
  // g3 may start and becomes the current one.
  session->complete(session->pendingTasks()[0], answerWith(refusal("closed")));
  settle();
  EXPECT_FALSE(flow->paymentUnderWay());
  answer("orderUrl", order("O-3", {Json{{"type", "web"}}, Json{{"type", "appstore"}}}));
  flow->startPayment(payInfo("g3"), false);
  settle();
  EXPECT_EQ(receiver->calls.back(), "channels 2");
  EXPECT_EQ(flow->currentPay()->gameOrderId, "g3");
}

// ---- the App Store, end to end ------------------------------------------------------

TEST_F(PaymentFlowTest, AnAppStorePurchaseIsVerifiedPolledAndReportedOnce) {
  flow->attachToStore();
  answer("orderUrl", order("O-1", {Json{{"type", "appstore"}}}));
  // The receipt and status answers are queued before the start because the chain from order to
  // product, purchase, receipt and status runs through without another step by the test.
  answer("receiptUrl", ok());
  answer("orderStatusUrl", orderStatus(1));
  flow->startPayment(payInfo(), false);
  // Settling alone would stop at the first timer on the way; ten seconds of clock time let the
  // purchase and the polling finish.
  advance(10);
  EXPECT_EQ(receiver->calls.back(), "succeeded O-1");
  ASSERT_EQ(bodiesTo("receiptUrl").size(), 1u);
  const Json sent = bodiesTo("receiptUrl")[0];
  EXPECT_EQ(sent[wire("receiptCheckRequestKeyMap", "orderId")], "O-1");
  EXPECT_EQ(sent[wire("receiptCheckRequestKeyMap", "productId")], sk::testing::kGems);
  // Only the presence of the receipt is checked, since its content is made by the simulated store.
  EXPECT_TRUE(sent.contains(wire("receiptCheckRequestKeyMap", "receipt")));
  EXPECT_TRUE(env->shared<sk::PaymentQueue>().transactions().empty()) << "finished once paid";
  // The record must go as well as the transaction; one left behind would be verified again by a
  // later pending check.
  EXPECT_TRUE(env->shared<StorePurchaseManager>().pendingStore()->records().empty());
  EXPECT_FALSE(flow->paymentUnderWay());
}

TEST_F(PaymentFlowTest, AStoreFailureReportsAndAnUnfinishedPurchaseStartsAPendingCheck) {
  flow->attachToStore();
  settle();
  // A paid record waits: the manager refuses the purchase with 40009.
  StorePurchaseManager& manager = env->shared<StorePurchaseManager>();
  StoreRecordPtr waiting = paidRecord("O-0");
  // Saved straight into the pending store, so the manager finds an unfinished purchase for the
  // same product before it asks the store for anything.
  ASSERT_TRUE(manager.pendingStore()->save({waiting}));
  answer("orderUrl", order("O-1", {Json{{"type", "appstore"}}}));
  flow->startPayment(payInfo(), false);
  settle();
  ASSERT_FALSE(receiver->calls.empty());
  // Entry 0 is the "outside?" question for the App Store channel, so the failure stands at index
  // 1.
  EXPECT_EQ(receiver->calls[1].rfind("failed ", 0), 0u) << receiver->calls[1];
  EXPECT_NE(receiver->calls[1].find("(40009)"), std::string::npos);
  // The pending check submitted the waiting record: its own order is verified.
  ASSERT_EQ(bodiesTo("receiptUrl").size(), 1u);
  EXPECT_EQ(bodiesTo("receiptUrl")[0][wire("receiptCheckRequestKeyMap", "orderId")], "O-0");
}

// ---- verification and polling -------------------------------------------------------

TEST_F(PaymentFlowTest, VerificationGivenUpAfterThreeRetriesKeepsTheRecordForLater) {
  // Must cover four attempts of limit + 1 requests each; 40 is enough for a client limit of up to
  // 9. Beyond that the request would wait for an answer instead of failing.
  for (int i = 0; i < 40; ++i) answer("receiptUrl", FakeAnswer::failure(-1001));
  std::vector<int> results;
  verify(paidRecord("O-7"), results);
  const std::size_t perAttempt = ApiClient::kDefaultRetryLimit + 1;
  for (int attempt = 1; attempt <= 4; ++attempt) {
    SCOPED_TRACE(attempt);
    // The client's repeats come 2 s apart, so this span ends exactly at the last one. That is why
    // the next timer can be compared with the full retry delay below.
    advance(2.0 * ApiClient::kDefaultRetryLimit);
    EXPECT_EQ(requestsTo("receiptUrl"), attempt * perAttempt);
    if (attempt < 4) {
      EXPECT_TRUE(results.empty());
      EXPECT_EQ(loop().nextTimerDelay(), PaymentFlow::kVerifyRetryDelay);
      // Fires the retry timer, which sends the first request of the next attempt; the advance at
      // the top of the loop then covers its repeats.
      advance(PaymentFlow::kVerifyRetryDelay);
    }
  }
  // The completion runs once, after the fourth attempt, and asks to keep the record: a network
  // failure says nothing about whether the purchase is valid.
  EXPECT_EQ(results, std::vector<int>{kKeepForLater});
  ASSERT_EQ(receiver->calls.size(), 1u);
  EXPECT_EQ(receiver->calls[0].rfind("failed ", 0), 0u);
  EXPECT_NE(receiver->calls[0], "failed null") << "the player is told why";
  advance(120);
  EXPECT_EQ(requestsTo("receiptUrl"), 4 * perAttempt) << "no fifth attempt";
  // Polling follows an answer from the server, even a refusal; a verification that got none never
  // reaches it.
  EXPECT_EQ(requestsTo("orderStatusUrl"), 0u);
}

TEST_F(PaymentFlowTest, VerificationAnswersWithoutStatusAreRetriedThenKeptForLater) {
  // An answer that arrives without a status is not repeated by the client, so each of the four
  // attempts takes exactly one. Four queued answers therefore match the four expected requests.
  for (int i = 0; i < 4; ++i) answer("receiptUrl", Json{{"data", Json::object()}});
  std::vector<int> results;
  verify(paidRecord("O-7"), results);
  advance(60);
  EXPECT_EQ(requestsTo("receiptUrl"), 4u);
  EXPECT_EQ(results, std::vector<int>{kKeepForLater});
  ASSERT_EQ(receiver->calls.size(), 1u);
  EXPECT_EQ(receiver->calls[0].rfind("failed ", 0), 0u);
  EXPECT_EQ(requestsTo("orderStatusUrl"), 0u);
}

// A refused receipt does not settle the matter, because the server may have checked it before; the
// order's status decides. Paid gives kVerified; a failed order or a refused query gives kRejected.
// A status answer with no status in it is asked for again.
TEST_F(PaymentFlowTest, ARefusedVerificationGoesToPollingAndTheStatusDecides) {
  struct Case {
    const char* name;
    std::vector<Json> statuses;
    std::vector<int> results;
    std::string report;
  } cases[] = {
      {"paid", {orderStatus(1)}, {kVerified}, "succeeded O-7"},
      {"failed", {orderStatus(-1)}, {kRejected}, "failed " + texts().payFailedText()},
      {"query refused", {refusal("gone")}, {kRejected},
       "failed gone (" + std::to_string(strings().serverErrorCode()) + ")"},
      {"answer without status, then paid", {ok(), orderStatus(1)}, {kVerified}, "succeeded O-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    receiver->calls.clear();
    answer("receiptUrl", refusal("already checked"));
    for (const Json& s : c.statuses) answer("orderStatusUrl", s);
    const std::size_t before = requestsTo("receiptUrl");
    std::vector<int> results;
    verify(paidRecord("O-7"), results);
    // Leaves time for the pause before a second status query, which the last case needs.
    advance(30);
    EXPECT_EQ(requestsTo("receiptUrl"), before + 1) << "a refusal is not retried";
    EXPECT_EQ(results, c.results);
    // The whole log is compared, so a second report or a leftover "outside?" question would fail
    // the case.
    EXPECT_EQ(receiver->calls, std::vector<std::string>{c.report});
  }
}

TEST_F(PaymentFlowTest, AnOrderPendingForEverIsLeftForLaterWithinTheBound) {
  // Only the receipt has a queued answer; the status queries get the default one, which leaves the
  // order pending however often it is asked for.
  answer("receiptUrl", ok());
  session->setDefaultAnswer(answerWith(orderStatus(0)));
  std::vector<int> results;
  const double start = env->clock().now();
  verify(paidRecord("O-7"), results);
  settle();
  EXPECT_EQ(requestsTo("orderStatusUrl"), 1u) << "polled at once after the verification";
  // Never queried twice without a pause.
  advance(1.9);
  EXPECT_EQ(requestsTo("orderStatusUrl"), 1u);
  while (results.empty() && env->clock().now() - start < 400) advance(1);
  EXPECT_EQ(results, std::vector<int>{kKeepForLater});
  // The last query may start just before the bound and still be repeated, each repeat taking 2 s;
  // the final 2 s allow for the one-second steps of the loop above.
  EXPECT_LE(env->clock().now() - start, PaymentFlow::kPollBound + 2.0 * PaymentFlow::kQueryRepeatLimit + 2);
  // The player gets a failure report with the "processing" text, although the record itself is
  // kept for a later check.
  EXPECT_EQ(receiver->calls, std::vector<std::string>{"failed " + texts().paymentProcessingText()});
  const std::size_t queries = requestsTo("orderStatusUrl");
  // One query every 2 s within the bound, with 12 spare for the repeats at the end.
  EXPECT_LE(queries, static_cast<std::size_t>(PaymentFlow::kPollBound / 2 + 12));
  advance(300);
  EXPECT_EQ(requestsTo("orderStatusUrl"), queries) << "polling has ended";
}

TEST_F(PaymentFlowTest, FailedStatusQueriesPollAgainAfterAPauseNotAtOnce) {
  answer("receiptUrl", ok());
  // Applies to the status queries only, since the receipt request takes the queued success first.
  session->setDefaultAnswer(FakeAnswer::failure(-1009));
  std::vector<int> results;
  verify(paidRecord("O-7"), results);
  // Spans the client's own repeats of the first query, which are spent before the flow pauses.
  advance(2.0 * ApiClient::kDefaultRetryLimit);
  const std::size_t first = requestsTo("orderStatusUrl");
  EXPECT_EQ(first, ApiClient::kDefaultRetryLimit + 1);
  advance(1.9);
  EXPECT_EQ(requestsTo("orderStatusUrl"), first) << "no hot loop while the network is down";
  // Well past the polling bound, so the flow gives up as it does for an order that stays pending.
  advance(400);
  EXPECT_EQ(results, std::vector<int>{kKeepForLater});
  EXPECT_EQ(receiver->calls, std::vector<std::string>{"failed " + texts().paymentProcessingText()});
}

TEST_F(PaymentFlowTest, ALeftoverRecordIsVerifiedWithItsOwnOrderAndReportedAsItself) {
  // Two channels hold the live payment at the channel screen, so it is still under way while the
  // old record is verified.
  answer("orderUrl", order("O-LIVE", {Json{{"type", "web"}}, Json{{"type", "appstore"}}}));
  flow->startPayment(payInfo(), false);
  settle();
  ASSERT_EQ(flow->currentPay()->orderId, "O-LIVE");

  answer("receiptUrl", ok());
  answer("orderStatusUrl", orderStatus(1));
  std::vector<int> results;
  verify(paidRecord("O-OLD"), results);
  // No clock time is needed: the first status query goes out as soon as the receipt is accepted.
  settle();
  EXPECT_EQ(bodiesTo("receiptUrl").back()[wire("receiptCheckRequestKeyMap", "orderId")], "O-OLD");
  EXPECT_EQ(results, std::vector<int>{kVerified});
  ASSERT_EQ(receiver->succeeded.size(), 1u);
  // The reported info is built from the record, so the amount is there but the game's order
  // number, known only to a live payment, is not.
  EXPECT_EQ(receiver->succeeded[0].orderId, "O-OLD");
  EXPECT_EQ(receiver->succeeded[0].amount, "0.99");
  EXPECT_FALSE(receiver->succeeded[0].gameOrderId) << "not the live payment's";
  EXPECT_TRUE(flow->paymentUnderWay()) << "the live payment goes on";
  EXPECT_EQ(flow->currentPay()->orderId, "O-LIVE");

  // A record without an order number belongs to the live payment.
  answer("receiptUrl", ok());
  answer("orderStatusUrl", orderStatus(1));
  // With no order number the record takes over O-LIVE and the live payment's info, so its success
  // ends that payment. With no live payment the same record is rejected, as a later test shows.
  verify(paidRecord(std::nullopt, "T-2"), results);
  settle();
  EXPECT_EQ(bodiesTo("receiptUrl").back()[wire("receiptCheckRequestKeyMap", "orderId")], "O-LIVE");
  EXPECT_EQ(receiver->succeeded.back().gameOrderId, "g1");
  EXPECT_FALSE(flow->paymentUnderWay());
}

// A transaction is finished only after its verification answered, and the result is
// reported before: a leftover whose transaction the queue no longer holds was reported by
// the run that finished it (killed before it removed the record). It is verified and
// removed without a second report; one whose transaction is still queued, or whose
// identifier was made up, is reported as always.
TEST_F(PaymentFlowTest, ALeftoverWhoseTransactionAnEarlierRunFinishedIsVerifiedWithoutAReport) {
  StorePurchaseManager& manager = env->shared<StorePurchaseManager>();
  sk::PaymentQueue& queue = env->shared<sk::PaymentQueue>();
  // Checks one settled leftover: the last receipt request names its order, the store and the queue
  // are empty, and the log holds exactly `reports`. It clears the log for the next section.
  auto settledWithout = [&](const std::string& orderId, std::vector<std::string> reports) {
    EXPECT_EQ(bodiesTo("receiptUrl").back()[wire("receiptCheckRequestKeyMap", "orderId")], orderId)
        << "verified with the server all the same";
    EXPECT_TRUE(manager.pendingStore()->records().empty()) << "the record is settled";
    EXPECT_TRUE(queue.transactions().empty());
    EXPECT_EQ(receiver->calls, reports);
    receiver->calls.clear();
  };

  {
    SCOPED_TRACE("still in the queue");
    // Charged before the manager observes, as in an earlier run, and left unfinished.
    queue.addPayment(sk::testing::payment(sk::testing::kGems, makeApplicationUsername(keys(), "0.99", "O-Q", "u1", "USD")));
    // Lets the simulated purchase complete. As the manager does not observe the queue yet, the
    // transaction is not finished and stays there.
    advance(5);
    ASSERT_EQ(queue.transactions().size(), 1u);
    answer("receiptUrl", ok());
    answer("orderStatusUrl", orderStatus(1));
    // Attaching hands the waiting transaction to the manager, which verifies it. It was still
    // queued, so this run has to report it.
    flow->attachToStore();
    advance(5);
    settledWithout("O-Q", {"succeeded O-Q"});
  }
  {
    SCOPED_TRACE("finished by an earlier run");
    // Read back from the pending store, as at a relaunch (no transaction id kept).
    answer("receiptUrl", ok());
    answer("orderStatusUrl", orderStatus(1));
    // The record is stored but no transaction stands behind it in the queue, which marks it as
    // already reported.
    ASSERT_TRUE(manager.pendingStore()->save({paidRecord("O-1")}));
    manager.checkPending();
    advance(5);
    settledWithout("O-1", {});
    EXPECT_FALSE(LoadingIndicator::global()) << "the verifying indicator goes away";
  }
  {
    SCOPED_TRACE("no user name text: nothing tells whose transaction it was");
    // No payment is under way to lend its order number, so this record is rejected without a
    // request and then removed.
    ASSERT_TRUE(manager.pendingStore()->save({paidRecord(std::nullopt)}));
    manager.checkPending();
    advance(5);
    EXPECT_TRUE(manager.pendingStore()->records().empty());
    EXPECT_EQ(receiver->calls, std::vector<std::string>{"failed null"}) << "reported as always";
    receiver->calls.clear();
  }

  // A quiet verification that fails is not reported either, and keeps the record.
  for (int i = 0; i < 40; ++i) answer("receiptUrl", FakeAnswer::failure(-1001));
  ASSERT_TRUE(manager.pendingStore()->save({paidRecord("O-9")}));
  manager.checkPending();
  advance(120);
  EXPECT_TRUE(receiver->calls.empty());
  ASSERT_EQ(manager.pendingStore()->records().size(), 1u);
  // The saved status has moved from paid to verifying and stays there, so the purchase is not lost
  // when the attempts run out.
  EXPECT_EQ(manager.pendingStore()->records()[0]->status, kRecordVerifying);
  EXPECT_FALSE(LoadingIndicator::global());
}

// Nobody logged in says nothing against the purchase, so its record is kept. A missing order
// number or a blank receipt cannot be mended by waiting, so those are rejected.
TEST_F(PaymentFlowTest, VerificationThatCannotBeSentAnswersAtOnce) {
  struct Case {
    const char* name;
    StoreRecordPtr record;
    unsigned loginStatus;
    int result;
  } cases[] = {
      {"nobody logged in", paidRecord("O-7"), 0, kKeepForLater},
      {"no order number", paidRecord(std::nullopt), 3, kRejected},
      {"no receipt", [&] { auto r = paidRecord("O-7"); r->receipt = " "; return r; }(), 3, kRejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    receiver->calls.clear();
    // Set for each case because the first one logs the player out and the others need status 3 to
    // reach their own check.
    state().setLoginStatus(c.loginStatus);
    std::vector<int> results;
    verify(c.record, results);
    settle();
    EXPECT_EQ(results, std::vector<int>{c.result});
    // A failure is reported, but without a message, so there is no text to show to the player.
    EXPECT_EQ(receiver->calls, std::vector<std::string>{"failed null"});
    EXPECT_EQ(requestsTo("receiptUrl"), 0u);
  }
}

// ---- web payment --------------------------------------------------------------------

TEST_F(PaymentFlowTest, AWebPaymentOpensItsPageAndAsksForConfirmation) {
  // The single channel has no showCashier, so the flow goes on to the page without presenting the
  // channel screen.
  answer("orderUrl", order("O-1", {Json{{"type", "web_card"}, {"payUrl", "http://pay.example/O-1"}}}));
  flow->startPayment(payInfo(), false);
  settle();
  EXPECT_EQ(receiver->calls, (std::vector<std::string>{"outside? web_card", "open http://pay.example/O-1"}));
  EXPECT_TRUE(flow->paymentUnderWay()) << "waits for the player's answer";
}

// "Not paid" cancels without asking the server; "paid" queries the order. Unlike a store purchase,
// an order with status -1 is reported here as cancelled, not as failed.
TEST_F(PaymentFlowTest, TheWebConfirmationQueriesTheOrderOnlyWhenThePlayerSaysPaid) {
  struct Case {
    const char* name;
    int button;
    std::optional<Json> status;
    std::string report;
  } cases[] = {
      {"not paid", 0, std::nullopt, "cancelled web"},
      {"paid and settled", 1, orderStatus(1), "succeeded O-1 web"},
      {"paid but failed", 1, orderStatus(-1), "cancelled web"},
      {"query refused", 1, refusal("gone"), "failed gone (" + std::to_string(strings().serverErrorCode()) + ") web"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    receiver->calls.clear();
    const std::size_t queries = requestsTo("alternateOrderStatusUrl");
    answer("alternateOrderUrl", order("O-1", {Json{{"type", "web"}, {"payUrl", "http://pay.example/O-1"}}}));
    // Queued only where a query is expected, so no answer is left over for a later case.
    if (c.status) answer("alternateOrderStatusUrl", *c.status);
    flow->startPayment(payInfo(), true);
    settle();
    auto alert = flow->confirmationAlert();
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->buttons().size(), 2u);
    // The order of the buttons matters: the cases press them by index, 0 for not paid and 1 for
    // paid.
    EXPECT_EQ(alert->buttons()[0]->currentTitle(), texts().webPayCancelledButton());
    // Scripts answer the alert by these.
    EXPECT_EQ(alert->buttons()[0]->accessibilityIdentifier(), PaymentFlow::kWebPayNotPaidButtonId);
    EXPECT_EQ(alert->buttons()[1]->accessibilityIdentifier(), PaymentFlow::kWebPayPaidButtonId);
    alert->buttonPressed(c.button);
    advance(1);
    EXPECT_EQ(receiver->calls.back(), c.report);
    EXPECT_EQ(requestsTo("alternateOrderStatusUrl"), queries + (c.status ? 1 : 0));
    // The flow is reused for the next case, so each answer to the alert has to end the payment.
    EXPECT_FALSE(flow->paymentUnderWay());
  }
}

// ---- store status and reset ---------------------------------------------------------

TEST_F(PaymentFlowTest, StoreStatusesShowTheirIndicatorTexts) {
  EXPECT_FALSE(LoadingIndicator::global());
  struct Case {
    int status;
    std::string text;
  } cases[] = {{1, texts().requestingProductText()}, {2, texts().purchasingText()}, {4, texts().verifyingText()}};
  for (const Case& c : cases) {
    flow->storeStatusChanged(c.status);
    settle();
    ASSERT_TRUE(LoadingIndicator::global());
    EXPECT_EQ(LoadingIndicator::global()->label()->text(), c.text);
  }
  // 0 and 3 neither hide the indicator nor change it, so the text set by status 4 must still be
  // there.
  flow->storeStatusChanged(0);
  flow->storeStatusChanged(3);
  settle();
  EXPECT_EQ(LoadingIndicator::global()->label()->text(), texts().verifyingText());
}

TEST_F(PaymentFlowTest, ResetPurchasesKeepsPaidPurchasesAndClearsTheRest) {
  flow->attachToStore();
  settle();
  StorePurchaseManager& manager = env->shared<StorePurchaseManager>();
  // A purchase paid in the store whose verification does not come back.
  answer("orderUrl", order("O-1", {Json{{"type", "appstore"}}}));
  // No receipt answer is queued, so the purchase is paid but its verification stays open, leaving
  // one unfinished transaction and one stored record.
  flow->startPayment(payInfo(), false);
  settle();
  ASSERT_EQ(env->shared<sk::PaymentQueue>().transactions().size(), 1u);
  ASSERT_EQ(manager.pendingStore()->records().size(), 1u);
  // A stored record nobody paid for.
  auto unpaid = StoreTransactionRecord::create(keys(), "crown", makeApplicationUsername(keys(), "149", "O-2", "u1", "RUB"), 0);
  // The existing record is read and saved back together with the unpaid one, so the reset meets
  // both kinds at once.
  auto records = manager.pendingStore()->records();
  records.push_back(unpaid);
  ASSERT_TRUE(manager.pendingStore()->save(records));

  flow->resetPurchases();
  settle();
  EXPECT_EQ(LoadingIndicator::global()->label()->text(), texts().clearingPurchasesText());
  // The paid purchase must survive: dropping its transaction or its record would lose something
  // the player has been charged for.
  EXPECT_EQ(env->shared<sk::PaymentQueue>().transactions().size(), 1u) << "the paid transaction stays";
  ASSERT_EQ(manager.pendingStore()->records().size(), 1u);
  EXPECT_EQ(manager.pendingStore()->records()[0]->orderId(), "O-1");
  loop().advance(PaymentFlow::kResetClearedDelay);
  settle();
  EXPECT_EQ(LoadingIndicator::global()->label()->text(), texts().purchasesClearedText());
  // Both delays count from the reset, so only their difference is left. With delays of 2 s and 3
  // s, for example, this would move the clock 1 s more.
  loop().advance(PaymentFlow::kResetHideDelay - PaymentFlow::kResetClearedDelay);
  settle();
  EXPECT_FALSE(LoadingIndicator::global());
}

}  // namespace
}  // namespace sdk
