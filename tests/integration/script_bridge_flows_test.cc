// The script bridge's account request against the publisher emulator: a page of the
// publisher sends it and the player is logged out with a toast; a refusal or a lost
// answer shows the failure alert and keeps the player; each try is one request.

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/string_format.h"
#include "sdk/net/api_client.h"
#include "sdk/ui/script_bridge.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "tests/integration/core_integration_fixture.h"

namespace integration {
namespace {

using platform::Json;

class ScriptBridgeFlowsIT : public CoreIntegration {
 protected:
  void SetUp() override {
    startEmulator(scenarioWith({{"switches", {{"autoGuestLogin", true}}}}));
    startSdk();
    ASSERT_TRUE(waitForStartUp());
    sdk::SdkFacade::login();
    ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3; }));
    advance(3);
  }
  // A page of the publisher: the emulator serves the SDK's pages.
  sdk::ActionOrigin publisherPage() { return sdk::ActionOrigin::ofPage(emulator->baseUrl() + "/pages/centre"); }
  void sendAccountRequest(const sdk::ActionOrigin& origin) {
    bridge.handleAction(nullptr, strings().view<sdk::UiStrings>().bridgeAccountRequestAction(), nullptr, origin);
  }

  sdk::ScriptBridge bridge{env};
};

TEST_F(ScriptBridgeFlowsIT, AnAcceptedAccountRequestLogsOutWithAToast) {
  sendAccountRequest(publisherPage());
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 0; }));
  EXPECT_NE(ui.findByText(texts().view<sdk::UiLayerTexts>().bridgeAccountRequestSentText()), nullptr);
  advance(3);
  EXPECT_EQ(requests("accountRequestUrl"), 1u);
  EXPECT_EQ(delegate->calls.back(), "didLogout");
}

TEST_F(ScriptBridgeFlowsIT, ARefusedOrLostAccountRequestShowsTheFailureAndKeepsThePlayer) {
  for (const Json& fault : {Json{{"kind", "error_status"}, {"message", "Not now"}}, Json{{"kind", "drop_connection"}}}) {
    const std::size_t before = requests("accountRequestUrl");
    // Every attempt meets the fault (the transport's own retries included).
    ASSERT_TRUE(emulator->addFault("accountRequestUrl", fault, 0));
    sendAccountRequest(publisherPage());
    for (int turn = 0; turn < 20 && alerts().empty(); ++turn) {
      loop().runUntil([&] { return !alerts().empty(); }, 0.5);
      advance(2.5);
    }
    ASSERT_FALSE(alerts().empty()) << fault.dump();
    emulator->clearFaults();
    EXPECT_EQ(titleOf(*alerts().back()), texts().serverErrorTitle());
    if (fault["kind"] == "error_status") {
      EXPECT_EQ(messageOf(*alerts().back()),
                platform::format(strings().failureMessageFormat(), "Not now", strings().serverErrorCode()));
      EXPECT_EQ(requests("accountRequestUrl"), before + 1) << "a refusal is not sent again";
    }
    EXPECT_LE(requests("accountRequestUrl"), before + 1 + sdk::ApiClient::kDefaultRetryLimit);
    pressAlertButton(0);
    EXPECT_EQ(state().loginStatus(), 3u);
    EXPECT_EQ(alerts().size(), 0u) << "one alert per request";
  }
}

TEST_F(ScriptBridgeFlowsIT, AForeignPageOrAnotherAppCannotSendTheAccountRequest) {
  sendAccountRequest(sdk::ActionOrigin::ofPage("https://elsewhere.test/"));
  sendAccountRequest(sdk::ActionOrigin::systemLink());
  advance(3);
  EXPECT_EQ(requests("accountRequestUrl"), 0u);
  EXPECT_EQ(state().loginStatus(), 3u);
}

}  // namespace
}  // namespace integration
