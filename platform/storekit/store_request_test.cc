/*
 * Drives product requests, receipt refreshes and the catalogue parser. Recorder delegates log what
 * arrives, and a started request answers only when settle() runs the main loop, so the request
 * tests follow one path: knobs or files first, then start, settle, and a look at the recorder. The
 * fixture's bundle supplies the two known products. The parser test needs no environment and feeds
 * strings straight to StoreCatalogue.
 */
#include "platform/storekit/store_request.h"

#include <gtest/gtest.h>

#include "platform/storekit/receipt.h"
#include "platform/storekit/store_catalogue.h"
#include "platform/storekit/storekit_test_fixture.h"

namespace platform::storekit {
namespace {

using testing::StorekitTest;

// Logs the order of the callbacks beside their payloads, so comparing `events` with one list
// proves which callbacks came, in what order, and that none came twice.
struct RequestRecorder : ProductsRequestDelegate {
  void productsRequestDidReceiveResponse(ProductsRequest&, const ProductsResponse& r) override {
    events.push_back("response");
    response = r;
  }
  void requestDidFinish(Request&) override { events.push_back("finish"); }
  void requestDidFailWithError(Request&, const Error& e) override {
    events.push_back("fail");
    error = e;
  }
  std::vector<std::string> events;
  ProductsResponse response;
  std::optional<Error> error;
};

using StoreRequestTest = StorekitTest;

TEST_F(StoreRequestTest, AProductsRequestAnswersFromTheCatalogueOnceOnTheMainQueue) {
  auto delegate = std::make_shared<RequestRecorder>();
  // The bundle's catalogue has "crown" but not "unknown", so this one request fills both the
  // product list and the list of invalid identifiers.
  ProductsRequest request(env(), {"crown", "unknown"});
  request.setDelegate(delegate);
  request.start();
  // The second start must add nothing: the events checked below hold a single response and a
  // single finish.
  request.start();
  // Nothing may arrive from inside start(); the answer waits for the loop that settle() runs.
  EXPECT_TRUE(delegate->events.empty());
  settle();
  ASSERT_EQ(delegate->events, (std::vector<std::string>{"response", "finish"}));
  ASSERT_EQ(delegate->response.products.size(), 1u);
  const Product& p = delegate->response.products[0];
  EXPECT_EQ(p.productIdentifier, "crown");
  EXPECT_EQ(p.localizedTitle, "Royal Crown");
  EXPECT_EQ(p.price, "149");
  EXPECT_EQ(p.currencyCode, "RUB");
  EXPECT_EQ(p.currencySymbol, "₽");
  EXPECT_EQ(p.localeIdentifier, "ru_RU");
  EXPECT_EQ(delegate->response.invalidProductIdentifiers, std::vector<std::string>{"unknown"});
}

TEST_F(StoreRequestTest, KnobsAndABadCatalogueChangeTheProductsAnswer) {
  // `answeredAs` picks the branch of checks. When it is empty the case expects a failure and
  // compares `errorCode`; otherwise one product must come back under that identifier and
  // `errorCode` is not read.
  struct Case {
    const char* name;
    StoreKnobs knobs;
    std::optional<std::string> catalogue;  // replaces the bundle's
    std::vector<std::string> events;
    std::string answeredAs;
    std::int64_t errorCode;
  } cases[] = {
      {"another identifier", {.productsAnswerIdentifier = "other"}, std::nullopt, {"response", "finish"}, "other", 0},
      {"the store fails", {.productsFailCode = 3}, std::nullopt, {"fail"}, "", 3},
      {"a catalogue that is not JSON", {}, "{\"products\": [", {"fail"}, "", 0},
      {"a product without a price", {}, R"({"products": [{"productId": "gems_60", "title": "t", "currency": "USD"}]})",
       {"fail"}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshLaunch();
    // freshLaunch() empties only the container. The bundle outlives it, so a catalogue replaced by
    // an earlier case would still be there without this rewrite.
    testing::writeStoreBundle(bundle_.path);
    // Has to come after writeStoreBundle(), which would put the good catalogue back over it.
    if (c.catalogue) testing::writeText(bundle_.path / "StoreCatalogue.json", *c.catalogue);
    setKnobs(c.knobs);
    auto delegate = std::make_shared<RequestRecorder>();
    // Each case asks for the same valid product, so a different outcome can only come from the
    // knobs or the catalogue. In the first case gems_60 is requested and "other" is answered.
    ProductsRequest request(env(), {testing::kGems});
    request.setDelegate(delegate);
    request.start();
    settle();
    ASSERT_EQ(delegate->events, c.events);
    if (!c.answeredAs.empty()) {
      ASSERT_EQ(delegate->response.products.size(), 1u);
      EXPECT_EQ(delegate->response.products[0].productIdentifier, c.answeredAs);
    } else {
      ASSERT_TRUE(delegate->error);
      EXPECT_EQ(delegate->error->code, c.errorCode);
      EXPECT_FALSE(delegate->error->description.empty());
    }
  }
}

TEST_F(StoreRequestTest, ACancelledRequestOrOneWhoseDelegateIsGoneAnswersNothing) {
  auto delegate = std::make_shared<RequestRecorder>();
  ProductsRequest cancelled(env(), {testing::kGems});
  cancelled.setDelegate(delegate);
  cancelled.start();
  cancelled.cancel();
  // This is the test's only strong reference to the second delegate. If the request kept one of
  // its own, `weak` would not have expired at the end.
  auto gone = std::make_shared<RequestRecorder>();
  ProductsRequest orphan(env(), {testing::kGems});
  orphan.setDelegate(gone);
  orphan.start();
  std::weak_ptr<RequestRecorder> weak = gone;
  gone.reset();
  {
    // Destroyed at the end of the block with its answer still pending. It shares `delegate` with
    // the cancelled request, so one empty event list covers both. The set is spelled out because
    // make_unique cannot deduce its type from a braced list.
    auto destroyed = std::make_unique<ProductsRequest>(env(), std::set<std::string>{testing::kGems});
    destroyed->setDelegate(delegate);
    destroyed->start();
  }
  settle();
  EXPECT_TRUE(delegate->events.empty());
  EXPECT_TRUE(weak.expired());
}

// One recorder serves all three refreshes of the test, so `errors` gathers the codes in order
// while `finished` counts the successes.
struct RefreshRecorder : RequestDelegate {
  void requestDidFinish(Request&) override { ++finished; }
  void requestDidFailWithError(Request&, const Error& e) override { errors.push_back(e.code); }
  int finished = 0;
  std::vector<std::int64_t> errors;
};

TEST_F(StoreRequestTest, AMissingReceiptAppearsOnlyWhenARefreshSucceeds) {
  // With the player's answer preset to buy, the purchase completes on settle() with no button to
  // tap. `receiptMissing` then keeps the receipt unreadable although the transaction is purchased.
  setKnobs({.player = PlayerAction::buy, .receiptMissing = true, .refreshFailCode = 16});
  auto observer = std::make_shared<testing::RecordingObserver>();
  queue().addTransactionObserver(observer);
  queue().addPayment(testing::payment(testing::kGems, "order-1"));
  settle();
  ASSERT_EQ(observer->states().back(), TransactionState::purchased);
  EXPECT_EQ(readAppStoreReceipt(env()), std::nullopt);

  auto delegate = std::make_shared<RefreshRecorder>();
  // Two different codes show that the delegate gets the one set in the knobs. The request is local
  // to the loop body, so settle() has to run before the body ends.
  for (int code : {16, 5}) {
    setKnobs({.player = PlayerAction::buy, .receiptMissing = true, .refreshFailCode = code});
    ReceiptRefreshRequest refresh(env());
    refresh.setDelegate(delegate);
    refresh.start();
    settle();
  }
  EXPECT_EQ(delegate->errors, (std::vector<std::int64_t>{16, 5}));
  EXPECT_EQ(readAppStoreReceipt(env()), std::nullopt);

  // `receiptMissing` stays on and only the failure code is dropped, so it is the successful
  // refresh that brings the receipt, not a changed knob.
  setKnobs({.player = PlayerAction::buy, .receiptMissing = true});
  ReceiptRefreshRequest refresh(env());
  refresh.setDelegate(delegate);
  refresh.start();
  settle();
  EXPECT_EQ(delegate->finished, 1);
  std::optional<std::string> text = readAppStoreReceipt(env());
  ASSERT_TRUE(text);
  // The key is the one writeStoreBundle() puts into StoreSettings.json; the receipt has to decode
  // with it.
  DecodedReceipt receipt = decodeReceipt(*text, testing::kSigningKey);
  ASSERT_TRUE(receipt.receipt) << receiptFaultText(receipt.fault);
  ASSERT_EQ(receipt.receipt->transactions.size(), 1u);
  // Ties the receipt to the purchase: its one entry must carry the identifier the observer saw in
  // the last delivery.
  EXPECT_EQ(receipt.receipt->transactions[0].transactionId, observer->seen.back().id);
}

TEST(StoreCatalogueTest, RefusesWhatIsNotACatalogueWithItsReason) {
  // `reason` is a fragment looked up in the error text, not the whole message. Products are
  // counted from 1 in these messages, so the first entry of a list is "product 1".
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "not JSON"},
      {"[]", "not an object"},
      {R"({"products": {}})", "no products list"},
      {R"({"products": [1]})", "product 1 is not an object"},
      {R"({"products": [{"title": "t", "price": "1", "currency": "USD"}]})", "product 1 has no productId"},
      {R"({"products": [{"productId": "a", "title": "t", "price": 1, "currency": "USD"}]})", "bad price"},
      {R"({"products": [{"productId": "a", "title": "t", "price": "1.", "currency": "USD"}]})", "not a decimal"},
      {R"({"products": [{"productId": "a", "title": "t", "price": "-1", "currency": "USD"}]})", "not a decimal"},
      {R"({"products": [{"productId": "a", "title": "t", "price": "1", "currency": ""}]})", "bad currency"},
      {R"({"products": [{"productId": "a", "title": "t", "price": "1", "currency": "USD"},
                        {"productId": "a", "title": "t", "price": "2", "currency": "USD"}]})", "repeats"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(StoreCatalogue::parse(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
  }
  // The three prices show the forms: the dollar sign goes in front, the rouble sign follows after
  // a space, and a currency without a known symbol is shown by its code.
  EXPECT_EQ(formattedPrice("0.99", "USD"), "$0.99");
  EXPECT_EQ(formattedPrice("149", "RUB"), "149 ₽");
  EXPECT_EQ(formattedPrice("5", "XYZ"), "5 XYZ");
}

}  // namespace
}  // namespace platform::storekit
