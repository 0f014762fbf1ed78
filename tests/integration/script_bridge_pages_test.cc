// The script bridge end to end: the SDK's core against the publisher emulator with a
// logged-in player, the user-centre panel on a real page of the emulator in WebKitGTK
// (under the test binary's Xvfb), and the actions driven from the page itself: SDK-scheme
// navigations and script messages. The answers the bridge evaluates run in the page,
// and the page's own functions receive them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/url.h"
#include "platform/uikit/photo_library.h"
#include "platform/webkit/web_view.h"
#include "sdk/log/logger.h"
#include "sdk/net/account_store.h"
#include "sdk/ui/script_bridge.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/user_centre_panel_controller.h"
#include "tests/integration/core_integration_fixture.h"
#include "tests/support/xvfb_display.h"

namespace integration {
namespace {

using platform::Json;
using sdk::ScreenKind;

// The core's bridge entry goes to the fixture's recording bridge; each call it records
// is handed on at once to a real bridge with the page's web view, as the environment's
// own bridge would get it.
class ScriptBridgePagesIT : public CoreIntegration {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    display_ = testing_support::XvfbDisplay::forProcess(&error);
    if (!display_) displayError_ = error;
  }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X display for the web engine: " << displayError_;
    bridge().recorder.setObserver([this](const sdk::RecordedCall& call) {
      const Json& a = call.arguments;
      const std::string source = a[2].get<std::string>();
      sdk::ActionOrigin origin = source == "page"             ? sdk::ActionOrigin::ofPage(a[3].get<std::string>())
                                 : source == "channelMessage" ? sdk::ActionOrigin::channelMessage()
                                 : source == "serverValue"    ? sdk::ActionOrigin::serverValue()
                                                              : sdk::ActionOrigin::systemLink();
      real.handleAction(a[4].get<bool>() ? page : nullptr, a[0].get<std::string>(), a[1], origin);
    });
    startEmulator(scenarioWith({{"switches", {{"autoGuestLogin", true}}}}));
    startSdk();
    ASSERT_TRUE(waitForStartUp());
    // The start-up sets the logger's own destinations up: the test's capture goes back in.
    sdk::Logger::addDestination(log);
    sdk::SdkFacade::login();
    ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3; }));
    advance(3);
    ASSERT_TRUE(screens().empty());
  }

  // The real bridge and the page go before the environment: nothing may reach them later.
  void TearDown() override { bridge().recorder.setObserver(nullptr); }

  const sdk::UiStrings& s() { return strings().view<sdk::UiStrings>(); }

  // Opens the user-centre panel on `path` of the emulator and waits for its page.
  void openPanel(const std::string& path) {
    core().openWebPanel(emulator->baseUrl() + path);
    settle();
    std::shared_ptr<sdk::UserCentrePanelController> panel;
    for (const auto& window : manager().presentationStack()) {
      auto nav = std::dynamic_pointer_cast<sdk::SdkNavigationController>(window->rootViewController());
      if (auto screen = nav ? std::dynamic_pointer_cast<sdk::UserCentrePanelController>(nav->topScreen()) : nullptr)
        panel = screen;
    }
    ASSERT_TRUE(panel) << "no user-centre panel";
    page = panel->webView();
    ASSERT_TRUE(page);
    ASSERT_TRUE(loop().runUntil([&] { return panel->finishedNavigations() >= 1; }, 20.0)) << "the page did not load";
    settle();
  }

  // Runs `script` in the page and waits for its result.
  Json run(const std::string& script) {
    Json result;
    bool done = false;
    std::optional<platform::Error> failure;
    page->evaluateJavaScript(script, [&](const Json& value, const std::optional<platform::Error>& error) {
      result = value;
      failure = error;
      done = true;
    });
    EXPECT_TRUE(loop().runUntil([&] { return done; }, 20.0)) << script;
    EXPECT_FALSE(failure) << script << ": " << (failure ? failure->description : "");
    settle();
    return result;
  }
  // The page navigates to <scheme>://<action>; the navigation is handed over at once.
  void navigate(const std::string& action) {
    const std::size_t before = bridge().recorder.calls().size();
    run("location.href = " + Json(strings().appCode() + "://" + action).dump() + "; true");
    EXPECT_TRUE(loop().runUntil([&] { return bridge().recorder.calls().size() > before; }, 10.0))
        << "the page's navigation to " << action << " never reached the bridge";
    settle();
  }
  // The page posts `body` to the script-message handler `name`.
  void post(const std::string& name, const Json& body) {
    const std::size_t before = bridge().recorder.calls().size();
    run("window.webkit.messageHandlers[" + Json(name).dump() + "].postMessage(" + body.dump() + "); true");
    EXPECT_TRUE(loop().runUntil([&] { return bridge().recorder.calls().size() > before; }, 10.0))
        << "the page's " << name << " message never reached the bridge";
    settle();
  }
  // Waits until `expression` in the page is true.
  bool pageHolds(const std::string& expression) {
    for (int turn = 0; turn < 100; ++turn) {
      if (run("!!(" + expression + ")") == Json(true)) return true;
      loop().runUntil([] { return false; }, 0.05);
    }
    return false;
  }
  std::vector<int> kinds() { return screenKinds(); }
  // The bridge's log lines of refused actions.
  int refusals() { return log->count(" is not allowed from "); }

  static inline testing_support::XvfbDisplay* display_ = nullptr;
  static inline std::string displayError_;
  sdk::ScriptBridge real{env};
  std::shared_ptr<platform::WebView> page;
};

constexpr int kUserCentre = static_cast<int>(ScreenKind::userCentre);

TEST_F(ScriptBridgePagesIT, ThePageOpensTheBindingScreensAndClosesTopAndAll) {
  openPanel("/web/bridge");
  navigate(s().bridgeBindAccountAction());
  EXPECT_EQ(kinds(), (std::vector<int>{kUserCentre, static_cast<int>(ScreenKind::changePassword)}));
  navigate(s().bridgeCloseTopAction());
  advance(1);
  EXPECT_EQ(kinds(), std::vector<int>{kUserCentre});
  navigate(s().bridgeBindPhoneAction());
  EXPECT_EQ(kinds(), (std::vector<int>{kUserCentre, static_cast<int>(ScreenKind::bindPhone)}));
  navigate(s().bridgeCloseAllAction());
  advance(1);
  EXPECT_TRUE(kinds().empty());
  EXPECT_EQ(state().loginStatus(), 3u);
}

// The account info, the token and the screenshot flag reach the user centre's own
// functions; a name made to break out of a literal or the script element arrives as it
// is. Then confirm-logout: cancelled keeps the player, confirmed logs out.
TEST_F(ScriptBridgePagesIT, AnswersReachThePageIntactAndConfirmLogoutAsks) {
  const std::string name = "O'Neil \"the\" \\ </script><script>window.hacked=1</script> \xF0\x9F\x8E\xAE\xE2\x80\xA8 <!--";
  sdk::AccountStore::Record account = sdk::AccountStore::currentAccount();
  ASSERT_TRUE(account && account->token);
  account->userName = name;
  openPanel("/web/usercentre");
  // The page's functions stay; what they receive is kept for the test as well.
  run("var keep = {info: onAccountInfo, token: onToken, shot: onScreenshotSaved};"
      "window.got = {};"
      "onAccountInfo = function (v) { window.got.info = v; keep.info(v); };"
      "onToken = function (v) { window.got.token = v; keep.token(v); };"
      "onScreenshotSaved = function (v) { window.got.shot = v; keep.shot(v); }; true");

  navigate(s().bridgeAccountInfoAction());
  ASSERT_TRUE(pageHolds("window.got.info !== undefined"));
  EXPECT_EQ(run("document.getElementById('account').textContent"), Json(name));
  const Json info = run("window.got.info");
  EXPECT_EQ(info["account"]["userName"], Json(name));
  EXPECT_EQ(info["account"]["userId"], Json(*account->userId));
  EXPECT_FALSE(info["account"].contains("password"));
  EXPECT_EQ(run("typeof window.hacked"), Json("undefined"));

  navigate(s().bridgeTokenAction());
  ASSERT_TRUE(pageHolds("window.got.token !== undefined"));
  EXPECT_EQ(run("window.got.token"), Json(*account->token));
  EXPECT_EQ(run("document.getElementById('token').textContent"), Json("signed in"));

  auto& photos = env.shared<platform::PhotoLibrary>();
  const std::size_t before = photos.savedPhotos().size();
  navigate(s().bridgeScreenshotAction());
  ASSERT_TRUE(pageHolds("window.got.shot !== undefined"));
  EXPECT_EQ(run("window.got.shot"), Json(1));
  ASSERT_EQ(photos.savedPhotos().size(), before + 1);
  EXPECT_GT(photos.savedPhotos().back().pixelWidth, 0);

  navigate(s().bridgeConfirmLogoutAction());
  ASSERT_EQ(alerts().size(), 1u);
  pressAlertButton(1);
  EXPECT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(kinds(), std::vector<int>{kUserCentre});
  navigate(s().bridgeConfirmLogoutAction());
  ASSERT_EQ(alerts().size(), 1u);
  pressAlertButton(0);
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 0 && kinds().empty(); }));
  advance(2);
  EXPECT_EQ(delegate->calls.back(), "didLogout");
}

// A payment the page starts goes to the payment flow as a web page's and the game hears
// nothing; a share and the Facebook actions reach the service; the same pay message from
// the foreign site does nothing; the logout action logs out at once.
TEST_F(ScriptBridgePagesIT, PayShareAndFacebookFromThePageThenLogout) {
  openPanel("/web/bridge");
  const std::size_t callsBefore = delegate->calls.size();
  post(s().webPayMessageName(), Json(R"({"game_order_id":"g-web-1","product_id":"gold","amount":"6.00"})"));
  ASSERT_EQ(payments().recorder.count("startPayment"), 1);
  EXPECT_EQ(payments().recorder.calls().back().arguments[1], true) << "started by a web page";
  EXPECT_EQ(payments().recorder.calls().back().arguments[0].dump().find("g-web-1") != std::string::npos, true)
      << payments().recorder.calls().back().arguments.dump();
  advance(2);
  for (std::size_t i = callsBefore; i < delegate->calls.size(); ++i)
    EXPECT_EQ(delegate->calls[i].rfind("didFinishPayment", 0), std::string::npos) << delegate->calls[i];

  navigate(s().bridgeShareAction() + "?url=https%3A%2F%2Fshare.test%2Fa%3Fb%3D1");
  navigate(s().bridgeFacebookPageAction());
  navigate(s().bridgeFriendFinderAction());
  navigate(s().bridgeBindFacebookAction());
  advance(1);
  ASSERT_EQ(facebook().recorder.count("shareLink"), 1) << facebook().recorder.callNames().size();
  for (const auto& call : facebook().recorder.calls()) {
    if (call.name == "shareLink") {
      EXPECT_EQ(call.arguments[0], "https://share.test/a?b=1");
    }
  }
  EXPECT_EQ(facebook().recorder.count("openPage"), 1);
  EXPECT_EQ(facebook().recorder.count("openFriendFinder"), 1);
  EXPECT_EQ(facebook().recorder.count("signIn"), 1) << "binding asks the service to sign in";

  // The same message from a page of the foreign site is refused.
  ASSERT_FALSE(emulator->foreignBaseUrl().empty());
  run("location.href = " + Json(emulator->foreignBaseUrl() + "/web/bridge").dump() + "; true");
  ASSERT_TRUE(pageHolds("location.port == " + Json(platform::Url::parse(emulator->foreignBaseUrl())->port().value_or(0)).dump() +
                        " && document.readyState == 'complete'"));
  post(s().webPayMessageName(), Json(R"({"game_order_id":"g-web-2","product_id":"gold","amount":"6.00"})"));
  navigate(s().bridgeLogoutAction());
  advance(1);
  EXPECT_EQ(payments().recorder.count("startPayment"), 1);
  EXPECT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(refusals(), 2) << log->all();
  EXPECT_EQ(log->all().find("g-web-2"), std::string::npos) << "a refusal logs no body";

  // Back on the publisher's page, the logout action logs out without asking.
  run("location.href = " + Json(emulator->baseUrl() + "/web/bridge").dump() + "; true");
  ASSERT_TRUE(pageHolds("location.port != " +
                        Json(platform::Url::parse(emulator->foreignBaseUrl())->port().value_or(0)).dump() +
                        " && document.readyState == 'complete'"));
  navigate(s().bridgeLogoutAction());
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 0 && kinds().empty(); }));
  advance(2);
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(delegate->calls.back(), "didLogout");
}

}  // namespace
}  // namespace integration
