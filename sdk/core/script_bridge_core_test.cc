// The script bridge on top of the real core: links and messages reach the core's
// operations, and an SDK-scheme link keeps the origin of what led to it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/url.h"
#include "sdk/base/server_config.h"
#include "sdk/core/core_test_fixture.h"
#include "sdk/ui/script_bridge.h"
#include "sdk/ui/ui_strings.h"

namespace sdk {
namespace {

using platform::Json;

// Lies under the user-centre address set in the constructor, which is what makes it the
// publisher's; the foreign page is on another host.
constexpr const char* kPublisherPage = "https://centre.publisher.test/uc/index.html";
constexpr const char* kForeignPage = "https://elsewhere.test/page.html";

// The core's bridge entry goes to the recording bridge of the fixture; each call it
// records is handed on to a real bridge, as the environment's own bridge would get it.
class ScriptBridgeCoreTest : public testing::CoreFixture {
 protected:
  ScriptBridgeCoreTest() {
    auto centre = std::make_shared<UserCentreConfig>();
    centre->baseUrl = "https://centre.publisher.test/uc";
    state().serverConfig()->userCentre = centre;
    // Closes the loop: the core calls the recording bridge, and this observer passes the call to
    // the real one, so a link that leads to another link is followed to its end.
    bridge().recorder.setObserver([this](const RecordedCall& call) {
      // Recorded arguments by position: 0 the action, 1 its parameter, 2 the name of the origin, 3
      // the page address, read only when the origin is "page". Any other origin name is treated as
      // a system link.
      const Json& a = call.arguments;
      const std::string source = a[2].get<std::string>();
      ActionOrigin origin = source == "page"             ? ActionOrigin::ofPage(a[3].get<std::string>())
                            : source == "channelMessage" ? ActionOrigin::channelMessage()
                            : source == "serverValue"    ? ActionOrigin::serverValue()
                                                         : ActionOrigin::systemLink();
      real.handleAction(nullptr, a[0].get<std::string>(), a[1], origin);
    });
  }

  const UiStrings& s() { return strings().view<UiStrings>(); }
  std::string link(const std::string& action) { return strings().appCode() + "://" + action; }
  // Counts refusals by the wording of the log line, so changing that message breaks these tests.
  int refusals() { return log->count(" is not allowed from "); }

  ScriptBridge real{env};
};

TEST_F(ScriptBridgeCoreTest, AnotherAppsLinkCannotSwitchTheAccount) {
  logIn();
  // True although the action is refused: the SDK claims links of its own scheme whether or not it
  // carries them out.
  EXPECT_TRUE(core().handleOpenUrl(link(s().bridgeSwitchAccountAction()), std::nullopt, std::nullopt));
  advance(2);
  EXPECT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(payments().recorder.count("resetPurchases"), 0);
  EXPECT_TRUE(delegate->calls.empty());
  EXPECT_EQ(refusals(), 1);
}

TEST_F(ScriptBridgeCoreTest, AForeignPageCannotLaunderLogoutThroughAnOpenLinkAction) {
  logIn();
  // The logout link is encoded to travel as the url value of an outer open-link action. The outer
  // link goes through the core and returns to the bridge as a logout, which must still bear the
  // origin of the page that began it.
  const std::string inner = platform::percentEncode(link(s().bridgeLogoutAction()));
  real.handleAction(nullptr, s().bridgeOpenLinkAction(), Json(link(s().bridgeOpenLinkAction()) + "?url=" + inner),
                    ActionOrigin::ofPage(kForeignPage));
  advance(2);
  EXPECT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(refusals(), 1) << log->all();

  // The same link in a channel message logs the player out.
  real.handleAction(nullptr, s().bridgeOpenLinkAction(), Json(link(s().bridgeOpenLinkAction()) + "?url=" + inner),
                    ActionOrigin::channelMessage());
  advance(2);
  // Status falls from the 3 set by logIn() to 0, which shows that the refusal above came from the
  // origin and not from a malformed link.
  EXPECT_EQ(state().loginStatus(), 0u);
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didLogout"});
}

TEST_F(ScriptBridgeCoreTest, APublisherPagePaysThroughThePaymentFlowAndAForeignOneCannot) {
  logIn();
  const Json order(R"({"gameOrderId":"g-7","productId":"gold","amount":"6.00"})");
  real.handleAction(nullptr, s().bridgePayAction(), order, ActionOrigin::ofPage(kForeignPage));
  // Checked before the publisher's attempt, so the single payment counted below can only come from
  // that one.
  EXPECT_EQ(payments().recorder.count("startPayment"), 0);
  real.handleAction(nullptr, s().bridgePayAction(), order, ActionOrigin::ofPage(kPublisherPage));
  // Must hold before back() is used, as an empty record has no last call.
  ASSERT_EQ(payments().recorder.count("startPayment"), 1);
  const Json& args = payments().recorder.calls().back().arguments;
  EXPECT_EQ(args[1], true) << "started by a web page";
  EXPECT_TRUE(delegate->calls.empty()) << "the game hears nothing of a page's payment here";
}

TEST_F(ScriptBridgeCoreTest, ShareAndFacebookActionsReachTheServices) {
  logIn();
  const ActionOrigin page = ActionOrigin::ofPage(kPublisherPage);
  real.handleAction(nullptr, s().bridgeShareAction(),
                    Json(link(s().bridgeShareAction()) + "?url=https%3A%2F%2Fshare.test%2Fa"), page);
  real.handleAction(nullptr, s().bridgeFacebookPageAction(), nullptr, page);
  real.handleAction(nullptr, s().bridgeFriendFinderAction(), nullptr, page);
  settle();
  EXPECT_EQ(facebook().recorder.count("shareLink"), 1);
  // The share was requested first, so it is the first record; its address arrives decoded.
  EXPECT_EQ(facebook().recorder.calls().front().arguments[0], "https://share.test/a");
  EXPECT_EQ(facebook().recorder.count("openFriendFinder"), 1);
  // The page action has no named check: with one share and one friend finder counted, a total of
  // three shows that at least one more call arrived.
  EXPECT_GE(facebook().recorder.calls().size(), 3u);
}

}  // namespace
}  // namespace sdk
