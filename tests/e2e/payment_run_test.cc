// Payments end to end: the app bundle as a process buys through the SDK's payment flow
// against the publisher emulator on loopback (server/scenarios/pay.json: a store and a
// web channel). The emulator's ledger must hold exactly the credits the player paid for,
// and nothing of a purchase may stay behind in the store's queue or the pending store.

#include <gtest/gtest.h>

#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/services/service_call_log.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/publisher_emulator.h"
#include "tests/e2e/app_process.h"
#include "tests/support/emulator_bundle.h"
#include "tests/support/test_environment.h"

namespace e2e {
namespace {

using platform::Json;

const std::filesystem::path kSourceRoot = GS_SOURCE_DIR;
// The game's product in the shipped catalogue, and its price there.
constexpr const char* kProduct = "com.gameshell.demo.gems_60";
constexpr const char* kPrice = "0.99";
// What MainAgent logs for didFinishPayment.
constexpr const char* kPaymentResultLog = "支付回调";

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::string tail(const std::string& text) { return text.size() <= 1500 ? text : text.substr(text.size() - 1500); }

class PaymentRun : public ::testing::Test {
 protected:
  // Starts the emulator with the payment scenario, changed by `adjust`; its files, the app
  // bundle and the container go into a folder `name` of their own.
  void startEmulator(const std::function<void(Json&)>& adjust = {}, const std::string& name = "run") {
    const std::filesystem::path root = dir_.path / name;
    std::filesystem::create_directories(root);
    container = root / "container";
    emulator.reset();
    std::optional<Json> strings = testing_support::stringTableForHost("http://unused");
    ASSERT_TRUE(strings) << "the build has no resource bundle";
    std::optional<server::ProtocolTexts> texts = server::ProtocolTexts::fromDictionary(*strings);
    ASSERT_TRUE(texts);
    std::optional<Json> scenario = platform::parseJson(readText(kSourceRoot / "server/scenarios/pay.json"));
    ASSERT_TRUE(scenario) << "pay.json is not JSON";
    if (adjust) adjust(*scenario);
    server::EmulatorOptions options;
    options.databasePath = root / "emulator.sqlite";
    options.scenario = *scenario;
    std::string error;
    emulator = server::PublisherEmulator::start(std::move(options), std::move(*texts), &error);
    ASSERT_TRUE(emulator) << error;
    appDir = copyAppBundle(root / "GameShell.app");
    ASSERT_TRUE(testing_support::writeBundleForHost(appDir, emulator->baseUrl()));
  }

  AppResult run(const std::string& steps) {
    AppRunOptions options;
    options.script = "timeout 30\ninitialize\nwait-for initialized\nlogin\nwait-for login\n" + steps;
    options.appDir = appDir;
    options.containerDir = container;
    options.env["GS_SERVICE_CALL_LOG"] = "service_calls.jsonl";
    options.timeoutSeconds = 90;
    return runApp(options);
  }

  Json orders() {
    httplib::Client http("127.0.0.1", emulator->port());
    auto answer = http.Get("/admin/orders");
    if (!answer || answer->status != 200) return Json();
    return platform::parseJson(answer->body).value_or(Json());
  }

  void queueFault(const std::string& path, const Json& fault, int count) {
    std::string error;
    ASSERT_TRUE(emulator->addFault(path, fault, count, &error)) << error;
  }

  // The pending store's keychain items in the app's container: each stored list, as text.
  std::vector<std::string> pendingStoreItems() {
    std::vector<std::string> items;
    const std::filesystem::path file = container / "Library" / "Keychain" / "keychain.sqlite";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return {"<keychain unreadable>"};
    }
    sqlite3_stmt* statement = nullptr;
    const std::string service = std::string(kBundleIdentifier) + "service";
    if (sqlite3_prepare_v2(db, "SELECT value FROM items WHERE service = ?1", -1, &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, service.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        items.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    } else {
      items.push_back("<keychain unreadable>");
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return items;
  }

  // True when the pending store keeps no record: no item, or an empty list.
  ::testing::AssertionResult pendingStoreEmpty() {
    for (const std::string& item : pendingStoreItems()) {
      std::optional<Json> list = platform::parseJson(item);
      if (!list || !list->is_array() || !list->empty()) return ::testing::AssertionFailure() << "kept: " << item;
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<Json> serviceCalls(const std::string& service, const std::string& call) {
    std::vector<Json> found;
    for (const Json& line : platform::readServiceCallFile(container / "service_calls.jsonl"))
      if (line.value("service", "") == service && line.value("call", "") == call) found.push_back(line);
    return found;
  }

  static std::string uiText(const std::string& key) { return builtUiText(key); }

  static constexpr const char* kBundleIdentifier = "com.gameshell.demo";

  testing_support::ScopedTempDir dir_{"gs-e2e-pay-"};
  std::unique_ptr<server::PublisherEmulator> emulator;
  std::filesystem::path appDir;
  std::filesystem::path container;
};

// The whole store road: pay JSON, order, channel screen, store sheet, Buy, receipt,
// verification, polling, the toast; the ledger credits the order once, from the store.
TEST_F(PaymentRun, TheStoreChannelCreditsTheOrderOnceAndLeavesNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(startEmulator());
  AppResult result = run(std::string("store-knobs {\"player\": \"ask\"}\nbuy ") + kProduct +
                         "\nchoose-channel App Store\nstore-sheet buy\nwait-for-text " + uiText("paySucceededText") +
                         "\nwait-store-empty\nwait-gone " + uiText("verifyingText") + "\nquit 0\n");
  ASSERT_EQ(result.status, 0) << tail(result.err) << platform::toJsonText(Json(result.lines));
  const Json* pay = result.find("pay");
  ASSERT_NE(pay, nullptr);

  Json ledger = orders();
  ASSERT_EQ(ledger["orders"].size(), 1u) << ledger.dump(2);
  const Json& order = ledger["orders"][0];
  EXPECT_EQ(order["productId"], kProduct);
  EXPECT_EQ(order["price"], kPrice);
  EXPECT_EQ(order["paid"], true);
  ASSERT_EQ(order["credits"].size(), 1u) << order.dump(2);
  EXPECT_EQ(order["credits"][0]["source"], "store");
  EXPECT_TRUE(order["credits"][0]["storeTransactionId"].is_string());
  ASSERT_EQ(ledger["credits"].size(), 1u) << "exactly one credit in the whole ledger";
  for (const Json& receipt : order["receipts"]) EXPECT_TRUE(receipt["accepted"].get<bool>()) << receipt.dump();

  // The bridge heard the result once, after the pay call; the store and the pending store
  // keep nothing.
  EXPECT_EQ(occurrences(result.err, kPaymentResultLog), 1u) << tail(result.err);
  EXPECT_LT(result.err.find("pay:"), result.err.find(kPaymentResultLog));
  EXPECT_TRUE(pendingStoreEmpty());
  EXPECT_EQ(result.err.find(uiText("tipAlertTitle")), std::string::npos);
}

// The web channel: the page the SDK opened is paid, the player answers Paid, the order's
// status settles it. Answering Not paid without paying cancels, and nothing is credited.
TEST_F(PaymentRun, TheWebChannelIsSettledByItsPageAndBothConfirmationAnswers) {
  ASSERT_NO_FATAL_FAILURE(startEmulator());
  AppResult result = run(std::string("buy ") + kProduct + "\nchoose-channel Web Pay\nweb-pay\nweb-confirm paid\n" +
                         "wait-for-text " + uiText("paySucceededText") + "\nwait-gone " + uiText("paySucceededText") +
                         "\nbuy " + kProduct + "\nchoose-channel Web Pay\nweb-confirm not-paid\nwait-for-text " +
                         uiText("payCancelledText") + "\nquit 0\n");
  ASSERT_EQ(result.status, 0) << tail(result.err) << platform::toJsonText(Json(result.lines));
  const Json* webPay = result.find("webPay");
  ASSERT_NE(webPay, nullptr);
  EXPECT_LT((*webPay)["status"].get<long>(), 400) << webPay->dump();

  Json ledger = orders();
  ASSERT_EQ(ledger["orders"].size(), 2u) << ledger.dump(2);
  const Json& paid = ledger["orders"][0];
  const Json& cancelled = ledger["orders"][1];
  EXPECT_NE((*webPay)["url"].get<std::string>().find(paid["orderId"].get<std::string>()), std::string::npos)
      << "the page of the live order was opened";
  EXPECT_EQ(paid["paid"], true);
  ASSERT_EQ(paid["credits"].size(), 1u);
  EXPECT_EQ(paid["credits"][0]["source"], "web");
  EXPECT_EQ(cancelled["paid"], false);
  EXPECT_TRUE(cancelled["credits"].empty());
  EXPECT_EQ(ledger["credits"].size(), 1u);
  EXPECT_EQ(occurrences(result.err, kPaymentResultLog), 2u) << tail(result.err);
  EXPECT_TRUE(pendingStoreEmpty());
}

// The partner channel: the order goes to the partner platform, which never reports back;
// the order stays unpaid, the indicator goes, and the game may pay again at once.
TEST_F(PaymentRun, ThePartnerChannelHandsTheOrderOverAndLeavesItUnpaid) {
  ASSERT_NO_FATAL_FAILURE(startEmulator([](Json& scenario) {
    scenario["services"]["outsidePlatformAppId"] = "partner-app-1";
    scenario["orders"]["channels"] = Json::array({Json{{"name", "Partner"}, {"type", "partner"}}});
  }));
  AppResult result = run(std::string("buy ") + kProduct + "\nwait 1\nbuy " + kProduct + "\nwait 1\ntexts\nquit 0\n");
  ASSERT_EQ(result.status, 0) << tail(result.err) << platform::toJsonText(Json(result.lines));

  Json ledger = orders();
  ASSERT_EQ(ledger["orders"].size(), 2u) << "the second payment was not refused as under way: " << ledger.dump(2);
  for (const Json& order : ledger["orders"]) {
    EXPECT_EQ(order["paid"], false);
    EXPECT_TRUE(order["credits"].empty());
  }
  std::vector<Json> handOvers = serviceCalls("Partner", "pay");
  ASSERT_EQ(handOvers.size(), 2u);
  const Json& args = handOvers[0]["args"];
  EXPECT_EQ(args.value("productId", ""), kProduct) << args.dump();
  EXPECT_NE(args.dump().find(ledger["orders"][0]["orderId"].get<std::string>()), std::string::npos) << args.dump();
  EXPECT_EQ(occurrences(result.err, kPaymentResultLog), 0u) << "the partner never reports back";
  const Json* texts = result.find("texts");
  ASSERT_NE(texts, nullptr);
  for (const Json& text : (*texts)["texts"])
    EXPECT_EQ(text.get<std::string>().find(uiText("paymentUnderWayText")), std::string::npos);
}

// The server credits the receipt but its answer is lost, and the status queries come
// slowly: the verification is sent again, the server answers it as already credited, and
// the player gets the purchase once.
TEST_F(PaymentRun, ALostVerificationAnswerAndSlowStatusQueriesStillCreditOnce) {
  ASSERT_NO_FATAL_FAILURE(startEmulator());
  ASSERT_NO_FATAL_FAILURE(queueFault("receiptUrl", Json{{"kind", "run_then_drop"}}, 1));
  ASSERT_NO_FATAL_FAILURE(queueFault("orderStatusUrl", Json{{"kind", "delay"}, {"delayMs", 800}}, 2));
  AppResult result = run(std::string("store-knobs {\"player\": \"buy\"}\nbuy ") + kProduct +
                         "\nchoose-channel App Store\nwait-for-text " + uiText("paySucceededText") +
                         "\nwait-store-empty\nquit 0\n");
  ASSERT_EQ(result.status, 0) << tail(result.err) << platform::toJsonText(Json(result.lines));
  Json ledger = orders();
  ASSERT_EQ(ledger["orders"].size(), 1u) << ledger.dump(2);
  EXPECT_EQ(ledger["orders"][0]["paid"], true);
  EXPECT_EQ(ledger["credits"].size(), 1u) << ledger.dump(2);
  EXPECT_GE(ledger["orders"][0]["receipts"].size(), 2u) << "the verification was sent again";
  EXPECT_EQ(occurrences(result.err, kPaymentResultLog), 1u);
  EXPECT_TRUE(pendingStoreEmpty());
}

// Bad order answers from the server end in their stated alert, the indicator gone, and
// nothing credited.
TEST_F(PaymentRun, OrderAnswersWithoutAPayableChannelEndInTheirAlert) {
  struct Case {
    Json channels;
    const char* text;
  };
  const Case cases[] = {
      {Json::array(), "payNoChannelText"},
      {Json::array({Json{{"name", "Coins"}, {"type", "crypto"}}}), "payChannelUnsupportedText"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_NO_FATAL_FAILURE(
        startEmulator([&](Json& scenario) { scenario["orders"]["channels"] = c.channels; }, c.text));
    AppResult result = run(std::string("buy ") + kProduct + "\nwait-for-text " + uiText(c.text) + "\ntap " +
                           uiText("okButtonTitle") + "\nwait-gone " + uiText(c.text) + "\nquit 0\n");
    ASSERT_EQ(result.status, 0) << tail(result.err) << platform::toJsonText(Json(result.lines));
    EXPECT_EQ(occurrences(result.err, kPaymentResultLog), 1u);
    EXPECT_TRUE(orders()["credits"].empty());
  }
}

}  // namespace
}  // namespace e2e
