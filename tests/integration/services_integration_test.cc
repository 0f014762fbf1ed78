// The outside services end to end against the emulator with every service switched on:
// start-up, the first login (a registration), the payment start and purchase through the
// core's payment receiver, the game's own events, a second login. What each service's
// client was told is read from the call file and compared with the reviewed expectation
// (tests/integration/expected/all_services_calls.jsonl; GS_REWRITE_EXPECTED=1 writes it
// afresh for review).

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/json_masking.h"
#include "platform/services/service_call_log.h"
#include "sdk/base/pay_info.h"
#include "sdk/core/sdk_facade.h"
#include "sdk/net/account_store.h"
#include "sdk/payment/payment_flow_interface.h"
#include "sdk/services/service_adapters.h"
#include "tests/integration/core_integration_fixture.h"

namespace integration {
namespace {

using platform::Json;

Json shippedScenario(const std::string& file) {
  std::ifstream in(std::string(GS_SCENARIO_DIR) + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  return platform::parseJson(text.str()).value_or(Json());
}

// The user id the emulator handed out becomes "<uid>" wherever a text holds it.
Json withoutUserId(const Json& value, const std::string& userId) {
  return testing_support::maskedText(value, userId, "<uid>");
}

class ServicesIntegration : public CoreIntegration {
 protected:
  ServicesIntegration() : CoreIntegration(false) {}
};

TEST_F(ServicesIntegration, EveryServiceHearsTheLifeCycleOnceByItsOwnNames) {
  sdk::registerServiceAdapters(env);
  sdk::registerPartnerPlatformStandIn(env);
  platform::ServiceCallLog& calls = env.shared<platform::ServiceCallLog>();
  ASSERT_TRUE(calls.configure("service_calls.jsonl"));
  Json scenario = shippedScenario("all_services.json");
  ASSERT_TRUE(scenario.is_object());
  startEmulator(scenario);
  startSdk();
  ASSERT_TRUE(waitForStartUp());

  core().startLogin();
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3; }));
  sdk::AccountStore::Record account = sdk::AccountStore::currentAccount();
  ASSERT_TRUE(account && account->userId);
  const std::string userId = *account->userId;

  sdk::PayInfo info;
  info.gameOrderId = "game-order-1";
  info.productId = "gems.60";
  info.amount = "4.99";
  core().startPay(info, false);
  info.orderId = "SDK-ORDER-1";
  info.currency = "USD";
  core().paymentReceiver()->paymentSucceeded(info, false);

  sdk::SdkFacade::logFacebookEvent("level_up", Json{{"level", 7}});
  sdk::SdkFacade::logAppsFlyerEvent("level_up", Json{{"level", 7}});
  sdk::SdkFacade::logFirebaseEvent("level_up", Json{{"level", 7}, {"uid", "game"}});
  sdk::SdkFacade::logAuxEvent("level_up", Json{{"level", 7}});

  core().logout();
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 0; }));
  core().startLogin();
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3; }));
  // The ad that start-up loaded is shown and rewarded.
  std::vector<bool> rewards;
  core().showRewardedAd("shop", [&](bool rewarded) { rewards.push_back(rewarded); });
  ASSERT_TRUE(waitFor([&] { return !rewards.empty(); }));
  EXPECT_EQ(rewards, std::vector<bool>{true});

  std::vector<Json> lines = platform::readServiceCallFile(*calls.file());
  std::string actual;
  for (const Json& line : lines) actual += withoutUserId(line, userId).dump() + "\n";
  const std::string expectedPath = std::string(GS_EXPECTED_DIR) + "/all_services_calls.jsonl";
  if (std::getenv("GS_REWRITE_EXPECTED")) {
    std::ofstream(expectedPath) << actual;
    GTEST_SKIP() << "wrote " << expectedPath;
  }
  std::ifstream in(expectedPath);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str());
  // No secret of the start-up answer reached the file.
  for (const char* secret : {"af-dev-key-demo", "vk-demo-secret", "applovin-demo-key", "aux-demo-token"})
    EXPECT_EQ(actual.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace integration
