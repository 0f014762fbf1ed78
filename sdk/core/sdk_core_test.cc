/*
 * Drives the SDK core as a game would, through SdkFacade's functions, and also directly through
 * core(), then checks what reached the host delegate, the recording services, the screens and the
 * shared state. A test first sets the state it needs (init status, server config, current
 * account), makes the call, lets deferred work run with settle() or advance(), and reads the
 * recorded calls. Checks placed before settle() pin down what must happen at once. Login status
 * runs 0 logged out, 1 waiting for start-up, 2 login under way, 3 logged in; init status 2 means
 * start-up has finished.
 */
#include "sdk/core/sdk_core.h"

#include <gtest/gtest.h>

#include "sdk/core/core_strings.h"
#include "sdk/core/core_test_fixture.h"
#include "sdk/base/pay_info.h"
#include "sdk/base/role_info.h"
#include "sdk/base/sdk_info.h"
#include "sdk/base/server_config.h"
#include "sdk/base/service_settings.h"
#include "sdk/core/startup_sequence.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/url.h"
#include "platform/uikit/view_controller.h"
#include "sdk/ui/loading_indicator.h"

namespace sdk {
namespace {

using platform::Json;

class SdkCoreTest : public testing::CoreFixture {
 protected:
  // Replaces the whole config rather than merging: a switch set by an earlier call and not named
  // again is gone. Expects wire keys, so callers pass the result of wireSwitches() or an empty
  // object.
  void useServerConfig(Json switches) {
    state().setServerConfig(fromDictionary<ServerConfig>(switches));
  }
  // Turns config field names into the keys the server sends, so that tests go through the real key
  // map. A field without an entry keeps its own name. Only the outer level is translated: the keys
  // inside a nested value such as "ballConfig" must be mapped by the caller with that section's
  // own key map.
  Json wireSwitches(std::initializer_list<std::pair<const char*, Json>> fields) {
    Json keys = strings().serverConfigKeyMap();
    Json wire = Json::object();
    for (const auto& [field, value] : fields) wire[keys.value(field, std::string(field))] = value;
    return wire;
  }
  // Counts direct subviews of the game window only; an indicator nested deeper or placed elsewhere
  // is not seen.
  int loadingIndicatorsOnGame() {
    int n = 0;
    for (const auto& v : game->subviews()) n += v->className() == "LoadingIndicator" ? 1 : 0;
    return n;
  }
};

// ---- startLogin and the start-up observer -------------------------------------------

TEST_F(SdkCoreTest, LoginTwiceQuicklyOnlyLogsTheSecondTime) {
  // With start-up already finished, the login goes on instead of stopping at status 1.
  state().setInitStatus(2);
  std::vector<unsigned> statuses;
  // Registered before the first login() so that the early change to 1 is recorded too. The list
  // also shows that the second call posts no status of its own.
  platform::ScopedObserver watch(env.notificationCenter(), SdkInfo::kLoginStatusDidChangeNotification, nullptr,
                                 [&](const platform::Notification& n) { statuses.push_back(n.object.get<unsigned>()); });
  SdkFacade::login();
  SdkFacade::login();
  settle();
  EXPECT_EQ(statuses, (std::vector<unsigned>{1, 2})) << "the second call finds status 2 and stops";
  EXPECT_EQ(screenKinds(), std::vector<int>{0}) << "one login screen, not two";
  EXPECT_NE(log->all().find(strings().view<CoreStrings>().loginRunningLogFormat()), std::string::npos);
}

// There is no settle() between the call and the checks: the stored login has to be handed over
// within login() itself, and the status has to stay 3.
TEST_F(SdkCoreTest, LoginWhileLoggedInAnswersAtOnceWithTheStoredDictionary) {
  logIn("u7", "seven");
  SdkFacade::login();
  ASSERT_EQ(delegate->calls, std::vector<std::string>{"didLogin"});
  EXPECT_EQ(*delegate->lastLogin, (Json{{"id", "u7"}, {"name", "seven"}, {"token", "t-u7"}}));
  EXPECT_EQ(state().loginStatus(), 3u);
}

TEST_F(SdkCoreTest, LoginBeforeStartUpWaitsAndRunsByItselfWhenStartUpFinishes) {
  // Observing has to start before the init status moves, so that the change to 2 is noticed and
  // the waiting login resumes.
  env.shared<StartupSequence>().observe();
  SdkFacade::login();
  settle();
  EXPECT_EQ(state().loginStatus(), 1u);
  EXPECT_TRUE(screens().empty());
  state().setInitStatus(1);
  EXPECT_EQ(state().loginStatus(), 1u) << "only status 2 releases it";
  state().setInitStatus(2);
  settle();
  EXPECT_EQ(state().loginStatus(), 2u);
  EXPECT_EQ(screenKinds(), std::vector<int>{0}) << "no saved accounts, guest login off: the first-login screen";
}

TEST_F(SdkCoreTest, WithSavedAccountsAndGuestLoginOffTheSavedListOpens) {
  auto saved = std::make_shared<AccountRecord>();
  saved->userId = "u1";
  saved->userName = "old";
  // One entry in the saved list is enough to choose screen kind 1 over kind 0; the test makes no
  // account current and gives the record no token.
  AccountStore::saveToList(saved);
  state().setInitStatus(2);
  SdkFacade::login();
  settle();
  EXPECT_EQ(screenKinds(), std::vector<int>{1});
}

TEST_F(SdkCoreTest, TheLoggingSwitchOffSilencesTheLoggerOnceStartUpFinishes) {
  env.shared<StartupSequence>().observe();
  useServerConfig(wireSwitches({{"loggingEnabled", true}}));
  state().setInitStatus(2);
  EXPECT_GT(Logger::destinationCount(), 0u);
  useServerConfig(Json::object());  // an answer without the switch maps it off
  // Writes the value the status already has. The logging switch must still be read again, so the
  // observer has to act on each set and not only on a change of value.
  state().setInitStatus(2);
  EXPECT_EQ(Logger::destinationCount(), 0u);
}

// ---- completeLogin, logout, switchAccount -------------------------------------------

TEST_F(SdkCoreTest, CompleteLoginRunsItsStepsAfterTheAnswersActions) {
  // The inner keys are looked up in their own maps because wireSwitches() translates only the
  // outer field names.
  useServerConfig(wireSwitches({{"ballConfig", Json{{strings().ballConfigKeyMap().value("enabled", "enabled"), true}}},
                                {"userCentre", Json{{strings().userCentreConfigKeyMap().value("baseUrl", "baseUrl"),
                                                     "https://centre.example/"}}}}));
  auto account = std::make_shared<AccountRecord>();
  account->userId = "u2";
  account->userName = "two";
  account->token = "tok";
  // The account must be current before completeLogin(), since the dictionary given to didLogin is
  // built from the store and not from the answer.
  AccountStore::setCurrent(account);
  state().setInitStatus(2);
  state().setLoginStatus(2);
  // Gives completeLogin() a screen to close; its address must be missing from the screens checked
  // further down.
  core().openWebPanel("https://centre.example/old");  // a login screen still open
  settle();
  // Cleared so that the exact call list compared below starts at completeLogin().
  ball().recorder.clear();  // the panel hides the ball while it is up
  // didLogin comes last: status 3, the store observer and the ball are in place by then.
  bool stepsDoneAtDidLogin = false;
  // Takes the snapshot inside the delegate call. The same checks made after settle() would pass
  // even if didLogin had come first.
  delegate->onCall = [&](const std::string&) {
    stepsDoneAtDidLogin = state().loginStatus() == 3 && payments().recorder.count("attachToStore") == 1 &&
                          ball().recorder.count("setTapHandler") == 1;
  };

  Json popupAction{{strings().serverActionKeyMap().value("typeName", "typeName"), strings().actionPopupName()},
                   {strings().serverActionKeyMap().value("url", "url"), "https://pages.example/after"}};
  Json channelAction{{strings().serverActionKeyMap().value("typeName", "typeName"), strings().actionChannelName()}};
  std::optional<unsigned> statusAtConnect;
  // Notes the login status at the moment the channel is called. 2 shows that the action ran before
  // the status moved to 3; an empty optional would mean that the channel was never reached.
  channel().recorder.setObserver([&](const RecordedCall&) { statusAtConnect = state().loginStatus(); });
  core().completeLogin(Json{{strings().actionsKey(), Json::array({popupAction, channelAction})},
                            {strings().loginTipKey(), "https://pages.example/tip"}});
  settle();
  EXPECT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didLogin"});
  EXPECT_TRUE(stepsDoneAtDidLogin);
  EXPECT_EQ(statusAtConnect, 2u) << "the answer's actions run before the login counts as done";
  EXPECT_EQ(*delegate->lastLogin, (Json{{"id", "u2"}, {"name", "two"}, {"token", "tok"}}));
  // Order matters here: the action's popup is opened during the answer's handling, the tip after
  // it.
  ASSERT_EQ(screenKinds(), (std::vector<int>{6, 6})) << "the old screen closed; the action's popup, then the tip";
  EXPECT_EQ(jsonParams(screens()[0]), "https://pages.example/after");
  EXPECT_EQ(jsonParams(screens()[1]), "https://pages.example/tip");
  // The full list also fixes the order: the store is attached first, then the receiver for results
  // is set.
  EXPECT_EQ(payments().recorder.callNames(), (std::vector<std::string>{"attachToStore", "setResultReceiver"}));
  EXPECT_EQ(payments().receiver(), core().paymentReceiver());
  // The login shows the ball; the closing panel shows it again (the account is current).
  EXPECT_EQ(ball().recorder.callNames(), (std::vector<std::string>{"showDefault", "setTapHandler", "showDefault"}));
  EXPECT_NE(ui.findByText(texts().loginSucceededText()), nullptr) << "the toast";

  // The ball's tap opens the payload, or the user centre when it is blank.
  ball().tap("https://centre.example/page");
  // A null payload counts as blank, so this tap opens the configured base URL as the user centre.
  ball().tap(Json());
  settle();
  auto shown = screens();
  // The popup and the tip are still up, so the two taps add entries 2 and 3 behind them.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(jsonParams(shown[2]), "https://centre.example/page");
  EXPECT_EQ(jsonParams(shown[3]), "https://centre.example/");
  EXPECT_EQ(shown[3].kind, ScreenKind::userCentre);
}

TEST_F(SdkCoreTest, CompleteLoginWithoutTipOrBallShowsNeitherAndToleratesAnyAnswer) {
  // The four answers are an empty object, null, an array, and an object whose actions are a text
  // instead of a list. None of them may keep the login from finishing.
  for (const Json& answer : {Json::object(), Json(), Json::array(), Json{{strings().actionsKey(), "junk"}}}) {
    // Put back to 2 in each round, as the round before left it at 3.
    state().setLoginStatus(2);
    core().completeLogin(answer);
    settle();
    EXPECT_EQ(state().loginStatus(), 3u) << answer.dump();
  }
  EXPECT_TRUE(screens().empty());
  // No ball config was set, so the ball must not be touched at all, not even hidden.
  EXPECT_TRUE(ball().recorder.calls().empty());
  EXPECT_EQ(delegate->calls.size(), 4u);
  EXPECT_EQ(*delegate->lastLogin, Json::object()) << "nothing stored: an empty dictionary";
}

TEST_F(SdkCoreTest, LogoutClosesTheWindowsAndTellsTheHostTwoSecondsLater) {
  // The ball is switched on so that the logout has one to hide.
  useServerConfig(wireSwitches({{"ballConfig", Json{{strings().ballConfigKeyMap().value("enabled", "enabled"), true}}}}));
  logIn();
  core().openWebPanel("https://centre.example/");
  settle();
  ball().recorder.clear();  // the panel hides the ball while it is up
  SdkFacade::logout();
  // From here to the next settle() the checks cover the part of the logout that is done before the
  // call returns: status, current account, channel and ball.
  EXPECT_EQ(state().loginStatus(), 0u);
  EXPECT_EQ(AccountStore::currentAccount(), nullptr);
  EXPECT_EQ(AccountStore::savedAccounts().size(), 1u) << "the saved list stays";
  EXPECT_EQ(channel().recorder.callNames(), std::vector<std::string>{"disconnect"});
  EXPECT_EQ(ball().recorder.callNames(), std::vector<std::string>{"hide"});
  settle();
  EXPECT_EQ(loadingIndicatorsOnGame(), 1);
  EXPECT_TRUE(screens().empty());
  // The two steps straddle the delay: after 1.9 seconds the host must have heard nothing, after
  // 2.1 seconds it must have been told.
  advance(1.9);
  EXPECT_TRUE(delegate->calls.empty());
  advance(0.2);
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didLogout"});
  EXPECT_EQ(loadingIndicatorsOnGame(), 0);
}

TEST_F(SdkCoreTest, LogoutToADelegateWithoutDidLogoutStillRemovesTheIndicator) {
  // The delegate now answers didLogin only, so respondsTo() is false for didLogout and the core
  // skips that call.
  delegate->answers = {SdkDelegateOperation::didLogin};
  logIn();
  core().openWebPanel("https://centre.example/");
  settle();
  core().logout();
  settle();
  EXPECT_EQ(loadingIndicatorsOnGame(), 1);
  // At 1.2 seconds the time for didLogout has not come yet, so the indicator's removal cannot
  // depend on that call.
  advance(1.2);
  EXPECT_EQ(loadingIndicatorsOnGame(), 0) << "left up it would block the game";
  // Brings the total to 3.2 seconds, well past the point where didLogout would have been sent.
  advance(2.0);
  EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(SdkCoreTest, SwitchAccountResetsPurchasesBeforeTheLogoutStarts) {
  logIn();
  // Optional, so that a reset that never happened is told apart from one made at status 0.
  std::optional<unsigned> statusAtReset;
  payments().recorder.setObserver([&](const RecordedCall& call) {
    if (call.name == "resetPurchases") statusAtReset = state().loginStatus();
  });
  SdkFacade::switchAccount();
  // 3 means the user still counted as logged in during the reset; had the logout begun first, this
  // would be 0.
  EXPECT_EQ(statusAtReset, 3u);
  EXPECT_EQ(state().loginStatus(), 0u);
  // Passes the two-second wait. The host hears of the logout only; no new login is reported.
  advance(2.5);
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didLogout"});
}

// ---- payments -----------------------------------------------------------------------

TEST_F(SdkCoreTest, PayWhileLoggedOutStartsNothingForTheGameOrAWebPage) {
  SdkFacade::pay("g1", "p1", "6.00", "gems", "z1", "g1", "r1", "hero", "10");
  // The game gets a failure at once, so it is not left waiting for a result.
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didFinishPayment 0"});
  EXPECT_TRUE(payments().recorder.calls().empty());

  PayInfo web;
  web.gameOrderId = "w1";
  core().startPay(web, true);
  EXPECT_TRUE(payments().recorder.calls().empty());
  EXPECT_EQ(reporter().recorder.count("reportPaymentStart"), 0);
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didFinishPayment 0"}) << "a web page's payment never tells the game";

  // The same request now reaches the payment service, which shows that only the missing login
  // stopped it before.
  logIn();
  core().startPay(web, true);
  EXPECT_EQ(payments().recorder.callNames(), std::vector<std::string>{"startPayment"});
}

TEST_F(SdkCoreTest, TheFacadeBuildsThePayRequestFromWhatTheGameSent) {
  logIn();
  // Mixes the kinds of value a game may send: texts, null, the literal text "(null)", a number and
  // an object. The text "(null)" is kept as it is and is not taken for a missing value.
  SdkFacade::pay("g1", "p1", "6.00", nullptr, "(null)", "g1", 42, Json::object(), "3");
  settle();
  ASSERT_EQ(payments().recorder.calls().size(), 1u);
  const Json& args = payments().recorder.calls()[0].arguments;
  // The recorder keeps arguments as JSON: entry 0 is the pay request, turned back into a PayInfo
  // here, and entry 1 tells whether a web page started the payment.
  std::shared_ptr<PayInfo> info = fromDictionary<PayInfo>(args[0]);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->gameOrderId, "g1");
  EXPECT_EQ(info->amount, "6.00");
  EXPECT_EQ(info->productDescription, std::nullopt);
  EXPECT_EQ(info->zoneId, "(null)");
  EXPECT_EQ(info->roleId, "42") << "a number becomes its decimal text";
  EXPECT_EQ(info->roleName, std::nullopt) << "a dictionary is no text";
  EXPECT_EQ(args[1], false);
  EXPECT_NE(LoadingIndicator::global(), nullptr);
}

TEST_F(SdkCoreTest, PaymentResultsReachTheHostUnlessAWebPageStartedThePayment) {
  logIn();
  PayInfo info;
  info.orderId = "ord-1";
  info.currency = "USD";
  info.amount = "6.00";
  // Results are fed straight into the core's receiver, so no payment has to be started. The last
  // argument of each call is the web page flag.
  auto receiver = core().paymentReceiver();
  receiver->paymentSucceeded(info, false);
  receiver->paymentFailed(std::string("Card declined"), false);
  receiver->paymentCancelled(false);
  receiver->paymentSucceeded(info, true);
  receiver->paymentFailed(std::nullopt, true);
  settle();
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"didFinishPayment 1", "didFinishPayment 0", "didFinishPayment 0"}));
  // Both successes are reported as purchases, the web page's included, although only the game's
  // own reached the delegate. The amount text "6.00" is sent as the number 6.0.
  ASSERT_EQ(reporter().recorder.count("reportPurchase"), 2);
  EXPECT_EQ(reporter().recorder.calls()[0].arguments, (Json::array({"ord-1", "USD", 6.0})));
  ASSERT_EQ(alerts().size(), 1u) << "only a failure with a message shows one";
  EXPECT_EQ(messageOf(*alerts()[0]), "Card declined");
}

TEST_F(SdkCoreTest, OutsidePayTakesOnlyThePartnersChannelsWhileThePartnerIsActive) {
  PayInfo info;
  info.productId = "p1";
  // The channel name alone is not enough: it does contain the marker, but no partner app id is set
  // yet.
  EXPECT_FALSE(core().tryOutsidePay(strings().outsidePlatformPayMarker(), info)) << "partner not active";
  Json settings = Json::object();
  // The app id is what makes the partner active, as the assertion below confirms.
  settings[strings().serviceSettingsKeyMap().value("outsidePlatformAppId", "outsidePlatformAppId")] = "app-9";
  state().setServiceSettings(fromDictionary<ServiceSettings>(settings));
  ASSERT_TRUE(state().outsidePlatformActive());
  EXPECT_FALSE(core().tryOutsidePay("store", info));
  // The marker may stand anywhere in the channel name, here between "x-" and "-y".
  EXPECT_TRUE(core().tryOutsidePay("x-" + strings().outsidePlatformPayMarker() + "-y", info));
  EXPECT_EQ(outside().recorder.count("pay"), 1);
}

// ---- role reports -------------------------------------------------------------------

TEST_F(SdkCoreTest, RoleReportsWhileLoggedOutAnswerFalseAndIncompleteOnesShowTheAlertOnly) {
  SdkFacade::reportRole("z", "zone", "r", "name", "1", Json::object());
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didReportRole 0"});
  // Emptied so that the final check speaks of the incomplete reports alone.
  delegate->calls.clear();

  logIn();
  // The fields are Json and not text, so that a case can send a number, null or nothing.
  struct Case {
    Json zoneId, zoneName, roleId, roleName, roleLevel;
  };
  // Each case spoils one field and keeps the others valid, so its alert can only come from that
  // field.
  const Case incomplete[] = {
      {"z", "", "r", "n", "1"},            // an empty zone name
      {"z", "zone", "r", "  ", "1"},       // a blank role name
      {"z", 7, "r", "n", "1"},             // a zone name sent as a number is no text
      {"z", "zone", "r", nullptr, "1"},    // a role name the game left out
      {Json(), "zone", "r", "n", "1"},     // no zone id
  };
  for (const Case& c : incomplete) {
    SdkFacade::reportRole(c.zoneId, c.zoneName, c.roleId, c.roleName, c.roleLevel, Json::object());
    settle();
  }
  // One alert for each incomplete case and none from the report made while logged out.
  ASSERT_EQ(alerts().size(), std::size(incomplete));
  EXPECT_EQ(messageOf(*alerts()[0]), texts().roleIncompleteText());
  EXPECT_TRUE(delegate->calls.empty()) << "an incomplete report is never answered";
}

// ---- URLs ---------------------------------------------------------------------------

TEST_F(SdkCoreTest, HandleLaunchKeepsTheLaunchUrlAndTheScenesUrlWins) {
  SdkFacade::handleLaunch(Json{{kLaunchOptionsUrlKey, "https://a.example/launch"}}, std::nullopt);
  EXPECT_EQ(state().launchUrl(), "https://a.example/launch");
  // With both sources present the scene's first URL is kept; the launch options' URL and the
  // scene's second one are passed over.
  SdkFacade::handleLaunch(Json{{kLaunchOptionsUrlKey, "https://a.example/first"}},
                          SceneConnectionOptions{{"gameshell://scene", "https://ignored"}});
  EXPECT_EQ(state().launchUrl(), "gameshell://scene");
  // A value of the wrong type leaves the stored URL alone instead of clearing it.
  SdkFacade::handleLaunch(Json{{kLaunchOptionsUrlKey, 5}}, std::nullopt);
  EXPECT_EQ(state().launchUrl(), "gameshell://scene") << "a launch URL that is no text is ignored";
  // Each launch is reported, the one without a usable URL too.
  EXPECT_EQ(reporter().recorder.count("applicationLaunched"), 3);
}

TEST_F(SdkCoreTest, OpenUrlRoutesTheSdksOwnSchemeToTheBridgeAndTheRestToTheServices) {
  // The app code is the SDK's own URL scheme; the part after "://", here openPage, becomes the
  // command name given to the bridge.
  const std::string own = strings().appCode() + "://openPage?x=1";
  EXPECT_TRUE(SdkFacade::handleOpenUrl(own, Json::object(), std::nullopt));
  EXPECT_EQ(bridge().recorder.calls().at(0).arguments, (Json::array({"openPage", own, "systemLink", "", false})))
      << "a link another app opened is no page of the publisher";
  EXPECT_EQ(reporter().recorder.count("openUrl"), 0) << "the outside services are not asked";

  EXPECT_FALSE(SdkFacade::handleOpenUrl("fb123://authorize", std::nullopt, std::nullopt));
  // The services' answer becomes the return value: false for the first link, true once the
  // reporter is told to accept.
  reporter().openUrlAnswer = true;
  EXPECT_TRUE(SdkFacade::handleOpenUrl("vk5://auth", std::nullopt, std::vector<std::string>{"vk5://auth"}));
  EXPECT_EQ(reporter().recorder.count("openUrl"), 2);
  // A text that is no URL is turned down before the services are asked, so their count stays at 2.
  EXPECT_FALSE(SdkFacade::handleOpenUrl("not a url", std::nullopt, std::nullopt));
  EXPECT_EQ(reporter().recorder.count("openUrl"), 2);
}

TEST_F(SdkCoreTest, OpenedAndLaunchUrlsAreLoggedWithoutTheirQueriesAndFragments) {
  SdkFacade::handleOpenUrl("fb123://authorize/cb?code=SECRET-1#access_token=SECRET-2", Json::object(), std::nullopt);
  SdkFacade::handleLaunch(Json{{kLaunchOptionsUrlKey, "vk5://auth?token=SECRET-3"}}, std::nullopt);
  // There is no query to cut off in a text that is not a URL, so the text itself must stay out of
  // the log.
  core().openLink("not a url SECRET-4");
  // Flushed before reading; otherwise the search for the secrets could come up empty merely
  // because the lines had not arrived yet.
  Logger::flushAll();
  const std::string logged = log->all();
  EXPECT_NE(logged.find("fb123://authorize/cb"), std::string::npos);
  EXPECT_NE(logged.find("vk5://auth"), std::string::npos);
  // All four planted values share this prefix, so one search covers them; a failure prints the
  // log.
  EXPECT_EQ(logged.find("SECRET"), std::string::npos) << logged;
  EXPECT_EQ(state().launchUrl(), "vk5://auth?token=SECRET-3") << "only the log is shortened";
}

TEST_F(SdkCoreTest, OpenLinkDecodesAndRoutesEveryScheme) {
  const std::string own = strings().appCode() + "://closePage";
  // This link and the next three must each end without any effect; the single bridge call counted
  // below proves it for the bridge.
  core().openLink("");
  core().openLink("   ");
  core().openLink("%%%");           // does not decode
  core().openLink("no url at all"); // decodes, but is not a URL
  // Encoded as a whole, so its scheme can be recognised only after decoding.
  core().openLink(platform::percentEncode(own));
  core().openLink("https%3A%2F%2Fpages.example%2Fa");
  // Has nothing to decode and is neither web nor SDK scheme; it still goes to the system.
  core().openLink("mailto:help@example.com");
  EXPECT_TRUE(app.openedUrls().empty()) << "the system is asked on a later turn";
  settle();
  EXPECT_EQ(bridge().recorder.calls().size(), 1u);
  EXPECT_EQ(bridge().recorder.calls()[0].arguments[0], "closePage");
  EXPECT_EQ(bridge().recorder.calls()[0].arguments[2], "serverValue") << "a screen's or a server's link";
  core().openLink(own, ActionOrigin::channelMessage());
  EXPECT_EQ(bridge().recorder.calls().at(1).arguments[2], "channelMessage") << "a link keeps the origin it is given";
  EXPECT_EQ(app.openedUrls(), (std::vector<std::string>{"https://pages.example/a", "mailto:help@example.com"}));
}

TEST_F(SdkCoreTest, TheAccountPageOpensOnlyWhileLoggedInWithTheTextAsOneQueryValue) {
  useServerConfig(wireSwitches({{"userCentre", Json{{strings().userCentreConfigKeyMap().value("baseUrl", "baseUrl"),
                                                     "https://centre.example/"}}}}));
  // Asked for while logged out: the request is dropped and not kept for later, as only the two
  // later calls give screens.
  SdkFacade::openAccountPage("profile");
  settle();
  EXPECT_TRUE(screens().empty());
  logIn();
  SdkFacade::openAccountPage("profile");
  // Holds characters with a meaning in a URL. They become %26, %3D and %23, so the text stays one
  // value; left as they are, admin=1 would be a parameter of its own and #x a fragment.
  SdkFacade::openAccountPage("a&admin=1#x");
  settle();
  ASSERT_EQ(screens().size(), 2u);
  EXPECT_EQ(screens()[0].kind, ScreenKind::userCentre);
  EXPECT_EQ(jsonParams(screens()[0]), "https://centre.example/" + platform::format(strings().accountPageFormat(), "profile"));
  EXPECT_EQ(jsonParams(screens()[1]),
            "https://centre.example/" + platform::format(strings().accountPageFormat(), "a%26admin%3D1%23x"));
}

// ---- the game's other operations ----------------------------------------------------

TEST_F(SdkCoreTest, BindingWhileLoggedOutOrAlreadyBoundAnswersWithATextAndStartsNoSignIn) {
  std::vector<std::pair<std::optional<Json>, std::optional<std::string>>> answers;
  auto record = [&](std::optional<Json> result, std::optional<std::string> message) {
    answers.emplace_back(std::move(result), std::move(message));
  };
  SdkFacade::bindVkAccount(record);
  SdkFacade::bindFacebookAccount(record);
  auto account = logIn();
  account->vkBound = true;
  // Stored again so that the bound flag is on the current account when the next bind reads it.
  AccountStore::setCurrent(account);
  SdkFacade::bindVkAccount(record);
  ASSERT_EQ(answers.size(), 3u);
  // A refusal has no result and carries a text. All three answers are there without a settle(), so
  // the completion runs within the call.
  EXPECT_EQ(answers[0], std::make_pair(std::optional<Json>(), std::optional<std::string>(texts().serverErrorTitle())));
  EXPECT_EQ(answers[1].second, texts().serverErrorTitle());
  EXPECT_EQ(answers[2], std::make_pair(std::optional<Json>(), std::optional<std::string>(texts().alreadyBoundText())));
  EXPECT_TRUE(vk().recorder.calls().empty());
  EXPECT_TRUE(facebook().recorder.calls().empty());
  EXPECT_TRUE(alerts().empty()) << "nothing is shown";
  EXPECT_TRUE(SdkFacade::isVkBound());
  // The flag was never set on this account; an unset flag reads as not bound.
  EXPECT_FALSE(SdkFacade::isFacebookBound());
}

TEST_F(SdkCoreTest, ASignInThatIsCancelledOrFailsAnswersTheBindWithItsText) {
  logIn();
  // The sign-in is presented over a controller, so the game window needs a root one.
  game->setRootViewController(std::make_shared<platform::ViewController>());
  std::vector<std::optional<std::string>> messages;
  auto record = [&](std::optional<Json> result, std::optional<std::string> message) {
    EXPECT_FALSE(result);
    messages.push_back(message);
  };
  SdkFacade::bindFacebookAccount(record);
  EXPECT_NE(facebook().lastPresenter, nullptr) << "presented over the key window's root";
  FacebookSignInResult cancelled;
  cancelled.cancelled = true;
  ASSERT_TRUE(facebook().answerSignIn(cancelled));
  SdkFacade::bindFacebookAccount(record);
  FacebookSignInResult failed;
  failed.error = platform::Error::make("fb", 3, "No network");
  facebook().answerSignIn(failed);
  SdkFacade::bindVkAccount(record);
  VkSignInResult denied;
  denied.errorText = "Denied";
  vk().answerSignIn(denied);
  // The texts come from three places: the SDK's own text for a cancelled sign-in, the error's
  // description for Facebook, and the service's own text for VK.
  EXPECT_EQ(messages, (std::vector<std::optional<std::string>>{texts().signInCancelledText(), "No network", "Denied"}));
}

TEST_F(SdkCoreTest, RewardedAdsCarryTheUserAndPlacementAsJsonText) {
  std::optional<bool> rewarded;
  // Neither a user nor a placement is known here; both keys must still be sent, with empty texts.
  SdkFacade::showRewardedAd(std::nullopt, [&](bool r) { rewarded = r; });
  logIn("u5");
  SdkFacade::showRewardedAd(std::string("level-end"), [&](bool r) { rewarded = r; });
  ASSERT_EQ(ads().recorder.calls().size(), 2u);
  // The argument is JSON in text form. Parsing it before comparing makes the order of its members
  // irrelevant.
  EXPECT_EQ(platform::parseJson(ads().recorder.calls()[0].arguments[0].get<std::string>()),
            (Json{{strings().adUserIdKey(), ""}, {strings().adPlacementKey(), ""}}));
  EXPECT_EQ(platform::parseJson(ads().recorder.calls()[1].arguments[0].get<std::string>()),
            (Json{{strings().adUserIdKey(), "u5"}, {strings().adPlacementKey(), "level-end"}}));
  ads().answerShow(true);
  EXPECT_EQ(rewarded, true);
}

// The shipped app talks to the recording stand-ins for as long as it runs: what they
// keep stays bounded, and the newest calls are the ones kept.
TEST_F(SdkCoreTest, TheStandInsKeepABoundedRecordOfTheirCalls) {
  // Four times the capacity, so the oldest three quarters must be dropped. With a capacity of 100,
  // events 0 to 299 would go and event-300 to event-399 stay.
  const int total = static_cast<int>(CallRecorder::kCapacity) * 4;
  for (int i = 0; i < total; ++i) SdkFacade::logFirebaseEvent("event-" + std::to_string(i), Json::object());
  const CallRecorder& recorder = reporter().recorder;
  ASSERT_EQ(recorder.calls().size(), CallRecorder::kCapacity);
  EXPECT_EQ(recorder.dropped(), static_cast<std::size_t>(total) - CallRecorder::kCapacity);
  EXPECT_EQ(recorder.calls().back().arguments.at(0), "event-" + std::to_string(total - 1));
  EXPECT_EQ(recorder.calls().front().arguments.at(0),
            "event-" + std::to_string(total - static_cast<int>(CallRecorder::kCapacity)));
}

TEST_F(SdkCoreTest, TheFacadesPageAndShareOperationsUseTheServerLinks) {
  Json links = Json::object();
  // Only the VK link is set; the Facebook page address is left out on purpose for the check below.
  links[strings().linkSetKeyMap().value("vkGroupUrl", "vkGroupUrl")] = "https://vk.example/group";
  useServerConfig(wireSwitches({{"links", links}}));
  SdkFacade::openVkGroup();
  SdkFacade::openFacebookPage();
  SdkFacade::shareLink("https://game.example");
  SdkFacade::openFriendFinder();
  EXPECT_EQ(vk().recorder.calls().at(0).arguments, Json::array({"https://vk.example/group"}));
  EXPECT_EQ(facebook().recorder.callNames(),
            (std::vector<std::string>{"openPage", "shareLink", "openFriendFinder"}));
  EXPECT_EQ(facebook().recorder.calls()[0].arguments, Json::array({""})) << "no page address: an empty one";
  // A friend finder error is not passed back to the game, so the alert is the only sign of it.
  facebook().answerFriendFinder(platform::Error::make("fb", 1, "Dialog failed"));
  settle();
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(messageOf(*alerts()[0]), "Dialog failed");
}

}  // namespace
}  // namespace sdk
