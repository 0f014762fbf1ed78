// The web screens on the scripted engine: configuration, loading with the token header,
// navigation policy, dialogs, the popup's and the panel's rules.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/uikit/button.h"
#include "platform/uikit/device_profile.h"
#include "platform/webkit/scripted_web_engine.h"
#include "sdk/base/account_record.h"
#include "sdk/base/server_config.h"
#include "sdk/net/current_account_source.h"
#include "sdk/ui/agreement_pages_controller.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/floating_ball_interface.h"
#include "sdk/ui/loading_indicator.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/script_bridge_interface.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_test_fixture.h"
#include "sdk/ui/user_centre_panel_controller.h"
#include "sdk/ui/web_popup_controller.h"

namespace sdk {
namespace {

using platform::DeviceProfile;
using platform::InterfaceOrientation;
using platform::Json;
using platform::Rect;
using platform::ScriptedPage;
using platform::UrlRequest;
namespace scripted = platform::scripted;

// The two pages differ only in their port, so the token tests also prove that a publisher host is
// matched with its port.
constexpr const char* kPublisherPage = "http://127.0.0.1:8480/web/page";
constexpr const char* kForeignPage = "http://127.0.0.1:8481/web/page";
constexpr const char* kToken = "tok-7f3a";

// Matches the name exactly, unlike the screen's own header checks, and returns the first value. An
// absent header is nullopt, which differs from one that is present but empty.
std::optional<std::string> headerOf(const UrlRequest& request, const std::string& name) {
  for (const auto& [n, v] : request.headers)
    if (n == name) return v;
  return std::nullopt;
}

// Counts direct subviews only, so pass the very view the indicator was shown on.
int indicatorsOn(const platform::View& view) {
  int n = 0;
  for (const auto& sub : view.subviews()) n += dynamic_cast<LoadingIndicator*>(sub.get()) ? 1 : 0;
  return n;
}

// Swaps the account source, the floating ball and the script bridge for recording or fixed doubles
// before any screen opens. The environment owns the doubles; the raw pointers are taken before the
// move and are good only while they stay installed. Each test starts signed in, with a token.
class WebScreensTest : public testing::UiFixture {
 protected:
  WebScreensTest() : web(platform::ScriptedWebEngineFactory::install(env)) {
    auto source = std::make_unique<FixedCurrentAccountSource>();
    accounts = source.get();
    env.install<CurrentAccountSource>(std::move(source));
    auto account = std::make_shared<AccountRecord>();
    account->userId = "u1";
    account->token = kToken;
    accounts->setAccount(account);
    auto recordingBall = std::make_unique<RecordingFloatingBall>();
    ball = recordingBall.get();
    env.install<FloatingBallInterface>(std::move(recordingBall));
    // The screens hand their actions to a bridge that records them (the product's bridge
    // has its own tests).
    auto recordingBridge = std::make_unique<RecordingScriptBridge>();
    recording = recordingBridge.get();
    env.install<ScriptBridgeInterface>(std::move(recordingBridge));
  }

  const UiStrings& strings() { return state().strings().view<UiStrings>(); }
  RecordingScriptBridge& bridge() { return *recording; }
  // The engine made last, so after a second popup opens this no longer means the first one's page.
  platform::ScriptedWebEngine& engine() { return web.last(); }
  std::string sdkUrl(const std::string& rest) { return state().strings().appCode() + "://" + rest; }

  // Opens the kind through the router and lets it appear; the screen, or null.
  template <class Screen>
  std::shared_ptr<Screen> open(ScreenKind kind, std::any params) {
    if (!ScreenRouter::openScreen(kind, std::move(params))) return nullptr;
    settle();
    // Searches the whole stack rather than its top and skips windows with another kind of root,
    // such as an alert. A detached screen is not in this stack and is not found.
    for (const auto& window : manager().presentationStack()) {
      auto nav = std::dynamic_pointer_cast<SdkNavigationController>(window->rootViewController());
      if (auto screen = nav ? std::dynamic_pointer_cast<Screen>(nav->topScreen()) : nullptr) return screen;
    }
    return nullptr;
  }
  // Fixes the params type to Json, one of the exact types optionsFrom recognises.
  std::shared_ptr<WebPopupController> openPopup(Json params) {
    return open<WebPopupController>(ScreenKind::webPopup, std::move(params));
  }

  // Replaces the whole server config, so anything set on an earlier one is lost.
  void setBallSwitch(bool on) {
    auto config = std::make_shared<ServerConfig>();
    config->ballConfig = std::make_shared<BallConfig>();
    config->ballConfig->enabled = on;
    state().setServerConfig(config);
  }

  platform::ScriptedWebEngineFactory& web;
  FixedCurrentAccountSource* accounts = nullptr;
  RecordingFloatingBall* ball = nullptr;
  RecordingScriptBridge* recording = nullptr;
};

TEST_F(WebScreensTest, APageLoadsWithTheConfigurationTheTokenAndTheFinishingScripts) {
  auto popup = openPopup(Json(kPublisherPage));
  ASSERT_TRUE(popup);
  EXPECT_TRUE(popup->backButton()->isHidden());
  EXPECT_TRUE(popup->closeButton()->isHidden());
  auto& e = engine();
  EXPECT_TRUE(e.preferences().javaScriptEnabled);
  EXPECT_TRUE(e.preferences().javaScriptCanOpenWindowsAutomatically);
  EXPECT_EQ(e.preferences().minimumFontSize, 18);
  // One script only: the three finishing scripts are evaluated after the load and are not
  // registered as user scripts.
  ASSERT_EQ(e.userScripts().size(), 1u);
  EXPECT_EQ(e.userScripts()[0].source, strings().webInjectedScript());
  EXPECT_EQ(e.userScripts()[0].injectionTime, platform::UserScript::InjectionTime::atDocumentEnd);
  EXPECT_TRUE(e.userScripts()[0].forMainFrameOnly);
  EXPECT_EQ(e.messageHandlerNames(), (std::vector<std::string>{"pay", "subpage"}));

  ASSERT_EQ(e.sentRequests().size(), 1u);
  const UrlRequest& sent = e.sentRequests()[0];
  EXPECT_EQ(sent.url, kPublisherPage);
  EXPECT_EQ(sent.cachePolicy, UrlRequest::CachePolicy::reloadIgnoringLocalCacheData);
  EXPECT_EQ(sent.timeoutSeconds, 15);
  EXPECT_EQ(headerOf(sent, strings().webTokenHeaderName()), kToken);

  // The finishing scripts and the indicator depend on the navigation's end, so they are checked
  // only after the loop has run again.
  settle();
  EXPECT_EQ(e.evaluatedScripts(), (std::vector<std::string>{strings().webFinishedScriptFirst(),
                                                            strings().webFinishedScriptSecond(),
                                                            strings().webFinishedScriptThird()}));
  EXPECT_EQ(indicatorsOn(*popup->view()), 0);
  EXPECT_EQ(popup->finishedNavigations(), 1);
}

TEST_F(WebScreensTest, TheTokenGoesOnlyToThePublishersHostsAndNeverAcrossARedirect) {
  const std::string header = strings().webTokenHeaderName();
  // One publisher page redirects off the publisher's hosts and the other stays on them, so both
  // outcomes of the redirect rule are covered.
  web.script("http://127.0.0.1:8480/web/out", ScriptedPage{.redirectTo = kForeignPage});
  web.script("http://127.0.0.1:8480/web/in", ScriptedPage{.redirectTo = kPublisherPage});
  // tokenPerRequest has one entry for each request that really went out. For the outward redirect
  // that is {true, false}: the first request carries the token, the redirected one is cancelled
  // before it is sent, and its replacement goes without.
  struct Case {
    const char* url;
    std::vector<bool> tokenPerRequest;
  } cases[] = {
      {kPublisherPage, {true}},
      {kForeignPage, {false}},
      {"https://pages.example.test/a", {false}},
      {"http://127.0.0.1:8480/web/out", {true, false}},
      {"http://127.0.0.1:8480/web/in", {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto popup = openPopup(Json(c.url));
    ASSERT_TRUE(popup);
    settle();
    const auto& sent = engine().sentRequests();
    ASSERT_EQ(sent.size(), c.tokenPerRequest.size());
    for (size_t i = 0; i < sent.size(); ++i)
      EXPECT_EQ(headerOf(sent[i], header).has_value(), c.tokenPerRequest[i]) << sent[i].url;
    // Clears the stack, so that the next round's open() cannot return this round's popup.
    manager().dismissAll();
    settle();
  }

  // Signed out: no header anywhere.
  accounts->setAccount(nullptr);
  auto popup = openPopup(Json(kPublisherPage));
  ASSERT_TRUE(popup);
  EXPECT_FALSE(headerOf(engine().sentRequests().at(0), header));
}

TEST_F(WebScreensTest, ANavigationCarryingTheTokenOffThePublishersHostsIsLoadedAgainWithoutIt) {
  auto popup = openPopup(Json(kPublisherPage));
  ASSERT_TRUE(popup);
  settle();
  // Imitates a redirect that kept its headers: the request is built for the publisher's page,
  // which adds the token, and only then is its URL changed to the foreign one.
  platform::NavigationAction action;
  action.request = WebScreenController::pageRequest(kPublisherPage);
  action.request.url = kForeignPage;
  action.isRedirect = true;
  std::optional<platform::NavigationPolicy> policy;
  // decidePolicy answers before it returns, so the policy can be checked without running the loop.
  popup->decidePolicy(*popup->webView(), action, [&](platform::NavigationPolicy p) { policy = p; });
  EXPECT_EQ(policy, platform::NavigationPolicy::cancel);
  settle();
  // The first entry is the publisher's page from the opening; the last is the reload that
  // decidePolicy started itself.
  const UrlRequest& again = engine().sentRequests().back();
  EXPECT_EQ(again.url, kForeignPage);
  EXPECT_FALSE(headerOf(again, strings().webTokenHeaderName()));
  // Stripping the token also has to leave a trace in the log.
  EXPECT_NE(log->all().find("loaded again without the session token"), std::string::npos);
}

TEST_F(WebScreensTest, PagesTalkToTheBridgeAndOpenNewWindowsInTheSameView) {
  const std::string logout = sdkUrl("logout?from=page");
  // The steps cover three ways out of a page: an SDK link, a script message and a new window. Only
  // the first two may reach the bridge, hence the two calls expected below.
  web.script(kPublisherPage,
             ScriptedPage{.steps = {scripted::Navigate{logout}, scripted::PostMessage{"pay", Json{{"order", "o1"}}},
                                    scripted::Navigate{.url = kForeignPage, .targetsNewWindow = true}}});
  auto popup = openPopup(Json(kPublisherPage));
  ASSERT_TRUE(popup);
  settle();
  const auto& calls = bridge().recorder.calls();
  ASSERT_EQ(calls.size(), 2u);
  // A link's action name is its host alone, "logout", while its body is the full address with the
  // query. Both calls name the publisher's page as their origin.
  EXPECT_EQ(calls[0].arguments, (Json::array({"logout", logout, "page", kPublisherPage, true})));
  EXPECT_EQ(calls[1].arguments, (Json::array({"pay", Json{{"order", "o1"}}, "page", kPublisherPage, true})));
  // The SDK-scheme navigation never went out; the new window loaded here, without the token.
  auto& e = engine();
  // A second engine would mean that createWebView had opened a real new window.
  EXPECT_EQ(web.engines().size(), 1u);
  for (const auto& sent : e.sentRequests()) EXPECT_EQ(sent.url.find(logout), std::string::npos);
  EXPECT_EQ(popup->webView()->url(), kForeignPage);
  EXPECT_FALSE(headerOf(e.sentRequests().back(), strings().webTokenHeaderName()));
  // The new window's load took the place of the first page's, and finished.
  EXPECT_EQ(popup->finishedNavigations(), 1);
  // Three scripts make one finished navigation, so the interrupted first load ran none of them.
  EXPECT_EQ(e.evaluatedScripts().size(), 3u);
}

TEST_F(WebScreensTest, AlertWaitsForThePlayerConfirmAndPromptAnswerAtOnce) {
  // The alert is the last step on purpose: it holds the page up, so confirm and prompt must have
  // been answered before it.
  web.script(kPublisherPage, ScriptedPage{.steps = {scripted::Confirm{"sure?"}, scripted::Prompt{"name?", "x"},
                                                    scripted::Alert{"hello"}}});
  auto popup = openPopup(Json(kPublisherPage));
  ASSERT_TRUE(popup);
  settle();
  auto& e = engine();
  ASSERT_EQ(e.dialogAnswers().size(), 2u);
  EXPECT_TRUE(e.dialogAnswers()[0].confirmed);
  // The answer is the string table's and not "x", the default text the page offered.
  EXPECT_EQ(e.dialogAnswers()[1].promptText, strings().webPromptAnswer());
  // The alert is up and the page waits.
  ASSERT_FALSE(manager().presentationStack().empty());
  // The alert has a window of its own above the popup, and the AlertView is the view of that
  // window's root controller.
  auto alertHost = manager().presentationStack().back();
  auto alert = std::dynamic_pointer_cast<AlertView>(alertHost->rootViewController()->view());
  ASSERT_TRUE(alert);
  EXPECT_TRUE(ui.findByText("hello"));
  alert->buttonPressed(0);
  // The fade has to run to its end before the third answer is expected.
  loop().advance(AlertView::kFadeDuration);
  settle();
  ASSERT_EQ(e.dialogAnswers().size(), 3u);
  EXPECT_EQ(e.dialogAnswers()[2].kind, platform::DialogAnswer::Kind::alert);
}

TEST_F(WebScreensTest, PopupParamsThatNameNoWebPageAreRefusedWithoutAScreen) {
  // Each entry fails a different part of the check. The javascript and ftp addresses fit the
  // pattern but have the wrong scheme, the underscore, the space and the missing colon break the
  // pattern, and 42 and the array are neither text nor dictionary, even though the array holds a
  // good URL.
  for (Json params : {Json("javascript://alert(1)"), Json("file:///etc/passwd"), Json("ftp://a.test/x"),
                      Json("a_b://x.test/"), Json("[://x.test/"), Json("not a url"), Json("https://a.test/with space"),
                      Json("http//a.test"), Json(""), Json(42), Json{{"url", "data://x"}}, Json{{"size", 3}},
                      Json::array({"https://a.test/"})}) {
    SCOPED_TRACE(params.dump());
    EXPECT_FALSE(ScreenRouter::openScreen(ScreenKind::webPopup, params));
    settle();
    EXPECT_TRUE(manager().presentationStack().empty());
  }
  // No engine at all shows that the params were refused before a popup or its web view was built.
  EXPECT_TRUE(web.engines().empty());
  EXPECT_NE(log->all().find("neither a web URL nor a popup dictionary"), std::string::npos);
  // The upper-case entry shows that the scheme's case does not matter.
  for (const char* good : {"https://a.test/x", "HTTP://a.test", "http://a.test/?q=1#f"})
    EXPECT_TRUE(WebPopupController::isPopupUrl(good)) << good;
}

TEST_F(WebScreensTest, PopupSizesAndTheSafeAreaRule) {
  const Rect screen = app.screenBounds();
  const platform::EdgeInsets safe = app.device().safeAreaInsets;
  // Covers each way a side falls back to the screen's: absent, 0, larger than the screen and
  // negative. The height "200" is a text and must count like the number.
  struct Case {
    Json params;
    double width, height;
  } cases[] = {
      {Json(kPublisherPage), screen.width(), screen.height()},
      {Json{{"url", kPublisherPage}, {"size", {{"width", 0}, {"height", 0}}}}, screen.width(), screen.height()},
      {Json{{"url", kPublisherPage}, {"size", {{"width", 300}, {"height", "200"}}}}, 300, 200},
      {Json{{"url", kPublisherPage}, {"size", {{"width", 5000}, {"height", 200}}}}, screen.width(), 200},
      {Json{{"url", kPublisherPage}, {"size", {{"width", -4}, {"height", 100}}}}, screen.width(), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    auto popup = openPopup(c.params);
    ASSERT_TRUE(popup);
    Rect frame = popup->view()->frame();
    EXPECT_DOUBLE_EQ(frame.width(), c.width);
    EXPECT_DOUBLE_EQ(frame.height(), c.height);
    // The card stays centred on both axes, also when only one side was shrunk.
    EXPECT_DOUBLE_EQ(frame.midX(), screen.midX());
    EXPECT_DOUBLE_EQ(frame.midY(), screen.midY());
    Rect webFrame = popup->webView()->frame();
    // A popup of full width and 200 points height is still a card, so its page gets no insets;
    // only the two full-screen cases take the else branch.
    if (c.width < screen.width() || c.height < screen.height()) {
      EXPECT_EQ(webFrame, popup->view()->bounds());
    } else {
      EXPECT_EQ(webFrame, (Rect{safe.left, safe.top, screen.width() - safe.left - safe.right,
                                screen.height() - safe.top - safe.bottom}));
    }
    manager().dismissAll();
    settle();
  }
}

TEST_F(WebScreensTest, PopupBackgroundCloseButtonAndOutsideTouch) {
  // closesOnOutsideTouch tells whether the tap at the end of the round empties the stack. The
  // second case writes its flag as the text "1" to cover the loose flag forms.
  struct Case {
    Json params;
    bool failFirstLoad;
    double alpha;
    bool closeShown;
    bool closesOnOutsideTouch;
  } cases[] = {
      {Json(kPublisherPage), false, 1, false, false},
      {Json{{"url", kPublisherPage}, {"transparent", true}, {"showClose", "1"}}, false, 0, true, false},
      {Json{{"url", kPublisherPage}, {"size", {{"width", 200}, {"height", 200}}}, {"closeOnOutsideTouch", true}},
       false, 1, false, true},
      {Json(kForeignPage), true, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    ScriptedPage page;
    if (c.failFirstLoad) page.outcome = ScriptedPage::Outcome::fail;
    // Only the last case opens the foreign page, so scripting that page to fail leaves the other
    // three loads untouched.
    web.script(kForeignPage, page);
    auto popup = openPopup(c.params);
    ASSERT_TRUE(popup);
    settle();
    EXPECT_EQ(popup->view()->backgroundColor().alpha, c.alpha);
    EXPECT_EQ(!popup->closeButton()->isHidden(), c.closeShown);
    EXPECT_EQ(indicatorsOn(*popup->view()), 0);  // gone after a failure too
    if (c.closeShown) {
      // Being visible is not enough: the button must lie above the web view to take a touch.
      EXPECT_TRUE(ui.isHittable(*popup->closeButton()));
    }
    // The point (3, 3) lies outside the centred 200 × 200 card but inside a full-screen popup, so
    // only the third case gets an outside touch.
    ui.tapScreen({3, 3});
    settle();
    EXPECT_EQ(manager().presentationStack().empty(), c.closesOnOutsideTouch);
    manager().dismissAll();
    settle();
  }
}

TEST_F(WebScreensTest, APopupCallbackLearnsWhetherThePageReportedSuccess) {
  for (bool success : {true, false}) {
    // Any host other than the success host counts as failure; "cancelled" has no meaning of its
    // own.
    const std::string link = sdkUrl(success ? strings().popupSuccessHost() : "cancelled");
    web.script(kPublisherPage, ScriptedPage{.steps = {scripted::Navigate{link}}});
    std::vector<bool> results;
    // Uses the router directly because the popup closes itself while the loop settles, and open()
    // would then find no screen to return.
    ASSERT_TRUE(ScreenRouter::openScreen(
        ScreenKind::webPopup, WebPopupRequest{Json(kPublisherPage), [&](bool ok) { results.push_back(ok); }}));
    settle();
    // Comparing the whole vector also proves that the callback ran exactly once.
    EXPECT_EQ(results, std::vector<bool>{success});
    EXPECT_TRUE(manager().presentationStack().empty());
    // The callback does not replace the bridge, which still gets the full link as the action's
    // body.
    EXPECT_EQ(bridge().recorder.calls().back().arguments[1], link);
  }
}

TEST_F(WebScreensTest, APopupWhoseFirstLoadFailsCanBeClosedEvenWhenDetached) {
  web.script(kPublisherPage, ScriptedPage{.outcome = ScriptedPage::Outcome::fail});
  // A detached window is kept out of the presentation stack, so the popup is dug out of
  // detachedWindows() below instead of through open().
  ASSERT_TRUE(ScreenRouter::openScreenDetached(ScreenKind::webPopup, Json(kPublisherPage)));
  settle();
  ASSERT_EQ(manager().detachedWindows().size(), 1u);
  // Copies the shared pointer, so the window can still be examined after the popup has torn it
  // down.
  auto window = manager().detachedWindows()[0];
  auto nav = std::dynamic_pointer_cast<SdkNavigationController>(window->rootViewController());
  ASSERT_TRUE(nav);
  auto popup = std::dynamic_pointer_cast<WebPopupController>(nav->topScreen());
  ASSERT_TRUE(popup);
  // The params never asked for a close button; only the failed first load brings it up.
  ASSERT_FALSE(popup->closeButton()->isHidden());
  EXPECT_TRUE(ui.tap(*popup->closeButton()));
  settle();
  EXPECT_TRUE(window->isHidden());
  // The root is gone as well, so the window no longer holds on to the popup's controllers.
  EXPECT_FALSE(window->rootViewController());
}

TEST_F(WebScreensTest, UserCentrePanelSizeByDeviceOrientationAndNotch) {
  // The stock profiles do not cover every orientation, so the others are derived from them. Where
  // a landscape version is made from an upright profile, the screen size has to be swapped by hand
  // too.
  DeviceProfile upsideDown = DeviceProfile::notchedPhonePortrait();
  upsideDown.orientation = InterfaceOrientation::portraitUpsideDown;
  DeviceProfile landscapeLeft = DeviceProfile::notchedPhoneLandscape();
  landscapeLeft.orientation = InterfaceOrientation::landscapeLeft;
  DeviceProfile plainLandscape = DeviceProfile::phoneWithoutNotch();
  plainLandscape.orientation = InterfaceOrientation::landscapeRight;
  plainLandscape.screenSize = {667, 375};
  plainLandscape.safeAreaInsets = {};
  DeviceProfile tabletLandscape = DeviceProfile::tablet();
  tabletLandscape.orientation = InterfaceOrientation::landscapeRight;
  tabletLandscape.screenSize = {1180, 820};
  // Well above 1, so it is taken as points and not as a share of the screen.
  const double s = 280;
  // The expected panel frames in screen points. The notched portrait phone gets 280 + 34 = 314
  // points of height, starting at 844 - 314 = 530. The upright tablet gets a 280-point square
  // centred at the bottom, at x = 410 - 140 = 270 and y = 1180 - 280 = 900.
  struct Case {
    DeviceProfile profile;
    Rect panel;
  } cases[] = {
      {DeviceProfile::notchedPhonePortrait(), {0, 844 - (s + 34), 390, s + 34}},
      {upsideDown, {0, 844 - (s + 34), 390, s + 34}},
      {DeviceProfile::phoneWithoutNotch(), {0, 667 - s, 375, s}},
      {DeviceProfile::notchedPhoneLandscape(), {0, 0, s + 47, 390}},  // landscape right: + left inset
      {landscapeLeft, {0, 0, s + 5, 390}},
      {plainLandscape, {0, 0, s, 375}},
      {DeviceProfile::tablet(), {410 - s / 2, 1180 - s, s, s}},
      {tabletLandscape, {0, 410 - s / 2, s, s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.name + " " + std::to_string(static_cast<int>(c.profile.orientation)));
    // The profile has to be in place before the panel opens, because the panel is laid out for the
    // current device and screen.
    app.setDeviceProfile(c.profile);
    auto config = std::make_shared<ServerConfig>();
    config->userCentre = std::make_shared<UserCentreConfig>();
    config->userCentre->panelSize = s;
    // Despite its name, this field is checked below as the panel's background colour.
    config->userCentre->panelText = "#112233";
    state().setServerConfig(config);
    settle();
    auto panel = open<UserCentrePanelController>(ScreenKind::userCentre, Json(kPublisherPage));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->view()->frame(), c.panel);
    EXPECT_EQ(panel->view()->backgroundColor(), (platform::Color{0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0, 1}));
    const Rect b = panel->view()->bounds();
    if (platform::isLandscape(c.profile.orientation)) {
      // The page takes the S points at the right. On the notched phone in landscape right the
      // panel is 327 wide, so the page starts at 47 and clears the inset.
      EXPECT_EQ(panel->webView()->frame(), (Rect{b.width() - s, 0, s, b.height()}));
      // On a tablet the strip starts 5 points inside the panel's open edge; on a phone it starts
      // exactly at that edge.
      EXPECT_DOUBLE_EQ(panel->strip()->frame().minX(), b.maxX() - (c.profile.idiom == platform::UserInterfaceIdiom::pad ? 5 : 0));
    } else {
      // In portrait the page takes the top S points, which leaves the bottom inset, if there is
      // one, uncovered by it.
      EXPECT_EQ(panel->webView()->frame(), (Rect{0, 0, b.width(), s}));
      // The negative offset puts the strip just above the panel, outside its bounds.
      EXPECT_DOUBLE_EQ(panel->strip()->frame().minY(), -strings().panelStripThickness());
    }
    manager().dismissAll();
    settle();
  }
}

TEST_F(WebScreensTest, TheServersPanelSizeOrTheDefault) {
  // A notched portrait phone whose bottom inset is 34, so 300 points become a height of 334. A
  // share of 0.5 gives 844 × 0.5 = 422, plus the same 34.
  UserCentrePanelController::Layout portrait{false, true, InterfaceOrientation::portrait, {390, 844}, {47, 0, 34, 0}};
  EXPECT_EQ(UserCentrePanelController::panelSize(portrait, 300), (platform::Size{390, 334}));
  // A share of the screen when below one point.
  EXPECT_EQ(UserCentrePanelController::panelSize(portrait, 0.5), (platform::Size{390, 422 + 34}));
  // This test sets no server panel size, so the string table's default applies.
  EXPECT_EQ(UserCentrePanelController::panelSizeS(), strings().panelDefaultSize());
}

TEST_F(WebScreensTest, AnOutsideTouchSlidesThePanelOutThenClosesItAndTheBallComesBack) {
  // The ball returns only with the switch on and a player signed in; the fixture's account
  // provides the second.
  setBallSwitch(true);
  auto panel = open<UserCentrePanelController>(ScreenKind::userCentre, Json(kPublisherPage));
  ASSERT_TRUE(panel);
  EXPECT_EQ(ball->recorder.callNames(), std::vector<std::string>{"hide"});
  const Rect frame = panel->view()->frame();
  // A point 200 points above the panel's upper edge, and so outside it.
  ui.tapScreen({frame.midX(), frame.minY() - 200});
  EXPECT_TRUE(panel->isSlidingOut());
  loop().advance(UserCentrePanelController::kSlideOutDuration / 2);
  // Half the time need not mean half the way, as the slide may be eased, so the check allows 30 %
  // of the height on either side.
  EXPECT_NEAR(panel->view()->presentation().transform.ty, frame.height() / 2, frame.height() * 0.3);
  // The window must last through the slide; closing it at once would cut the animation short.
  EXPECT_FALSE(manager().presentationStack().empty());
  // The extra 0.01 s carries the clock safely past the end of the slide.
  loop().advance(UserCentrePanelController::kSlideOutDuration / 2 + 0.01);
  settle();
  EXPECT_TRUE(manager().presentationStack().empty());
  EXPECT_EQ(ball->recorder.callNames(), (std::vector<std::string>{"hide", "showDefault"}));
}

TEST_F(WebScreensTest, TheBallStaysHiddenAfterThePanelWithoutAPlayerOrTheSwitch) {
  // Each round lacks exactly one condition: first the switch is on with no account, then there is
  // an account with the switch off. Together they show that neither is enough alone.
  for (bool signedIn : {false, true}) {
    setBallSwitch(!signedIn);
    if (!signedIn) accounts->setAccount(nullptr);
    else accounts->setAccount(std::make_shared<AccountRecord>());
    // Drops the calls of the round before, so each comparison sees only its own panel.
    ball->recorder.clear();
    ASSERT_TRUE(open<UserCentrePanelController>(ScreenKind::userCentre, Json(kPublisherPage)));
    // Closes the panel without an outside touch, so the ball rule is tested apart from the slide.
    manager().dismissAll();
    settle();
    EXPECT_EQ(ball->recorder.callNames(), std::vector<std::string>{"hide"});
  }
}

TEST_F(WebScreensTest, AgreementWebPagesLoadTheReencodedUrlOnceAndNeverKeepTheIndicator) {
  // The existing escapes come through unchanged and only the bare space is encoded, so nothing is
  // escaped twice.
  EXPECT_EQ(AgreementPagesController::webPageAddress("https://d.test/a%20b.html?q=%D1%8F x"),
            "https://d.test/a%20b.html?q=%D1%8F%20x");
  auto config = std::make_shared<ServerConfig>();
  config->links = std::make_shared<LinkSet>();
  // The escaped dot is expected back as a plain one in the request below, which shows that the
  // address is decoded before it is encoded again.
  config->links->firstDocumentUrl = "https://d.test/terms%2Ehtml";
  config->links->secondDocumentUrl = "https://d.test/privacy.html";
  state().setServerConfig(config);
  // Makes the second page fail, to test that a failure clears its indicator as well.
  web.script("https://d.test/privacy.html", ScriptedPage{.outcome = ScriptedPage::Outcome::fail});
  auto pages = std::make_shared<AgreementPagesController>();
  pages->setParams(true);
  presentInContainer(pages, {});
  settle();
  auto first = pages->webView(0);
  ASSERT_TRUE(first);
  // Takes the engine from the first page's own web view, because the fixture's engine() returns
  // whichever was made last.
  auto& e = dynamic_cast<platform::ScriptedWebEngine&>(first->engine());
  ASSERT_EQ(e.loads().size(), 1u);
  EXPECT_EQ(e.loads()[0].url, "https://d.test/terms.html");
  EXPECT_EQ(e.loads()[0].cachePolicy, UrlRequest::CachePolicy::reloadIgnoringLocalCacheData);
  EXPECT_EQ(e.loads()[0].timeoutSeconds, 15);
  // Agreement pages carry no token, although a player with one is signed in here.
  EXPECT_TRUE(e.loads()[0].headers.empty());
  EXPECT_EQ(indicatorsOn(*first), 0);

  pages->showPage(1, false);
  settle();
  EXPECT_EQ(indicatorsOn(*pages->webView(1)), 0);  // its load failed
  pages->showPage(0, false);
  settle();
  EXPECT_EQ(e.loads().size(), 1u);  // fully loaded: not loaded again
}

// Guards the router's table: each kind must give the concrete class, since a base or placeholder
// screen would fail the cast.
TEST_F(WebScreensTest, TheRouterOpensTheRealWebScreens) {
  EXPECT_TRUE(std::dynamic_pointer_cast<UserCentrePanelController>(ScreenRouter::screenOfKind(ScreenKind::userCentre)));
  EXPECT_TRUE(std::dynamic_pointer_cast<WebPopupController>(ScreenRouter::screenOfKind(ScreenKind::webPopup)));
}

}  // namespace
}  // namespace sdk
