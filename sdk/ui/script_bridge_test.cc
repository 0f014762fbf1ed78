/*
 * Drives the script bridge through handleAction and checks what leaves it: calls on a recording
 * BridgeActions, scripts evaluated in a scripted page, presented screens, network requests and log
 * lines. The fixture installs the fakes, keeps plain pointers to them for reading, and sends each
 * action through handle(), which settles the UI before the test looks. Results that come from
 * another queue, such as a screenshot's answer, need a further wait on the loop. Recorded calls,
 * scripts and log text pile up during a test, so tests either clear the recorder or compare counts
 * before and after.
 */
#include "sdk/ui/script_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/url_session_fake.h"
#include "platform/uikit/photo_library.h"
#include "platform/webkit/scripted_web_engine.h"
#include "platform/webkit/web_view.h"
#include "sdk/base/pay_info.h"
#include "sdk/base/server_config.h"
#include "sdk/net/account_store.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

using Action = ScriptBridge::Action;

constexpr const char* kPublisherPage = "https://centre.publisher.test/uc/index.html";
constexpr const char* kForeignPage = "https://elsewhere.test/page.html";

// The plain pointers in this fixture own nothing. They stay usable only while the environment and
// the web view keep the objects behind them alive.
class ScriptBridgeTest : public testing::UiFixture {
 protected:
  ScriptBridgeTest() {
    // Requests wait for an answer the test never gives.
    auto fake = std::make_unique<platform::FakeUrlSession>();
    // Taken before std::move hands the fake to the environment, because the unique_ptr is null
    // afterwards. The recorder below is handled the same way.
    session = fake.get();
    EXPECT_TRUE(env.install<platform::UrlSession>(std::move(fake)));
    auto recording = std::make_unique<RecordingBridgeActions>();
    actions = recording.get();
    EXPECT_TRUE(env.install<BridgeActions>(std::move(recording)));
    web.setSnapshotColor(platform::Color{1, 0, 0, 1});
    webView = platform::WebView::create(env, platform::Rect{0, 0, 20, 10});
    // last() is the engine made most recently, so this has to follow WebView::create with no other
    // view made in between. Otherwise scripts() and snapshots() would report on another page.
    engine = &web.last();
    auto centre = std::make_shared<UserCentreConfig>();
    // kPublisherPage lies under this base URL and kForeignPage is on another host, which is the
    // difference the origin tests build on. User centre actions also answer with or open this
    // address when a link brings none.
    centre->baseUrl = "https://centre.publisher.test/uc";
    state().serverConfig()->userCentre = centre;
  }

  // The cast reaches actionNamed(), which the interface does not have. Being a cast to a
  // reference, it throws std::bad_cast if a test has installed some other bridge, such as the
  // recording one.
  ScriptBridge& bridge() { return dynamic_cast<ScriptBridge&>(env.shared<ScriptBridgeInterface>()); }
  const UiStrings& s() { return state().strings().view<UiStrings>(); }
  std::string scheme() { return state().strings().appCode() + "://"; }

  // Settles before returning, so a test can check direct effects on the next line. Passing false
  // for withView sends a null view, the way a link opened by the system arrives.
  void handle(const std::string& name, const platform::Json& body, const ActionOrigin& origin,
              bool withView = true) {
    bridge().handleAction(withView ? webView : nullptr, name, body, origin);
    settle();
  }

  // Fills both the fields a page may read and the ones it must not, each with a recognisable value
  // that AccountInfoHoldsSevenNonSecretFieldsAsALiteral looks for later. The ASSERT leaves only
  // this helper when it fails: the test goes on, without the login status set below.
  void logIn(const std::string& name = "Player") {
    auto account = std::make_shared<AccountRecord>();
    account->userId = "u-1";
    account->userName = name;
    account->token = "tok-123";
    account->passwordDigest = "0123456789abcdef0123456789abcdef";
    account->phone = "+10000000000";
    account->lastLoginTime = "1700000000";
    account->loginType = 2;
    account->facebookBound = true;
    account->facebookAccessToken = "fb-secret";
    account->vkAccessToken = "vk-secret";
    account->extraToken = "extra-secret";
    ASSERT_TRUE(AccountStore::setCurrent(account));
    state().setLoginStatus(3);
  }

  // Counts over the whole log of the test so far. A test that loops has to subtract the count it
  // took before the action.
  int refusals() { return countOf(log->all(), " is not allowed from "); }
  static int countOf(const std::string& text, const std::string& needle) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
  std::vector<std::string> calls() { return actions->recorder.callNames(); }

  // Member initialisers run before the constructor's body, so the scripted factory is already
  // installed when WebView::create is called there.
  platform::ScriptedWebEngineFactory& web = platform::ScriptedWebEngineFactory::install(env);
  platform::ScriptedWebEngine* engine = nullptr;
  std::shared_ptr<platform::WebView> webView;
  // What the bridge evaluated in the page, and how many snapshots it asked for.
  const std::vector<std::string>& scripts() { return engine->evaluatedScripts(); }
  int snapshots() { return engine->snapshotsTaken(); }
  RecordingBridgeActions* actions = nullptr;
  platform::FakeUrlSession* session = nullptr;
};

// What an action did, as far as the bridge's surroundings can see.
struct Effects {
  std::size_t calls = 0;
  std::size_t scripts = 0;
  int snapshots = 0;
  std::size_t windows = 0;
  std::size_t requests = 0;
  // One differing count is enough to make two snapshots unequal, which is how the test below tells
  // an action that ran from one that was refused.
  bool operator==(const Effects&) const = default;
};

// Tries 22 actions from 6 origins, 132 rounds in all. The 11 screen actions run from everywhere;
// the other 11 are refused from the last three origins, which makes 33 refusals. Each round
// compares the effects before and after the action.
TEST_F(ScriptBridgeTest, EachActionRunsOrIsRefusedByItsOrigin) {
  logIn();
  // The order matters: the lambda below tells the origins apart by index, so 0 to 2 may run
  // everything and 3 to 5 only the screen actions. A new origin has to go on the proper side of
  // that limit.
  const std::vector<ActionOrigin> origins = {
      ActionOrigin::ofPage(kPublisherPage), ActionOrigin::channelMessage(), ActionOrigin::serverValue(),
      ActionOrigin::systemLink(),           ActionOrigin::ofPage(kForeignPage), ActionOrigin::ofPage(""),
  };
  // Every origin but the last three may run every action.
  auto trusted = [](std::size_t originIndex) { return originIndex < 3; };
  // Action values that run from any origin, counted from 1 like the loop below. Number 5 is the
  // open-link action and runs for a system link; number 4, logout, is missing here and is refused
  // for one.
  const std::vector<int> screenActions = {1, 2, 5, 6, 7, 13, 15, 16, 17, 20, 22};

  const UiStrings& t = s();
  // Listed in the order of the Action values, so index 0 holds action 1. The actionNamed() check
  // in the loop fails if the two orders drift apart, and the size check fails when an action is
  // added without a name here.
  const std::vector<std::string> names = {
      t.bridgeBindAccountAction(),    t.bridgeBindPhoneAction(),    t.bridgeConfirmLogoutAction(),
      t.bridgeLogoutAction(),         t.bridgeOpenLinkAction(),     t.bridgeUserCentreAction(),
      t.bridgeCloseAllAction(),       t.bridgeSwitchAccountAction(), t.bridgeAccountInfoAction(),
      t.bridgeAccountRequestAction(), t.bridgeUserCentreUrlAction(), t.bridgeTokenAction(),
      t.bridgePopupAction(),          t.bridgeScreenshotAction(),   t.bridgeCloseTopAction(),
      t.bridgeBackAction(),           t.bridgeAccountPageAction(),  t.bridgePayAction(),
      t.bridgeShareAction(),          t.bridgeFacebookPageAction(), t.bridgeBindFacebookAction(),
      t.bridgeFriendFinderAction(),
  };
  ASSERT_EQ(names.size(), static_cast<std::size_t>(ScriptBridge::kActionCount));
  // The web screens register these two as their script-message handlers.
  EXPECT_EQ(t.bridgePayAction(), t.webPayMessageName());
  EXPECT_EQ(t.bridgeAccountPageAction(), t.webSubPageMessageName());

  for (int number = 1; number <= ScriptBridge::kActionCount; ++number) {
    const std::string& name = names[static_cast<std::size_t>(number - 1)];
    ASSERT_FALSE(name.empty()) << number;
    EXPECT_EQ(bridge().actionNamed(name), static_cast<Action>(number)) << name;
    // A body each action can act on.
    platform::Json body = scheme() + name + "?url=https%3A%2F%2Fshop.test%2Fp&type=" + t.bridgePopupTypeValue();
    // The account page action passes its text on unchanged and pay parses its text as an order
    // object, so these two get bodies of their own instead of the link.
    if (number == 17) body = "profile";
    if (number == 18) body = R"({"game_order_id":"g-1","product_id":"p","amount":"1.00"})";
    for (std::size_t o = 0; o < origins.size(); ++o) {
      // A screen under the action, so that closing shows.
      ScreenRouter::openScreen(ScreenKind::payChannel);
      // The screen has to be on the stack before the counts are taken, or its own arrival would
      // pass for an effect of the action.
      settle();
      const Effects before{actions->recorder.calls().size(), scripts().size(), snapshots(),
                           manager().presentationStack().size(), session->requestCount()};
      const int refusedBefore = refusals();
      handle(name, body, origins[o]);
      const bool expected = trusted(o) || std::find(screenActions.begin(), screenActions.end(), number) !=
                                              screenActions.end();
      // The account request goes out through the transport's queue.
      if (number == 10 && expected) {
        // handle() does not wait for that queue, so without this the request could be missing from
        // the counts below. A wait that runs out is not reported here; the comparison then finds
        // no change and fails.
        loop().runUntil([&] { return session->requestCount() > before.requests; }, 10);
      }
      const Effects after{actions->recorder.calls().size(), scripts().size(), snapshots(),
                          manager().presentationStack().size(), session->requestCount()};
      SCOPED_TRACE(name + " from " + actionSourceName(origins[o].source) + " " + origins[o].pageUrl);
      // Checks both directions: a permitted action must change at least one count and log no
      // refusal, while a refused one must leave all five counts as they were and log exactly one.
      EXPECT_EQ(!(before == after), expected);
      EXPECT_EQ(refusals() - refusedBefore, expected ? 0 : 1);
      // The screenshot's answer comes from the photo library's queue.
      if (number == 14 && expected) {
        // By now the action has already shown in another count, so this checks only that the
        // answer arrives. It also keeps a late script from being counted in the next round.
        EXPECT_TRUE(loop().runUntil([&] { return scripts().size() > after.scripts; }, 10));
      }
      // Removes whatever this round left open, including alerts, and gives the dismissals time to
      // end, so that the next round does not count a screen that is still closing.
      ScreenRouter::closeAllScreens();
      manager().dismissAll();
      loop().advance(2);
      settle();
    }
  }
}

TEST_F(ScriptBridgeTest, BlankAndUnknownNamesDoNothing) {
  // The explicit length 8 keeps the zero byte and the x after it, so a lookup that stopped at the
  // zero byte would wrongly see "logout". The upper-case entry checks that case counts.
  const std::vector<std::string> names = {"", " ", "\t\n", "no-such-action", "LOGOUT", std::string("logout\0x", 8)};
  for (const std::string& name : names) {
    // The body is a logout link and the origin may run every action, so the name alone decides
    // that nothing happens. An action is never picked from the body.
    handle(name, platform::Json(scheme() + "logout"), ActionOrigin::channelMessage());
    EXPECT_TRUE(calls().empty()) << name;
  }
  EXPECT_EQ(refusals(), 0);
}

TEST_F(ScriptBridgeTest, ARefusedActionIsLoggedWithItsOriginButNeverItsQuery) {
  logIn();
  // A foreign page posts the pay message, navigates to the logout link; another app opens
  // the switch-account link.
  handle(s().bridgePayAction(), platform::Json(R"({"game_order_id":"g","product_id":"p","amount":"1.00"})"),
         ActionOrigin::ofPage(std::string(kForeignPage) + "?session=secret-query"));
  // The secret sits in the body here and in the page's address in the call before, so the search
  // of the log below covers both ways a query could get into it.
  handle(s().bridgeLogoutAction(), platform::Json(scheme() + "logout?token=secret-query"),
         ActionOrigin::ofPage(kForeignPage));
  handle(s().bridgeSwitchAccountAction(), platform::Json(scheme() + "switchaccount?x=secret-query"),
         ActionOrigin::systemLink(), false);
  EXPECT_TRUE(calls().empty());
  // One line for each refused call. For a page the line carries the host without path or query,
  // for a link only the name of its source.
  EXPECT_EQ(refusals(), 3);
  const std::string all = log->all();
  EXPECT_EQ(all.find("secret-query"), std::string::npos) << all;
  EXPECT_NE(all.find("page elsewhere.test"), std::string::npos) << all;
  EXPECT_NE(all.find("systemLink"), std::string::npos) << all;
}

// Any origin may run the open-link action, so the inner link must keep the origin of the outer
// one. Here a foreign page wraps a logout link; passed on as coming from anywhere else, it could
// be judged by the wrong rule.
TEST_F(ScriptBridgeTest, AnOpenLinkActionHandsItsOriginOn) {
  handle(s().bridgeOpenLinkAction(),
         platform::Json(scheme() + "openlink?url=" + "gameshell%3A%2F%2Flogout&other=1"),
         ActionOrigin::ofPage(kForeignPage));
  ASSERT_EQ(actions->recorder.calls().size(), 1u);
  EXPECT_EQ(actions->recorder.calls()[0].arguments,
            platform::Json::array({"gameshell://logout", "page", kForeignPage}));
}

TEST_F(ScriptBridgeTest, QueryPiecesWithoutExactlyOneEqualsSignAreSkipped) {
  const std::string share = s().bridgeShareAction();
  struct Case {
    std::string query;
    std::vector<std::string> expected;  // recorded call name, argument
  };
  // A piece counts only with exactly one equals sign: "url==x" has two and is dropped, so the
  // image after it is shared, and a bare "image" has none. An empty value counts as missing. So
  // does one that does not decode, like %zz, or one that decodes to invalid UTF-8, like %FF%FE,
  // while %E2%9C%93 gives a check mark.
  const std::vector<Case> cases = {
      {"url=https%3A%2F%2Fa.test%2F", {"shareLink", "https://a.test/"}},
      {"url==x&image=https%3A%2F%2Fi.test%2Fp.png", {"shareImageFromUrl", "https://i.test/p.png"}},
      {"url=a=b&image", {}},
      {"url&image&", {}},
      {"url=&image=", {}},
      {"url=%zz&image=ok", {"shareImageFromUrl", "ok"}},
      {"url=%E2%9C%93", {"shareLink", "\xE2\x9C\x93"}},
      {"url=%FF%FE", {}},
  };
  for (const Case& c : cases) {
    actions->recorder.clear();
    handle(share, platform::Json(scheme() + share + "?" + c.query), ActionOrigin::channelMessage());
    if (c.expected.empty()) {
      EXPECT_TRUE(calls().empty()) << c.query;
    } else {
      ASSERT_EQ(actions->recorder.calls().size(), 1u) << c.query;
      EXPECT_EQ(actions->recorder.calls()[0].name, c.expected[0]) << c.query;
      EXPECT_EQ(actions->recorder.calls()[0].arguments[0], c.expected[1]) << c.query;
    }
  }
  // Popup: a type that is not the popup value closes the top screen instead.
  ScreenRouter::openScreen(ScreenKind::payChannel);
  settle();
  // Includes the screen just opened, so the stack has at least one entry and shown - 1 cannot wrap
  // around.
  const std::size_t shown = manager().presentationStack().size();
  actions->recorder.clear();
  handle(s().bridgePopupAction(), platform::Json(scheme() + "popup?type=other&url=x"), ActionOrigin::channelMessage());
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(manager().presentationStack().size(), shown - 1);
  handle(s().bridgePopupAction(), platform::Json(scheme() + "popup?type=" + s().bridgePopupTypeValue() + "&url=u"),
         ActionOrigin::channelMessage());
  ASSERT_EQ(calls(), std::vector<std::string>{"openWebPopup"});
  // The popup receives the whole decoded query as an object, its type included. The outer
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(actions->recorder.calls()[0].arguments[0],
            (platform::Json{{"type", s().bridgePopupTypeValue()}, {"url", "u"}}));
}

TEST_F(ScriptBridgeTest, UserCentreDropsAFourCharacterPrefixOrOpensTheConfiguredPage) {
  const std::string name = s().bridgeUserCentreAction();
  struct Case {
    std::string body;
    std::string expected;
  };
  // The first four characters after the question mark are dropped whatever they are: "url=" and
  // "xyz!" go alike, and "abcd" leaves nothing, so the configured page opens. The rest is
  // percent-decoded and may point to any host. A body without a query also opens the configured
  // page.
  const std::vector<Case> cases = {
      {scheme() + name, "https://centre.publisher.test/uc"},
      {scheme() + name + "?", "https://centre.publisher.test/uc"},
      {scheme() + name + "?abcd", "https://centre.publisher.test/uc"},
      {scheme() + name + "?url=https%3A%2F%2Fcentre.publisher.test%2Fuc%2Forders%3Fa%3D1",
       "https://centre.publisher.test/uc/orders?a=1"},
      {scheme() + name + "?xyz!https://other.test/p", "https://other.test/p"},
      {"not a url", "https://centre.publisher.test/uc"},
  };
  for (const Case& c : cases) {
    actions->recorder.clear();
    handle(name, platform::Json(c.body), ActionOrigin::systemLink(), false);
    ASSERT_EQ(calls(), std::vector<std::string>{"openWebPanel"}) << c.body;
    EXPECT_EQ(actions->recorder.calls()[0].arguments[0], c.expected) << c.body;
  }
  // A rest that does not decode opens nothing.
  actions->recorder.clear();
  // After "url=" is dropped, %E0%A4 holds the first two bytes of a three-byte UTF-8 character.
  // Such a rest does not fall back to the configured page, unlike an empty one.
  handle(name, platform::Json(scheme() + name + "?url=%E0%A4"), ActionOrigin::systemLink(), false);
  EXPECT_TRUE(calls().empty());
}

TEST_F(ScriptBridgeTest, AccountPageNeedsALoggedInPlayerAndATextBody) {
  const std::string name = s().bridgeAccountPageAction();
  handle(name, platform::Json("orders"), ActionOrigin::ofPage(kPublisherPage));
  EXPECT_TRUE(calls().empty());
  logIn();
  // The player is logged in by now, so only the body's type can stop this call. The single
  // recorded call below must come from the text body after it.
  handle(name, platform::Json(42), ActionOrigin::ofPage(kPublisherPage));
  handle(name, platform::Json("orders"), ActionOrigin::ofPage(kPublisherPage));
  ASSERT_EQ(calls(), std::vector<std::string>{"openAccountPage"});
  EXPECT_EQ(actions->recorder.calls()[0].arguments[0], "orders");
}

TEST_F(ScriptBridgeTest, PayTakesAnOrderObjectAsJsonTextAndNothingElse) {
  const std::string name = s().bridgePayAction();
  const ActionOrigin page = ActionOrigin::ofPage(kPublisherPage);
  // The fourth body is a complete object of 7 characters followed by two zero bytes, which shows
  // that trailing bytes spoil the text. The run of about a million opening braces must be turned
  // down without exhausting the stack. An object that arrives already parsed is not in this list,
  // because it does start a payment; see BadBodiesNeverCrash.
  for (const platform::Json& bad :
       {platform::Json(nullptr), platform::Json(7), platform::Json("[1,2]"), platform::Json(std::string("{\"a\":1}\0\0", 9)),
        platform::Json("{"), platform::Json(std::string(1 << 20, '{')), platform::Json::array({1})}) {
    handle(name, bad, page);
  }
  EXPECT_TRUE(calls().empty());
  handle(name, platform::Json(R"({"game_order_id":"g-1","product_id":"gold","amount":"6.00"})"), page);
  ASSERT_EQ(calls(), std::vector<std::string>{"startPay"});
  const platform::Json& args = actions->recorder.calls()[0].arguments;
  EXPECT_EQ(args[1], true);
  // Reading the recorded dictionary back as a PayInfo checks that the page's keys reach the right
  // fields, for example game_order_id to gameOrderId.
  auto info = fromDictionary<PayInfo>(args[0]);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->gameOrderId, "g-1");
  EXPECT_EQ(info->productId, "gold");
}

TEST_F(ScriptBridgeTest, AccountInfoHoldsSevenNonSecretFieldsAsALiteral) {
  // Quotes, backslashes, the end of a script element, line separators and emoji.
  const std::string hostile = "A\"b'c\\d</script><script>alert(1)</script>\xE2\x80\xA8\xE2\x80\xA9<!--\xF0\x9F\x98\x80";
  logIn(hostile);
  handle(s().bridgeAccountInfoAction(), nullptr, ActionOrigin::ofPage(kPublisherPage));
  ASSERT_EQ(scripts().size(), 1u);
  const std::string& script = scripts().front();
  EXPECT_EQ(script.find("</script"), std::string::npos) << script;
  EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(script.find("<!--"), std::string::npos);
  // The first string is half of the password digest, so a shortened digest would be found too. The
  // login token is not in this list: it is one of the seven fields the page receives.
  for (const char* secret : {"0123456789abcdef", "fb-secret", "vk-secret", "extra-secret"})
    EXPECT_EQ(script.find(secret), std::string::npos) << secret;
  // The literal between the template's parentheses is JSON that reads back byte for byte.
  const std::size_t open = script.find('(', script.find("onAccountInfo("));
  // Cuts off everything up to the opening parenthesis and the script's last character. For f({})
  // the size is 5 and open is 1, so two characters from index 2 remain: {}. The template must
  // therefore end in its closing parenthesis, with no semicolon after it.
  auto value = platform::parseJson(script.substr(open + 1, script.size() - open - 2));
  ASSERT_TRUE(value) << script;
  const platform::Json& account = (*value)[s().bridgeAccountMemberKey()];
  // An exact count, so a field added to the answer fails here until someone decides that pages may
  // see it.
  ASSERT_EQ(account.size(), 7u);
  EXPECT_EQ(account[s().bridgeUserNameKey()], hostile);
  EXPECT_EQ(account[s().bridgeUserIdKey()], "u-1");
  EXPECT_EQ(account[s().bridgeTokenKey()], "tok-123");
  EXPECT_EQ(account[s().bridgePhoneKey()], "+10000000000");
  EXPECT_EQ(account[s().bridgeLastLoginTimeKey()], "1700000000");
  EXPECT_EQ(account[s().bridgeLoginTypeKey()], 2);
  EXPECT_EQ(account[s().bridgeBindingsKey()][s().bridgeFacebookBoundKey()], true);
}

TEST_F(ScriptBridgeTest, TokenAndUserCentreUrlAreAnsweredAsTextLiterals) {
  logIn();
  handle(s().bridgeTokenAction(), nullptr, ActionOrigin::ofPage(kPublisherPage));
  handle(s().bridgeUserCentreUrlAction(), nullptr, ActionOrigin::ofPage(kPublisherPage));
  ASSERT_EQ(scripts().size(), 2u);
  // The literal brings its own quotes, so the script template must not add any. The slashes of the
  // address below stay as they are, since a slash is escaped only where it follows a less-than
  // sign.
  EXPECT_EQ(scripts()[0], platform::format(s().bridgeTokenScript(), "\"tok-123\""));
  EXPECT_EQ(scripts()[1], platform::format(s().bridgeUserCentreUrlScript(), "\"https://centre.publisher.test/uc\""));
  // Without the page's view there is nothing to answer into.
  handle(s().bridgeTokenAction(), nullptr, ActionOrigin::channelMessage(), false);
  // A channel message may run the token action, so it is the null view and not the origin that
  // prevents an answer.
  EXPECT_EQ(scripts().size(), 2u);
}

TEST_F(ScriptBridgeTest, JavaScriptLiteralsStayInsideThePage) {
  struct Case {
    platform::Json value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {platform::Json("a\"b\\c"), R"("a\"b\\c")"},
      {platform::Json("</script>"), R"("<\/script>")"},
      {platform::Json("<!--x"), R"("\u003C!--x")"},
      {platform::Json("\xE2\x80\xA8|\xE2\x80\xA9"), R"("\u2028|\u2029")"},
      {platform::Json("\n\x01"), R"("\n\u0001")"},
      {platform::Json("bad\xFF"), "\"bad\xEF\xBF\xBD\""},
      {platform::Json(1), "1"},
      {platform::Json(nullptr), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(javaScriptLiteral(c.value), c.expected);
}

TEST_F(ScriptBridgeTest, ScreenshotLandsInThePhotoLibraryAndThePageHearsTheFlag) {
  auto& library = env.shared<platform::PhotoLibrary>();
  const std::string name = s().bridgeScreenshotAction();
  handle(name, nullptr, ActionOrigin::ofPage(kPublisherPage));
  ASSERT_TRUE(loop().runUntil([&] { return !scripts().empty(); }, 10));
  EXPECT_EQ(scripts().back(), platform::format(s().bridgeScreenshotScript(), "1"));
  EXPECT_EQ(library.savedPhotos().size(), 1u);

  // Denied access, and a snapshot without a picture: the page hears 0, once each.
  library.setAuthorizationStatus(platform::PhotoAuthorizationStatus::denied);
  handle(name, nullptr, ActionOrigin::ofPage(kPublisherPage));
  ASSERT_TRUE(loop().runUntil([&] { return scripts().size() == 2; }, 10));
  // Access is given back first, so that the empty frame is the only possible cause of the next 0.
  library.setAuthorizationStatus(platform::PhotoAuthorizationStatus::authorized);
  webView->setFrame(platform::Rect{0, 0, 0, 0});  // a snapshot of nothing has no picture
  handle(name, nullptr, ActionOrigin::ofPage(kPublisherPage));
  ASSERT_TRUE(loop().runUntil([&] { return scripts().size() == 3; }, 10));
  EXPECT_EQ(scripts()[1], platform::format(s().bridgeScreenshotScript(), "0"));
  EXPECT_EQ(scripts()[2], platform::format(s().bridgeScreenshotScript(), "0"));
  // Still the one photo from the first call: neither failed attempt saved anything.
  EXPECT_EQ(library.savedPhotos().size(), 1u);
}

TEST_F(ScriptBridgeTest, ConfirmLogoutLogsOutOnlyOnTheConfirmButton) {
  const UiTexts& t = state().uiTexts();
  // Cancel is tapped in the first round and the confirm button in the second. The recorder is not
  // cleared in between, so the single logout expected at the end is the total of both rounds.
  for (const std::string& button : {t.cancelButtonTitle(), t.okButtonTitle()}) {
    handle(s().bridgeConfirmLogoutAction(), nullptr, ActionOrigin::ofPage(kPublisherPage));
    ASSERT_TRUE(ui.findByText(t.view<UiLayerTexts>().bridgeLogoutQuestion()));
    loop().advance(0.5);  // the alert has faded in
    settle();
    auto view = ui.findByText(button);
    ASSERT_TRUE(view) << button;
    ui.tap(*view);
    // Lets this alert go away before the next round asks again, so that its lookups find the new
    // alert.
    loop().advance(1);
    settle();
  }
  EXPECT_EQ(calls(), std::vector<std::string>{"logout"});
}

TEST_F(ScriptBridgeTest, BindFacebookShowsTheMessageOrTheBoundToast) {
  const UiTexts& t = state().uiTexts();
  handle(s().bridgeBindFacebookAction(), nullptr, ActionOrigin::ofPage(kPublisherPage));
  // Calling an empty std::function would throw, so the test stops here if the action never asked
  // for a binding.
  ASSERT_TRUE(actions->bindCompletion);
  // The first argument is the result and the second a message. A message is shown as it stands; a
  // result without one brings up the bound toast, as the second half checks.
  actions->bindCompletion(std::nullopt, std::string("That account is bound elsewhere"));
  settle();
  EXPECT_TRUE(ui.findByText("That account is bound elsewhere"));
  manager().dismissAll();
  loop().advance(2);
  handle(s().bridgeBindFacebookAction(), nullptr, ActionOrigin::ofPage(kPublisherPage));
  actions->bindCompletion(platform::Json::object(), std::nullopt);
  settle();
  EXPECT_TRUE(ui.findByText(t.view<UiLayerTexts>().bridgeFacebookBoundText()));
}

TEST_F(ScriptBridgeTest, BadBodiesNeverCrash) {
  // Some actions, such as the account page, stop early without a player. Logging in lets them get
  // as far as the body.
  logIn();
  // Ten bodies for each of the 22 actions, sent from an origin that may run them all, so none is
  // turned away before its body is read. They cover wrong types, great length, 65536 percent signs
  // with no valid escape, broken UTF-8 and a zero byte, which the explicit length 28 keeps in the
  // text.
  const std::vector<platform::Json> bodies = {
      platform::Json(nullptr),
      platform::Json(-1.5),
      platform::Json(true),
      platform::Json::array({platform::Json::object({{"url", "x"}})}),
      platform::Json::object({{"a", platform::Json::object({{"b", platform::Json::array({1, 2})}})}}),
      platform::Json(std::string(1 << 20, 'x')),
      platform::Json(scheme() + "x?url=" + std::string(1 << 16, '%')),
      platform::Json(std::string("gameshell://openlink?url=a\0b", 28)),
      platform::Json(scheme() + "share?url=%G0&image=%"),
      platform::Json("gameshell://\xFF\xFE?url=\xC3"),
  };
  for (int number = 1; number <= ScriptBridge::kActionCount; ++number) {
    // Finds the name by asking the bridge, so the order of this list does not matter. The match is
    // returned as a copy because the list's strings are gone after the loop. Without a match the
    // name is empty, and a blank name does nothing.
    const std::string name = [&] {
      for (const std::string& candidate :
           {s().bridgeBindAccountAction(), s().bridgeBindPhoneAction(), s().bridgeConfirmLogoutAction(),
            s().bridgeLogoutAction(), s().bridgeOpenLinkAction(), s().bridgeUserCentreAction(),
            s().bridgeCloseAllAction(), s().bridgeSwitchAccountAction(), s().bridgeAccountInfoAction(),
            s().bridgeAccountRequestAction(), s().bridgeUserCentreUrlAction(), s().bridgeTokenAction(),
            s().bridgePopupAction(), s().bridgeScreenshotAction(), s().bridgeCloseTopAction(),
            s().bridgeBackAction(), s().bridgeAccountPageAction(), s().bridgePayAction(), s().bridgeShareAction(),
            s().bridgeFacebookPageAction(), s().bridgeBindFacebookAction(), s().bridgeFriendFinderAction()})
        if (bridge().actionNamed(candidate) == static_cast<Action>(number)) return candidate;
      return std::string();
    }();
    for (const platform::Json& body : bodies) handle(name, body, ActionOrigin::channelMessage());
  }
  // No popup from a body without the popup type, no payment from anything but an object.
  EXPECT_EQ(actions->recorder.count("openWebPopup"), 0);
  // The object body has none of an order's fields and still reaches startPay once, so the bridge
  // itself checks only that it has an object.
  EXPECT_EQ(actions->recorder.count("startPay"), 1) << "the nested object only";
}

}  // namespace
}  // namespace sdk
