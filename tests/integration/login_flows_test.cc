// The login flows against the publisher emulator: the automatic choice at login time,
// every login-screen action, the game's bindings, role reports and session renewal.

#include <gtest/gtest.h>

#include <httplib.h>

#include "platform/foundation/string_format.h"
#include "sdk/account/account_texts.h"
#include "sdk/account/login_flows.h"
#include "sdk/base/digest.h"
#include "sdk/base/phone_account_choice.h"
#include "sdk/net/net_strings.h"
#include "sdk/ui/toast.h"
#include "tests/integration/core_integration_fixture.h"

namespace integration {
namespace {

using platform::Json;
using sdk::AccountStore;

// Drives the SDK's login paths against an emulated publisher server, both through the calls a game
// makes and through the actions behind the login screens. A test starts the emulator and the SDK,
// triggers a login, and plays the server's or partner's part with faults, expired tokens or
// sign-in answers. It then compares the login status, the account store, the visible screens and
// alerts, the calls to the game's delegate and the requests the emulator counted. Status 0 lets
// the next login run, 2 means a login is open in the screens, and 3 means logged in. Timed work
// needs the virtual clock moved on by hand.
class LoginFlowsIT : public CoreIntegration {
 protected:
  // The emulator comes up before the SDK, and `admin` is made last from the emulator's port, so it
  // is null until this has run. A test that must store an account before the SDK starts runs the
  // first steps itself and does without `admin`.
  void start(const Json& changes = Json::object()) {
    startEmulator(scenarioWith(changes));
    startSdk();
    ASSERT_TRUE(waitForStartUp());
    admin = std::make_unique<httplib::Client>("127.0.0.1", emulator->port());
  }
  sdk::LoginFlows& flows() { return core().loginFlows(); }

  // Waits for a screen action's `done`.
  template <class Action>
  void runAction(Action action) {
    // `done` tells only that the action ended, not that it succeeded, so callers check the status,
    // the alerts or the store afterwards. The flag is a local captured by reference, which is why
    // the wait belongs in this function.
    bool done = false;
    action([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; })) << "the action never called done";
  }
  // A login-screen state: the game asked for a login and the screens are up.
  void screensUp() {
    // Only the status is written and no screen is opened; a test that needs a visible screen also
    // calls openLoginAreaScreen.
    state().setLoginStatus(2);
  }
  // The live verification code of a phone, read from the emulator's admin interface.
  std::string codeOf(const std::string& phone, const std::string& area) {
    // The values go into the query unescaped, so pass plain digits. Without an answer of status
    // 200, or without a "code" field, the result is an empty string, which then fails as a wrong
    // code in the calling test.
    auto result = admin->Get(("/admin/codes?phone=" + phone + "&areaCode=" + area).c_str());
    if (!result || result->status != 200) return {};
    return platform::parseJson(result->body).value_or(Json()).value("code", std::string());
  }
  bool sendCode(const std::string& phone, const std::string& area) {
    // The optional keeps "not answered yet" apart from "answered false". A timeout records a
    // failure and returns false, so the caller's ASSERT_TRUE stops the test there.
    std::optional<bool> ok;
    flows().sendVerificationCode("login", phone, area, [&](bool flag) { ok = flag; });
    EXPECT_TRUE(waitFor([&] { return ok.has_value(); }));
    return ok.value_or(false);
  }
  void logOutAndSettle() {
    // The clock moves on 3 s so that what the logout leaves to timers has run before the next
    // login; the role report test likewise sees didLogout only after such an advance.
    core().logout();
    advance(3.0);
  }
  std::string currentName() {
    // An empty result can mean no current account or a current account without a name; a test that
    // must tell them apart asks the store directly.
    auto account = AccountStore::currentAccount();
    return account && account->userName ? *account->userName : std::string();
  }
  const Json& lastRequest(const std::string& operation) {
    // The exchanges are kept in a member because the returned reference points into them. The next
    // call replaces the vector, so use or copy a result before asking for another. With no request
    // recorded, a shared null value is returned.
    lastExchanges = emulator->exchanges(operation);
    static const Json kNull;
    return lastExchanges.empty() ? kNull : lastExchanges.back().request;
  }
  std::string alertA(const std::string& serverMessage) {
    // The expected text is built from the SDK's own format string and error code, so the tests
    // compare whole messages without repeating the wording.
    return platform::format(strings().failureMessageFormat(), serverMessage, strings().serverErrorCode());
  }

  // Speaks to the emulator past the SDK: it reads codes, resets the server, creates accounts and
  // expires tokens.
  std::unique_ptr<httplib::Client> admin;
  std::vector<server::Exchange> lastExchanges;
};

// ---- the automatic choice -----------------------------------------------------------

TEST_F(LoginFlowsIT, ARefusedTokenLoginDropsTheCurrentAccountAndOpensTheSavedList) {
  // Guest login is on: the saved account must not give way to a new guest unasked.
  startEmulator(scenarioWith({{"switches", {{"autoGuestLogin", true}}}}));
  // This record stands for an account left by an earlier launch, so it is stored before the SDK
  // starts. It holds a token the server refuses and no password, which leaves no way to renew the
  // session.
  auto stale = std::make_shared<sdk::AccountRecord>();
  stale->userId = "ghost";
  stale->userName = "ghost";
  stale->token = "stale";
  // The current account and the saved list are stored separately. The refusal must clear the first
  // and leave the second, so the record goes into both.
  AccountStore::setCurrent(stale);
  AccountStore::saveToList(stale);
  startSdk();
  ASSERT_TRUE(waitForStartUp());
  sdk::SdkFacade::login();
  ASSERT_TRUE(waitFor([&] { return !screens().empty(); }));
  // Screen kinds are compared by number throughout: 0 is the first-login screen, 1 the
  // saved-account list, 7 the guest credentials and 8 the chooser for a phone with several
  // accounts.
  EXPECT_EQ(screenKinds(), std::vector<int>{1});
  EXPECT_EQ(AccountStore::currentAccount(), nullptr);
  EXPECT_EQ(AccountStore::savedAccounts().size(), 1u) << "still saved: the player may choose it again";
  EXPECT_EQ(requests("tokenLoginUrl"), 1u);
  EXPECT_EQ(requests("passwordLoginUrl"), 0u) << "no stored password to renew with";
  EXPECT_EQ(requests("quickLoginUrl"), 0u) << "no new guest";
  EXPECT_EQ(state().loginStatus(), 2u);
  EXPECT_TRUE(alerts().empty()) << "a failed token re-login is not shown";
  EXPECT_TRUE(delegate->calls.empty());
}

// The first login finds an empty store and makes a guest; the second finds that guest as the
// current account and renews it by token. With the store emptied again, the third has to ask for a
// guest, which the server refuses.
TEST_F(LoginFlowsIT, TheCurrentAccountLogsInAgainByTokenAndAFailedGuestLoginShowsAlertA) {
  start({{"switches", {{"autoGuestLogin", true}}}});
  sdk::SdkFacade::login();
  ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 1; }));
  // This is a copy, because the second login overwrites `lastLogin` and the two tokens are
  // compared below.
  const Json first = *delegate->lastLogin;
  // As at the next launch: the status starts at 0 and the current account is stored.
  state().setLoginStatus(0);
  sdk::SdkFacade::login();
  ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 2; }));
  EXPECT_EQ((*delegate->lastLogin)["id"], first["id"]);
  EXPECT_NE((*delegate->lastLogin)["token"], first["token"]) << "the token was renewed";
  EXPECT_EQ(requests("tokenLoginUrl"), 1u);
  EXPECT_EQ(requests("quickLoginUrl"), 1u);

  logOutAndSettle();
  // Both the current account and the saved list must go, or the next login would renew or offer
  // the old guest instead of asking for a new one. The loop runs over a copy of the list while
  // entries are removed.
  AccountStore::clearCurrent();
  auto saved = AccountStore::savedAccounts();
  for (const auto& a : saved) AccountStore::removeFromList(a);
  // Added without a count, the fault hits one request and is used up, so the login after the alert
  // gets its guest.
  emulator->addFault("quickLoginUrl", Json{{"kind", "error_status"}, {"message", "No guests today"}});
  sdk::SdkFacade::login();
  ASSERT_TRUE(waitFor([&] { return !alerts().empty(); }));
  EXPECT_EQ(titleOf(*alerts()[0]), texts().serverErrorTitle());
  EXPECT_EQ(messageOf(*alerts()[0]), alertA("No guests today"));
  EXPECT_EQ(state().loginStatus(), 0u) << "the alert only informs: the next login may run";
  pressAlertButton(0);
  delegate->calls.clear();
  sdk::SdkFacade::login();
  ASSERT_TRUE(waitFor([&] { return !delegate->calls.empty(); }));
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didLogin"});
  // One request made the first guest, one was refused and one succeeded after the alert: 1 + 1 + 1
  // = 3. The token renewal added none.
  EXPECT_EQ(requests("quickLoginUrl"), 3u);
}

// A saved account whose session token the server refuses logs in again with its stored
// password digest, as a registered player or as a guest with guest login on; only when
// that is refused too does the saved-account list open, and never a new guest.
TEST_F(LoginFlowsIT, ARefusedSessionIsRenewedByTheStoredPasswordAndOtherwiseOpensTheSavedList) {
  start({{"switches", {{"autoGuestLogin", true}}}});
  // `registered` picks how the account is made, by registration or as an automatic guest.
  // `passwordRefused` adds a second refusal after the token's, which turns the expected end from a
  // renewed login into the saved list.
  struct Case {
    const char* label;
    bool registered;
    bool passwordRefused;
  };
  for (const Case& c : {Case{"guest", false, false}, Case{"registered", true, false},
                        Case{"registered, password refused", true, true}}) {
    SCOPED_TRACE(c.label);
    // The cases share one emulator but expect absolute counts: the guest case leaves one
    // passwordLoginUrl request, and the registered case expects exactly 1 again. "erin" is also
    // registered in two cases, so the server must forget her in between.
    ASSERT_EQ(admin->Post("/admin/reset")->status, 200);
    AccountStore::clearCurrent();
    for (const auto& a : AccountStore::savedAccounts()) AccountStore::removeFromList(a);
    delegate->calls.clear();
    if (c.registered) {
      screensUp();
      runAction([&](auto done) { flows().registerAccount("erin", "pw-e", done); });
    } else {
      sdk::SdkFacade::login();
    }
    ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3; }));
    // The id is noted before the token expires, to prove later that the renewed login is the same
    // account and not a new one.
    const std::string id = AccountStore::currentAccount()->userId.value_or("");
    ASSERT_EQ(admin->Post("/admin/accounts/expire-token", Json{{"userId", id}}.dump(), "application/json")->status, 200);
    if (c.passwordRefused) emulator->addFault("passwordLoginUrl", Json{{"kind", "error_status"}, {"message", "Locked"}});
    // The wait in the refused case ends as soon as any screen is up, so a screen left from the
    // first login would end it too early and spoil the comparison of screen kinds.
    sdk::ScreenRouter::closeAllScreens();
    settle();
    delegate->calls.clear();
    state().setLoginStatus(0);  // as at the next launch
    sdk::SdkFacade::login();
    if (!c.passwordRefused) {
      ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 1; }));
      EXPECT_EQ((*delegate->lastLogin)["id"], id) << "the same account, renewed";
      EXPECT_EQ(requests("passwordLoginUrl"), 1u);
      EXPECT_TRUE(alerts().empty());
    } else {
      ASSERT_TRUE(waitFor([&] { return !screens().empty(); }));
      EXPECT_EQ(screenKinds(), std::vector<int>{1});
      EXPECT_EQ(AccountStore::currentAccount(), nullptr);
      EXPECT_EQ(state().loginStatus(), 2u);
    }
    // In the guest case the one quick login is the one that made the account during set-up, so 1
    // means that the renewal added none. A registered account needs none at all.
    EXPECT_EQ(requests("quickLoginUrl"), c.registered ? 0u : 1u) << "never a second guest";
    EXPECT_EQ(AccountStore::savedAccounts().size(), 1u);
  }
}

// A token login that fails in transit keeps the account, says so and lets the next
// login run; that one renews the same account.
TEST_F(LoginFlowsIT, ATokenLoginLostInTransitKeepsTheAccountAndTheNextLoginRuns) {
  start({{"switches", {{"autoGuestLogin", true}}}});
  sdk::SdkFacade::login();
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3; }));
  const std::string id = AccountStore::currentAccount()->userId.value_or("");
  // The last argument 0 keeps the fault in force for every retry until clearFaults is called; a
  // fault used up by the first attempt would let a retry succeed and no alert would appear.
  emulator->addFault("tokenLoginUrl", Json{{"kind", "http_status"}, {"status", 503}}, 0);
  state().setLoginStatus(0);
  delegate->calls.clear();
  sdk::SdkFacade::login();
  // The transport's retries wait 2 s each on the virtual clock.
  for (int i = 0; i < 20 && alerts().empty(); ++i)
    if (!loop().runUntil([&] { return !alerts().empty(); }, 0.5)) advance(2.0);
  // There is one alert for the whole login, however many attempts the transport made.
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(titleOf(*alerts()[0]), texts().serverErrorTitle());
  // A refused token leads to the saved list at status 2. A lost request proves nothing against the
  // token, so the status goes back to 0 and the game may simply try again.
  EXPECT_EQ(state().loginStatus(), 0u);
  ASSERT_NE(AccountStore::currentAccount(), nullptr);
  EXPECT_EQ(AccountStore::currentAccount()->userId, id) << "the account stays";
  EXPECT_EQ(requests("quickLoginUrl"), 1u);
  EXPECT_EQ(requests("passwordLoginUrl"), 0u) << "the server never refused the token";
  pressAlertButton(0);

  // The fault does not run out by itself, so it has to be lifted before the login that should
  // succeed.
  emulator->clearFaults();
  sdk::SdkFacade::login();
  ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 1; }));
  EXPECT_EQ((*delegate->lastLogin)["id"], id);
}

TEST_F(LoginFlowsIT, ThePartnerPlatformSignsInWhenItIsTheOnlyLoginWay) {
  // The partner channel is the only enabled way, so login() goes to the partner without showing a
  // screen. The emulator is given the pair p-1 and p-token, which is what makes it accept the
  // sign-in answered below.
  start({{"loginWays", Json::array({{{"type", strings().partnerChannelName()}, {"enabled", true}}})},
         {"services", {{"outsidePlatformAppId", "partner-app"}}},
         {"accounts", {{"outsideTokens", {{"partner", {{"p-1", "p-token"}}}}}}}});
  sdk::SdkFacade::login();
  settle();
  // The sign-in must have been started before it can be answered, hence the check on the recorder
  // first.
  ASSERT_EQ(outside().recorder.count("signIn"), 1);
  ASSERT_TRUE(outside().answerSignIn("p-1", "p-token"));
  ASSERT_TRUE(waitFor([&] { return !delegate->calls.empty(); }));
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didLogin"});
  EXPECT_EQ(AccountStore::currentAccount()->loginType, static_cast<std::int64_t>(sdk::LoginType::outsidePlatform));
}

// A partner sign-in that is cancelled, fails, or whose login the server refuses brings
// back what was there before it: the first-login screen when the player started it there,
// else a login status that lets the game's next login run.
TEST_F(LoginFlowsIT, APartnerSignInWithoutAnAccountRestoresTheScreenOrTheLoginStatus) {
  start({{"loginWays", Json::array({{{"type", strings().partnerChannelName()}, {"enabled", true}}})},
         {"services", {{"outsidePlatformAppId", "partner-app"}}}});
  sdk::SdkFacade::login();
  settle();
  ASSERT_EQ(outside().recorder.count("signIn"), 1);
  ASSERT_TRUE(outside().cancelSignIn());
  settle();
  // login() went straight to the partner and no login screen was up, so there is none to bring
  // back and the status returns to 0.
  EXPECT_EQ(state().loginStatus(), 0u);
  EXPECT_NE(ui.findByText(texts().view<sdk::AccountTexts>().signInCancelledToast()), nullptr);
  sdk::SdkFacade::login();
  settle();
  EXPECT_EQ(outside().recorder.count("signIn"), 2) << "the next login asks the partner again";

  struct Case {
    const char* label;
    std::function<void()> answer;
    // The title of the alert the case must show; empty means that no alert is expected, as for a
    // cancelled sign-in.
    std::string title;
  };
  const std::vector<Case> cases = {
      {"cancelled", [&] { outside().cancelSignIn(); }, ""},
      {"failed", [&] { outside().failSignIn(platform::Error::make("Partner", 7, "Partner is down")); },
       texts().tipAlertTitle()},
      {"refused", [&] {
         // Here the partner's sign-in itself succeeds and the server turns down the login that
         // follows. That login goes to quickLoginUrl, so the fault is placed there before the
         // answer is given.
         emulator->addFault("quickLoginUrl", Json{{"kind", "error_status"}, {"message", "Unknown partner user"}});
         outside().answerSignIn("p-9", "p-token");
       },
       texts().serverErrorTitle()},
  };
  // The second login above left its sign-in open; it is ended here so that each case answers the
  // sign-in it started itself.
  ASSERT_TRUE(outside().cancelSignIn());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Unlike the logins above, these cases start from a visible first-login screen at status 2,
    // and that is the state each of the three answers must bring back.
    screensUp();
    core().openLoginAreaScreen(0, {});
    settle();
    flows().partnerLogin();
    settle();
    EXPECT_TRUE(screens().empty()) << "the partner's own sign-in is up";
    c.answer();
    // The screen was gone while the partner's sign-in was up, so a screen appearing now is the
    // restored one.
    ASSERT_TRUE(waitFor([&] { return !screens().empty(); }));
    EXPECT_EQ(screenKinds(), std::vector<int>{0});
    EXPECT_EQ(state().loginStatus(), 2u);
    if (!c.title.empty()) {
      ASSERT_EQ(alerts().size(), 1u);
      EXPECT_EQ(titleOf(*alerts()[0]), c.title);
      pressAlertButton(0);
    }
    // Whatever the answer was, no loading indicator may stay behind over the restored screen.
    EXPECT_TRUE(ui.findAll([](const platform::View& v) { return v.className() == "LoadingIndicator"; }).empty());
    sdk::ScreenRouter::closeAllScreens();
    settle();
  }
}

// ---- screen actions -----------------------------------------------------------------

TEST_F(LoginFlowsIT, AGuestLoginFromTheScreensCompletesAndShowsTheGuestCredentials) {
  start();
  screensUp();
  core().openLoginAreaScreen(0, {});
  settle();
  runAction([&](auto done) { flows().guestLogin(done); });
  // `done` may come before the credentials screen does, so the wait asks for the logged-in status
  // and a screen together.
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3 && !screens().empty(); }));
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didLogin"});
  ASSERT_EQ(screenKinds(), std::vector<int>{7}) << "the login screen closed; the credentials screen is up";
  Json credentials = jsonParams(screens()[0]);
  EXPECT_EQ(credentials[strings().view<sdk::NetStrings>().nameKey()], currentName());
  EXPECT_TRUE(credentials[strings().view<sdk::NetStrings>().passwordKey()].is_string());
  // A completed login connects the payments to the store, and does so once.
  EXPECT_EQ(payments().recorder.count("attachToStore"), 1);
}

TEST_F(LoginFlowsIT, RegistrationAndPasswordLoginSendOnlyDigestsAndShowTheirAlerts) {
  start();
  screensUp();
  runAction([&](auto done) { flows().registerAccount("alice", "secret-1", done); });
  EXPECT_EQ(state().loginStatus(), 3u);
  // The server receives the MD5 digest in place of the password. The same digest has to be sent at
  // password login below, or the two would not match.
  EXPECT_EQ(lastRequest("registerUrl")[strings().view<sdk::NetStrings>().passwordKey()], sdk::md5Hex("secret-1"));
  logOutAndSettle();

  // The name is taken by now, so this registration is refused with its own alert title. The status
  // stays at 2, which is why the password logins after it need no new screensUp().
  screensUp();
  runAction([&](auto done) { flows().registerAccount("alice", "other", done); });
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(titleOf(*alerts()[0]), texts().view<sdk::AccountTexts>().registerErrorTitle());
  pressAlertButton(0);

  runAction([&](auto done) { flows().passwordLogin("alice", "wrong", done); });
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(titleOf(*alerts()[0]), texts().serverErrorTitle());
  EXPECT_NE(messageOf(*alerts()[0]).find(std::to_string(strings().serverErrorCode())), std::string::npos);
  EXPECT_EQ(state().loginStatus(), 2u) << "a failed action leaves the login at status 2";
  pressAlertButton(0);

  runAction([&](auto done) { flows().passwordLogin("alice", "secret-1", done); });
  EXPECT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(currentName(), "alice");
  EXPECT_EQ(lastRequest("passwordLoginUrl")[strings().view<sdk::NetStrings>().passwordKey()], sdk::md5Hex("secret-1"));
  // This goes through every recorded exchange, so a request other than the two checked above would
  // also be caught carrying the clear password.
  for (const auto& exchange : emulator->exchanges())
    EXPECT_EQ(exchange.request.dump().find("secret-1"), std::string::npos) << "no password in clear";
}

// A registration whose first attempt fails in transit is sent again by the transport;
// when that repeat is refused because the name is taken, the same name and password log
// in: only the account this registration made (or one with the same password) lets them.
TEST_F(LoginFlowsIT, ARegistrationRefusedAsTakenAfterARepeatedAttemptLogsInWithTheSamePassword) {
  start();
  struct Case {
    const char* label;
    // Compared with "pw-f", the password each case registers with: when equal, the follow-up
    // password login can succeed; when different, the server refuses it.
    std::string existingPassword;  // the password the name was taken with
    bool repeated;                 // the first attempt failed in transit
    bool logsIn;
  };
  const std::vector<Case> cases = {
      {"its own lost attempt", "pw-f", true, true},
      {"someone else's name", "other", true, false},
      {"taken at the first attempt", "pw-f", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case takes a fresh name, frank0 to frank2, because the emulator is not reset between
    // them.
    const std::string name = "frank" + std::to_string(n++);
    // The account the lost attempt made, as the server keeps it.
    ASSERT_EQ(admin->Post("/admin/accounts", Json{{"name", name}, {"password", c.existingPassword}}.dump(),
                          "application/json")->status, 200);
    // The 503 hits the first attempt only. The transport's repeat then reaches the server, finds
    // the name taken, and that refusal after a repeat is what triggers the password login.
    if (c.repeated) emulator->addFault("registerUrl", Json{{"kind", "http_status"}, {"status", 503}});
    // Counts run on across the cases, so the check below uses the difference: 1 when the attempt
    // was repeated, 0 when the name was refused at once.
    const std::size_t passwordLogins = requests("passwordLoginUrl");
    screensUp();
    // runAction would wait without moving the virtual clock, and the transport's 2 s pause before
    // its repeat would not pass; the loop below advances the clock itself.
    bool done = false;
    flows().registerAccount(name, "pw-f", [&] { done = true; });
    for (int i = 0; i < 10 && !done; ++i)
      if (!loop().runUntil([&] { return done; }, 0.5)) advance(2.0);
    ASSERT_TRUE(done);
    EXPECT_EQ(requests("passwordLoginUrl") - passwordLogins, c.repeated ? 1u : 0u);
    if (c.logsIn) {
      EXPECT_EQ(state().loginStatus(), 3u);
      EXPECT_EQ(currentName(), name);
      EXPECT_EQ(AccountStore::currentAccount()->loginType, static_cast<std::int64_t>(sdk::LoginType::registered));
      EXPECT_TRUE(alerts().empty());
      logOutAndSettle();
    } else {
      EXPECT_EQ(state().loginStatus(), 2u);
      ASSERT_EQ(alerts().size(), 1u);
      EXPECT_EQ(titleOf(*alerts()[0]), texts().view<sdk::AccountTexts>().registerErrorTitle());
      // In the second case a password login was refused as well, yet the player must read why the
      // registration failed, not that a password was wrong.
      EXPECT_NE(messageOf(*alerts()[0]).find("taken"), std::string::npos) << "the registration's own refusal";
      pressAlertButton(0);
    }
  }
}

TEST_F(LoginFlowsIT, APhoneBoundToSeveralAccountsOpensTheChooserAndTheChoiceLogsIn) {
  start();
  const std::string phone = "9001234567", area = "7";
  screensUp();
  ASSERT_TRUE(sendCode(phone, area));
  // The phone is unknown so far, so this login makes the first of the two accounts that will share
  // it.
  runAction([&](auto done) { flows().phoneLogin(phone, codeOf(phone, area), area, done); });
  ASSERT_EQ(state().loginStatus(), 3u);
  const std::string phoneAccount = currentName();
  logOutAndSettle();

  // A second account binds the same phone; a wrong code is refused first.
  screensUp();
  runAction([&](auto done) { flows().guestLogin(done); });
  const std::string guestAccount = currentName();
  ASSERT_TRUE(sendCode(phone, area));
  std::optional<bool> bound;
  flows().bindPhone(phone, "000000", area, [&](bool ok) { bound = ok; });
  ASSERT_TRUE(waitFor([&] { return bound.has_value(); }));
  EXPECT_FALSE(*bound);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(titleOf(*alerts()[0]), texts().tipAlertTitle()) << "alert B";
  pressAlertButton(0);
  // The earlier false must be cleared, or the next wait would end at once on the old answer.
  bound.reset();
  flows().bindPhone(phone, codeOf(phone, area), area, [&](bool ok) { bound = ok; });
  ASSERT_TRUE(waitFor([&] { return bound.has_value(); }));
  EXPECT_TRUE(*bound);
  logOutAndSettle();

  screensUp();
  ASSERT_TRUE(sendCode(phone, area));
  // The code is kept because the chooser must carry the same one on: the choice logs in with it,
  // without a new message to the phone.
  const std::string code = codeOf(phone, area);
  runAction([&](auto done) { flows().phoneLogin(phone, code, area, done); });
  EXPECT_EQ(state().loginStatus(), 2u) << "no login yet";
  EXPECT_EQ(AccountStore::currentAccount(), nullptr) << "the account store is untouched";
  ASSERT_EQ(screenKinds(), std::vector<int>{8});
  // `shown` keeps the screens alive, since `choice` points into the first one's parameters. The
  // pointer form of any_cast gives null for another type instead of throwing, so the assertion can
  // report it.
  const auto shown = screens();
  const auto* choice = std::any_cast<sdk::PhoneAccountChoice>(&shown[0].params);
  ASSERT_NE(choice, nullptr);
  ASSERT_TRUE(choice->accounts && choice->accounts->is_array());
  EXPECT_EQ(choice->accounts->size(), 2u);
  EXPECT_EQ(choice->code, code);

  flows().choosePhoneAccount(*choice, guestAccount);
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3; }));
  EXPECT_EQ(currentName(), guestAccount);
  // The second phone login carries the chosen name, which is how the server knows which of the two
  // accounts is meant.
  EXPECT_EQ(lastRequest("phoneLoginUrl")[strings().view<sdk::NetStrings>().nameKey()], guestAccount);
  (void)phoneAccount;
}

TEST_F(LoginFlowsIT, PasswordChangeAndResetByPhoneAnswerTheirScreens) {
  start();
  const std::string phone = "9007654321", area = "7";
  screensUp();
  runAction([&](auto done) { flows().registerAccount("bob", "pw-1", done); });
  std::optional<bool> changed;
  flows().changePassword("pw-1", "pw-2", [&](bool ok) { changed = ok; });
  ASSERT_TRUE(waitFor([&] { return changed.has_value(); }));
  EXPECT_TRUE(*changed);
  changed.reset();
  flows().changePassword("not-it", "pw-3", [&](bool ok) { changed = ok; });
  ASSERT_TRUE(waitFor([&] { return changed.has_value(); }));
  EXPECT_FALSE(*changed);
  ASSERT_EQ(alerts().size(), 1u);
  pressAlertButton(0);

  // The phone is bound while bob is logged in, because the reset further down starts logged out
  // and finds his account by the phone alone.
  ASSERT_TRUE(sendCode(phone, area));
  std::optional<bool> bound;
  flows().bindPhone(phone, codeOf(phone, area), area, [&](bool ok) { bound = ok; });
  ASSERT_TRUE(waitFor([&] { return bound.has_value(); }));
  logOutAndSettle();

  screensUp();
  ASSERT_TRUE(sendCode(phone, area));
  // The outer optional tells whether the flow has answered; the inner one holds the account's
  // name, or nothing when the reset was refused. A single optional could not tell a refusal from
  // no answer yet.
  std::optional<std::optional<std::string>> name;
  flows().resetPassword(phone, codeOf(phone, area), area, "pw-4", [&](const std::optional<std::string>& n) { name = n; });
  ASSERT_TRUE(waitFor([&] { return name.has_value(); }));
  EXPECT_EQ(*name, "bob");
  // Logging in with pw-4 shows that the reset took effect on the server and not just in the
  // answer.
  runAction([&](auto done) { flows().passwordLogin("bob", "pw-4", done); });
  EXPECT_EQ(state().loginStatus(), 3u);

  name.reset();
  flows().resetPassword(phone, "111111", area, "pw-5", [&](const std::optional<std::string>& n) { name = n; });
  ASSERT_TRUE(waitFor([&] { return name.has_value(); }));
  EXPECT_EQ(*name, std::nullopt);
}

TEST_F(LoginFlowsIT, SavedAccountsLogInByNameAndDeletingTheLastOpensTheFirstLoginScreen) {
  start();
  screensUp();
  runAction([&](auto done) { flows().registerAccount("carol", "pw", done); });
  logOutAndSettle();
  screensUp();
  runAction([&](auto done) { flows().savedAccountLogin("carol", done); });
  EXPECT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(currentName(), "carol");
  // Registration stored a token with the account, so choosing it from the list needs no password.
  EXPECT_EQ(requests("tokenLoginUrl"), 1u);
  logOutAndSettle();

  screensUp();
  // A name missing from the list ends in an alert and leaves the status at 2, so the next choice
  // can follow directly.
  runAction([&](auto done) { flows().savedAccountLogin("nobody", done); });
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(messageOf(*alerts()[0]), texts().view<sdk::AccountTexts>().savedAccountMissingText());
  pressAlertButton(0);

  // A chosen account whose token the server refuses logs in with its stored password.
  ASSERT_EQ(admin->Post("/admin/accounts/expire-token", R"({"name": "carol"})", "application/json")->status, 200);
  runAction([&](auto done) { flows().savedAccountLogin("carol", done); });
  EXPECT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(requests("passwordLoginUrl"), 1u);
  logOutAndSettle();

  // Refused by token and by password, it is no longer current.
  screensUp();
  ASSERT_EQ(admin->Post("/admin/accounts/expire-token", R"({"name": "carol"})", "application/json")->status, 200);
  // With the token expired and this fault in place both ways in are closed, so the flow has to
  // give up the account as the current one while it stays in the saved list.
  emulator->addFault("passwordLoginUrl", Json{{"kind", "error_status"}, {"message", "Locked"}});
  runAction([&](auto done) { flows().savedAccountLogin("carol", done); });
  EXPECT_EQ(AccountStore::currentAccount(), nullptr);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(titleOf(*alerts()[0]), texts().serverErrorTitle());
  pressAlertButton(0);

  core().openLoginAreaScreen(1, {});
  settle();
  flows().deleteSavedAccount("carol");
  settle();
  // Replacing the list by the first-login screen takes time on the virtual clock; the kinds are
  // compared once that has passed.
  advance(0.5);
  EXPECT_TRUE(AccountStore::savedAccounts().empty());
  EXPECT_EQ(screenKinds(), std::vector<int>{0});
}

// The saved-account screen shows an account without a name as a row without one: that
// row logs in and can be deleted like any other, and a named account is never taken for it.
TEST_F(LoginFlowsIT, ASavedAccountWithoutANameLogsInAndIsDeletedByItsRow) {
  start();
  runAction([&](auto done) { flows().registerAccount("dora", "pw", done); });
  logOutAndSettle();
  // `userName` stays unset, which the flows address by an empty string. With a token the server
  // does not know and no password, its login must fail, so only the attempt is checked.
  auto nameless = std::make_shared<sdk::AccountRecord>();
  nameless->userId = "nameless";
  nameless->token = "stale";
  ASSERT_TRUE(AccountStore::saveToList(nameless));
  ASSERT_EQ(AccountStore::savedAccounts().size(), 2u);

  runAction([&](auto done) { flows().savedAccountLogin("", done); });
  // Dora's registration made no token login, so the single request must come from the nameless
  // account.
  EXPECT_EQ(requests("tokenLoginUrl"), 1u) << "the nameless account's token was tried";
  while (!alerts().empty()) {
    pressAlertButton(0);
    settle();
  }

  flows().deleteSavedAccount("");
  settle();
  auto left = AccountStore::savedAccounts();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->userName, "dora");
  // With only dora left, the empty name matches nothing and the list keeps its one entry.
  flows().deleteSavedAccount("");
  EXPECT_EQ(AccountStore::savedAccounts().size(), 1u) << "no nameless account left to delete";
}

TEST_F(LoginFlowsIT, FacebookAndVkLoginsAndTheGamesBindings) {
  start({{"accounts", {{"outsideTokens", {{"facebook", {{"fb-1", "fb-token"}}}, {"vk", {{"vk-1", "vk-token"}}}}}}}});
  screensUp();
  sdk::FacebookSignInResult cancelled;
  cancelled.cancelled = true;
  // The flow has to be started before the sign-in is answered, so both happen inside the action;
  // `done` follows from the answer.
  runAction([&](auto done) {
    flows().facebookLogin(done);
    facebook().answerSignIn(cancelled);
  });
  EXPECT_NE(ui.findByText(texts().view<sdk::AccountTexts>().signInCancelledToast()), nullptr);
  // A cancelled sign-in ends on the device, without a login request to the server.
  EXPECT_EQ(requests("quickLoginUrl"), 0u);

  sdk::FacebookSignInResult signedIn;
  signedIn.userId = "fb-1";
  signedIn.accessToken = "fb-token";
  signedIn.authToken = "auth";
  signedIn.nonce = "n-1";
  runAction([&](auto done) {
    flows().facebookLogin(done);
    facebook().answerSignIn(signedIn);
  });
  ASSERT_EQ(state().loginStatus(), 3u);
  EXPECT_TRUE(sdk::SdkFacade::isFacebookBound());
  EXPECT_FALSE(sdk::SdkFacade::isVkBound());

  // The outer optional tells whether the game's callback ran. Inside, the pair holds the result
  // and the error message; a success leaves the message empty.
  std::optional<std::pair<std::optional<Json>, std::optional<std::string>>> answer;
  sdk::SdkFacade::bindVkAccount([&](std::optional<Json> r, std::optional<std::string> m) { answer.emplace(r, m); });
  sdk::VkSignInResult vkResult;
  vkResult.userId = "vk-1";
  vkResult.accessToken = "vk-token";
  ASSERT_TRUE(vk().answerSignIn(vkResult));
  ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
  EXPECT_EQ(answer->second, std::nullopt);
  ASSERT_TRUE(answer->first);
  EXPECT_EQ((*answer->first)["id"], AccountStore::currentAccount()->userId.value());
  EXPECT_TRUE(sdk::SdkFacade::isVkBound());

  // A binding the server refuses answers its formatted message.
  answer.reset();
  auto account = AccountStore::currentAccount();
  // The first binding set this flag; it is cleared in the stored account so that the second
  // binding starts from an unbound one.
  account->vkBound = false;
  AccountStore::setCurrent(account);
  emulator->addFault("vkBindUrl", Json{{"kind", "error_status"}, {"message", "Taken"}});
  sdk::SdkFacade::bindVkAccount([&](std::optional<Json> r, std::optional<std::string> m) { answer.emplace(r, m); });
  vk().answerSignIn(vkResult);
  ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
  // The game gets the same formatted text that alert A would show, through its callback.
  EXPECT_EQ(answer->second, alertA("Taken"));
}

// ---- role reports and session renewal -----------------------------------------------

TEST_F(LoginFlowsIT, RoleReportsAreAnsweredAndAStaleSessionIsRenewedByPassword) {
  start({{"accounts", {{"staleToken", "relogin"}}}});
  screensUp();
  runAction([&](auto done) { flows().registerAccount("dave", "pw-d", done); });
  sdk::SdkFacade::reportRole("1", "North", "r-1", "Hero", "(null)", Json::object());
  // The registration has already reported didLogin, so the wait looks at the last call and not at
  // whether there are any.
  ASSERT_TRUE(waitFor([&] { return !delegate->calls.empty() && delegate->calls.back() == "didReportRole 1"; }));
  EXPECT_EQ(requests("roleReportUrl"), 1u);

  // The token goes stale: the server asks for a new login, the SDK logs in by password
  // and sends the report again.
  ASSERT_EQ(admin->Post("/admin/accounts/expire-token", R"({"name": "dave"})", "application/json")->status, 200);
  delegate->calls.clear();
  sdk::SdkFacade::reportRole("1", "North", "r-1", "Hero", "2", Json::object());
  ASSERT_TRUE(waitFor([&] { return !delegate->calls.empty(); }));
  // The renewal stays hidden from the game: no second didLogin, just the one answer to its report.
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didReportRole 1"});
  // One request from the first report, one refused for the stale token and one sent again after
  // the password login: 1 + 1 + 1 = 3.
  EXPECT_EQ(requests("roleReportUrl"), 3u);
  EXPECT_EQ(requests("passwordLoginUrl"), 1u);
  EXPECT_EQ(state().loginStatus(), 3u);

  // When the server refuses that password login, the SDK logs out and says why.
  ASSERT_EQ(admin->Post("/admin/accounts/expire-token", R"({"name": "dave"})", "application/json")->status, 200);
  emulator->addFault("passwordLoginUrl", Json{{"kind", "error_status"}, {"message", "Account locked"}});
  delegate->calls.clear();
  sdk::SdkFacade::reportRole("1", "North", "r-1", "Hero", "3", Json::object());
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 0 && !alerts().empty(); }));
  EXPECT_EQ(AccountStore::currentAccount(), nullptr);
  EXPECT_EQ(titleOf(*alerts()[0]), texts().serverErrorTitle());
  // The server's message stands alone here, without the error code that alert A adds.
  EXPECT_EQ(messageOf(*alerts()[0]), "Account locked");
  advance(3.0);
  // The order matters: the open report is answered with 0 before the game hears of the logout.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didReportRole 0", "didLogout"}))
      << "the report still ends in its one answer";
}

TEST_F(LoginFlowsIT, ARefusedRoleReportAnswersFalse) {
  start({{"switches", {{"autoGuestLogin", true}}}});
  sdk::SdkFacade::login();
  ASSERT_TRUE(waitFor([&] { return state().loginStatus() == 3; }));
  emulator->addFault("roleReportUrl", Json{{"kind", "error_status"}, {"message", "No"}});
  sdk::SdkFacade::reportRole("1", "North", "r-1", "Hero", "5", Json::object());
  // The two calls are didLogin from the guest login and then the answer to the report.
  ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 2; }));
  EXPECT_EQ(delegate->calls.back(), "didReportRole 0");
}

}  // namespace
}  // namespace integration
