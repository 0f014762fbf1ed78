// The fan-out reaches each service exactly as its switch, its event name and the account
// allow, with the services' own event and parameter names, read back from the call file.

#include "sdk/services/event_reporter.h"

#include <gtest/gtest.h>

#include "platform/services/vk_id_client.h"
#include "sdk/base/sdk_runtime_state.h"
#include "platform/services/facebook_client.h"
#include "sdk/services/service_bridges.h"
#include "sdk/services/services_texts.h"
#include "sdk/services/services_test_fixture.h"

namespace sdk::testing {
namespace {

using platform::Json;

// The services covered by the table test below; the auxiliary service is not among them.
enum class Service { facebook, appsFlyer, firebase };
enum class Op { paymentStart, purchase, custom };

// Returns a reference into the config so that a test can set the switch through it. This works
// because all three members have the same type, which keeps the conditional an lvalue.
std::optional<bool>& switchOf(ServerConfig& c, Service s) {
  return s == Service::facebook ? c.facebookOn : s == Service::appsFlyer ? c.appsFlyerOn : c.firebaseOn;
}
// Custom events have no configured name. Any op other than paymentStart ends up at the purchase
// names, so callers must leave custom out.
std::optional<std::string>& nameOf(ServiceSettings& s, Service service, Op op) {
  if (op == Op::paymentStart)
    return service == Service::facebook    ? s.facebookPayStartName
           : service == Service::appsFlyer ? s.appsFlyerPayStartName
                                           : s.firebasePayStartName;
  return service == Service::facebook    ? s.facebookPurchaseName
         : service == Service::appsFlyer ? s.appsFlyerPurchaseName
                                         : s.firebasePurchaseName;
}

// What each service's client must be told, by the services' published names.
Json expected(Service service, Op op, const std::string& name) {
  // The game's own "uid" differs from the account's "u1" on purpose of comparison: the expected
  // lines keep "game-wins", so the account's id must not overwrite it.
  const Json custom{{"uid", "game-wins"}, {"level", 3}};
  switch (service) {
    case Service::facebook:
      if (op == Op::paymentStart) return line("Facebook", "logEvent", {{"name", name}, {"parameters", {{"fb_content_id", "u1"}}}});
      // The configured name does not appear in this line, since for Facebook it only decides
      // whether the purchase is sent.
      if (op == Op::purchase)
        return line("Facebook", "logPurchase",
                    {{"amount", 4.99},
                     {"currency", "USD"},
                     {"parameters", {{"fb_content_type", "optLook"}, {"fb_content_id", "order-7"}, {"fb_currency", "USD"}}}});
      return line("Facebook", "logEvent", {{"name", name}, {"parameters", custom}});
    case Service::appsFlyer:
      if (op == Op::paymentStart)
        return line("AppsFlyer", "logEvent", {{"name", name}, {"values", {{"af_customer_user_id", "u1"}}}});
      // AppsFlyer has no separate purchase call here: the amount goes into the values of an
      // ordinary named event.
      if (op == Op::purchase)
        return line("AppsFlyer", "logEvent",
                    {{"name", name},
                     {"values", {{"af_content_type", "optLook"}, {"af_content_id", "order-7"}, {"af_currency", "USD"}, {"af_revenue", 4.99}}}});
      return line("AppsFlyer", "logEvent", {{"name", name}, {"values", custom}});
    case Service::firebase:
      if (op == Op::paymentStart) return line("Firebase", "logEvent", {{"name", name}, {"parameters", {{"uid", "u1"}}}});
      // As with AppsFlyer, the purchase is a named event, but under Firebase's own parameter names
      // and without a user id.
      if (op == Op::purchase)
        return line("Firebase", "logEvent",
                    {{"name", name}, {"parameters", {{"value", 4.99}, {"transaction_id", "order-7"}, {"currency", "USD"}}}});
      return line("Firebase", "logEvent", {{"name", name}, {"parameters", custom}});
  }
  // Reached only for a value outside the enum; each case above returns for every op.
  return nullptr;
}

class EventReporterTest : public ServicesFixture {
 protected:
  // Casting to a reference throws std::bad_cast if the slot holds another implementation, so a
  // wrongly set up environment fails the test rather than passing unnoticed.
  EventReporter& reporter() { return dynamic_cast<EventReporter&>(env->shared<EventReporterInterface>()); }
  // Makes exactly one reporter call. The values have to match those in expected(), which spells
  // them out again.
  void run(Service service, Op op, const std::string& name) {
    if (op == Op::paymentStart) reporter().reportPaymentStart();
    if (op == Op::purchase) reporter().reportPurchase("order-7", "USD", 4.99);
    if (op == Op::custom) {
      const Json params{{"uid", "game-wins"}, {"level", 3}};
      if (service == Service::facebook) reporter().logFacebookEvent(name, params);
      if (service == Service::appsFlyer) reporter().logAppsFlyerEvent(name, params);
      if (service == Service::firebase) reporter().logFirebaseEvent(name, params);
    }
  }
};

// Runs 3 services × 3 ops × 2 switch states × 3 names × 2 account states, 108 rounds in all. Only
// 9 of them, one for each service and op, should write a line.
TEST_F(EventReporterTest, EachSwitchNameAndAccountGivesExactlyTheExpectedLines) {
  for (Service service : {Service::facebook, Service::appsFlyer, Service::firebase}) {
    for (Op op : {Op::paymentStart, Op::purchase, Op::custom}) {
      for (bool switchOn : {false, true}) {
        // An empty name and one of blanks only must both count as unset.
        for (const char* name : {"", " \n", "evt_name"}) {
          for (bool account : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "service " << int(service) << " op " << int(op) << " on " << switchOn
                                              << " name '" << name << "' account " << account);
            // Fresh objects in each round keep a switch or name set earlier from leaking into this
            // one.
            state().setServerConfig(std::make_shared<ServerConfig>());
            state().setServiceSettings(std::make_shared<ServiceSettings>());
            switchOf(config(), service) = switchOn;
            // Every other service is on with names set: only the one under test may vary.
            if (op != Op::custom) nameOf(settings(), service, op) = std::string(name);
            account ? signIn() : signOut();
            // Restarted after signing in or out, so that only what run() causes is compared.
            restartCallFile();
            run(service, op, name);
            std::vector<Json> want;
            // All three conditions have to hold. For the rest the list stays empty, and comparing
            // whole lists also catches a duplicate or a line from another service.
            if (switchOn && account && std::string(name) == "evt_name") want.push_back(expected(service, op, name));
            EXPECT_EQ(fileLines(), want);
          }
        }
      }
    }
  }
}

// Drives the reporter through the login broadcast rather than by calling reportLogin, so the
// subscription is tested as well.
TEST_F(EventReporterTest, LoginAndRegistrationReachEachServiceOnceWithThePhoneConversion) {
  struct Case {
    const char* what;
    bool isNew;
    LoginType type;
    std::vector<Json> lines;
  };
  // The order of the lines is part of the expectation: Facebook, AppsFlyer, Firebase, and last the
  // phone conversion. The guest case also has a phone number on its account, which shows that the
  // login type decides about the conversion, not the number.
  const std::vector<Case> cases = {
      {"login", false, LoginType::guest,
       {line("Facebook", "logEvent", {{"name", "fb_mobile_content_view"}, {"parameters", Json::object()}}),
        line("AppsFlyer", "logEvent", {{"name", "af_login"}, {"values", {{"af_customer_user_id", "u1"}}}}),
        line("Firebase", "logEvent", {{"name", "login"}, {"parameters", {{"uid", "u1"}}}})}},
      {"registration by phone", true, LoginType::phone,
       {line("Facebook", "logEvent", {{"name", "fb_mobile_complete_registration"}, {"parameters", Json::object()}}),
        line("AppsFlyer", "logEvent", {{"name", "af_complete_registration"}, {"values", {{"af_customer_user_id", "u1"}}}}),
        line("Firebase", "logEvent", {{"name", "sign_up"}, {"parameters", {{"uid", "u1"}}}}),
        line("Firebase", "initiateOnDeviceConversionMeasurement", {{"phoneNumber", "+70001112233"}})}},
  };
  env->shared<EventReporterInterface>();  // subscribed from here on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config().facebookOn = config().appsFlyerOn = config().firebaseOn = true;
    signIn("u1", c.isNew, c.type, "+70001112233");
    // Drops anything written while signing in, leaving only the lines caused by the broadcast
    // below.
    restartCallFile();
    state().setLoginStatus(3);
    EXPECT_EQ(fileLines(), c.lines);
  }
  // Without an account, or switched off, nothing.
  signOut();
  // The file is not restarted again before the final check, so that one comparison covers all
  // three broadcasts that follow.
  restartCallFile();
  state().setLoginStatus(3);
  signIn("u1", false, LoginType::phone, "+7000");
  // The account is a phone account, so this also checks that the conversion obeys Firebase's
  // switch.
  config().facebookOn = config().appsFlyerOn = config().firebaseOn = false;
  state().setLoginStatus(3);
  // Status 2 is not the one that triggers a login report.
  state().setLoginStatus(2);
  EXPECT_EQ(fileLines(), std::vector<Json>{});
}

TEST_F(EventReporterTest, StartServicesRunsEachServiceOnlyWithItsSettings) {
  // Fetched only so that the reporter exists and is subscribed before the status changes.
  env->shared<EventReporterInterface>();
  config().appsFlyerOn = config().firebaseOn = true;
  // The dev key and the VK secret are given recognisable values, and neither may turn up in the
  // expected lines.
  settings().appsFlyerDevKey = "dev-key-secret";
  settings().appsFlyerAppId = "id123";
  settings().appsFlyerStartEvent = "af_started";
  settings().firebaseStartEvent = "fb_started";
  settings().vkClientId = "vk-client";
  settings().vkClientSecret = "vk-secret";
  settings().appLovinKey = "applovin-key";
  settings().appLovinAdUnitId = " ";  // blank: no ads
  state().setInitStatus(2);
  // AppsFlyer starts first, yet its af_started event is expected last, after VK's configure. The
  // loop has to run before the file is read so that work queued by the start is included.
  loop().runUntilIdle();
  const std::vector<Json> want = {
      line("AppsFlyer", "setAppsFlyerDevKey", Json::object()),  // the key never reaches the file
      line("AppsFlyer", "setAppleAppId", {{"appId", "id123"}}),
      line("AppsFlyer", "start", Json::object()),
      line("Firebase", "logEvent", {{"name", "fb_started"}, {"parameters", Json::object()}}),
      line("VK", "configure", {{"clientId", "vk-client"}}),
      line("AppsFlyer", "logEvent", {{"name", "af_started"}, {"values", Json::object()}}),
  };
  EXPECT_EQ(fileLines(), want);
  // The file must hold as many lines as there are recorded calls, so nothing was left out of it.
  EXPECT_EQ(fileLines().size(), calls().calls().size());
}

TEST_F(EventReporterTest, OpenUrlAnswersTrueAndReachesFacebookAndVk) {
  // Facebook is made to refuse the URL, which shows that the true below is not its answer and that
  // VK is still asked.
  env->shared<platform::FacebookClient>().knobs.openUrlAnswer = false;
  EXPECT_TRUE(reporter().openUrl("fb123://authorize#token=abc", std::nullopt, std::nullopt));
  // Asserted rather than expected, because the lines below index the first two entries.
  ASSERT_EQ(fileLines().size(), 2u);
  EXPECT_EQ(fileLines()[0]["call"], "openUrl");
  EXPECT_EQ(fileLines()[1], line("VK", "openUrl", {{"url", "fb123://authorize#token=abc"}}));
}

// Twenty events cannot fit in 300 bytes: "Firebase" and "logEvent" alone take 16 characters a
// line, already 320 in total. Some lines must therefore be dropped and counted.
TEST_F(EventReporterTest, TheCallFileStaysUnderItsCap) {
  restartCallFile(300);
  signIn();
  config().firebaseOn = true;
  for (int i = 0; i < 20; ++i) reporter().logFirebaseEvent("e", Json{{"i", i}});
  std::error_code ec;
  // With the error_code overload a failed lookup returns the largest possible value instead of
  // throwing, so a missing file fails this check too.
  EXPECT_LE(std::filesystem::file_size(*calls().file(), ec), 300u);
  EXPECT_GT(calls().droppedLines(), 0u);
  // A name that leads out of the directory must be refused.
  EXPECT_FALSE(calls().configure("../outside.jsonl"));
}

// ---- without adapters ---------------------------------------------------------------

class AbsentAdaptersTest : public ServicesFixture {
 protected:
  // Passing false builds the fixture without the service adapters.
  AbsentAdaptersTest() : ServicesFixture(false) {}
};

// Two rounds use every sign-in bridge more than once, so the count of one log line at the end
// shows that the message is not repeated.
TEST_F(AbsentAdaptersTest, EverySignInAnswersAtOnceAndEachBridgeLogsOnce) {
  const std::string failed = state().uiTexts().view<ServicesTexts>().signInFailedText();
  // An empty text would let the comparisons below pass without proving that a message was
  // delivered.
  ASSERT_FALSE(failed.empty());
  for (int round = 0; round < 2; ++round) {
    int answers = 0;
    env->shared<FacebookBridgeInterface>().signIn(nullptr, [&](const FacebookSignInResult& r) {
      ++answers;
      // ASSERT_TRUE returns from the lambda only. It guards the access to the error on the next
      // line, while the test itself goes on.
      ASSERT_TRUE(r.error);
      EXPECT_EQ(r.error->description, failed);
      EXPECT_FALSE(r.cancelled);
    });
    env->shared<VkBridgeInterface>().signIn(nullptr, [&](const VkSignInResult& r) {
      ++answers;
      EXPECT_EQ(r.errorText, failed);
      EXPECT_TRUE(r.userId.empty() && r.accessToken.empty());
    });
    env->shared<OutsidePlatformBridgeInterface>().signIn([&](const PartnerSignInResult& r) {
      ++answers;
      ASSERT_TRUE(r.error);
      EXPECT_EQ(r.error->description, failed);
    });
    // A missing ad is answered with false rather than an error, so no reward is given.
    env->shared<AdsBridgeInterface>().show("{}", [&](bool rewarded) {
      ++answers;
      EXPECT_FALSE(rewarded);
    });
    // The loop has not run yet, so all four callbacks must have been called from within their own
    // calls. This also keeps the captured references to the local counter valid.
    EXPECT_EQ(answers, 4) << "answered at once, without the main queue";
  }
  signIn();
  // All switches are on and an account is signed in, so the events get past the reporter's checks
  // and reach the bridges.
  config().facebookOn = config().appsFlyerOn = config().firebaseOn = config().auxOn = true;
  auto& reporter = env->shared<EventReporterInterface>();
  reporter.logFacebookEvent("e", nullptr);
  reporter.logAppsFlyerEvent("e", nullptr);
  reporter.logFirebaseEvent("e", nullptr);
  reporter.logAuxEvent("e", nullptr);
  EXPECT_TRUE(reporter.openUrl("x://y", std::nullopt, std::nullopt));
  loop().runUntilIdle();
  // Call lines stand for calls made to a service, so without adapters there must be none.
  EXPECT_TRUE(fileLines().empty());
  for (const char* name : {"FacebookAdapter", "VkAdapter", "PartnerPlatformAdapter", "RewardedAdAdapter",
                           "AppsFlyerAdapter", "FirebaseAdapter", "AuxAnalyticsAdapter"})
    EXPECT_EQ(logLinesWith(std::string("Service adapter ") + name + " is not in this build"), 1) << name;
}

// The second event must reuse the adapter found for the first without logging it again.
TEST_F(EventReporterTest, AFoundAdapterIsLoggedOnceWithItsVersion) {
  signIn();
  config().firebaseOn = true;
  reporter().logFirebaseEvent("a", nullptr);
  reporter().logFirebaseEvent("b", nullptr);
  EXPECT_EQ(logLinesWith("Service adapter FirebaseAdapter found, version 10.20.0-standin"), 1);
}

}  // namespace
}  // namespace sdk::testing
