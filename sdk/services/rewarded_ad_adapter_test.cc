// Rewarded ads on the virtual clock: the load back-off, and every show answered once.

#include "sdk/services/rewarded_ad_adapter.h"

#include <gtest/gtest.h>

#include "platform/services/app_lovin_client.h"
#include "sdk/services/service_bridges.h"
#include "sdk/services/services_test_fixture.h"

namespace sdk::testing {
namespace {

using platform::AdShowOutcome;

class RewardedAdTest : public ServicesFixture {
 protected:
  platform::AppLovinClient& appLovin() { return env->shared<platform::AppLovinClient>(); }
  AdsBridge& ads() { return dynamic_cast<AdsBridge&>(env->shared<AdsBridgeInterface>()); }
  std::shared_ptr<RewardedAdAdapter> adapter() { return RewardedAdAdapter::shared(); }
  void start() {
    // The empty last argument is a null Json, so no test devices are set; running the loop lets
    // initialisation and the first load finish.
    ads().start("key", "unit-1", {});
    loop().runUntilIdle();
  }
  // Shows an ad and collects every answer.
  std::vector<bool>& show(std::vector<bool>& answers) {
    // The lambda keeps a reference to the caller's vector, which must therefore outlive any late
    // answer.
    ads().show("{\"user_id\":\"u1\"}", [&answers](bool rewarded) { answers.push_back(rewarded); });
    return answers;
  }
  // Counts the load results still queued. A load uses one up, so an unchanged number means that no
  // load took place.
  int loads() { return static_cast<int>(appLovin().knobs.loadResults.size()); }
};

TEST_F(RewardedAdTest, LoadFailuresRetryAfterGrowingDelaysCappedAt64Seconds) {
  // Seven queued failures produce the seven delays below; the eighth load finds the queue empty
  // and succeeds.
  for (int i = 0; i < 7; ++i) appLovin().knobs.loadResults.push_back(false);
  start();
  for (double delay : {2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 64.0}) {
    ASSERT_EQ(loop().nextTimerDelay(), delay);
    const int before = loads();
    // Stops one millisecond short of the delay, then adds that millisecond, which pins the retry
    // to its exact time.
    loop().advance(delay - 0.001);
    EXPECT_EQ(loads(), before) << "no load before " << delay << " s";
    loop().advance(0.001);
    loop().runUntilIdle();
  }
  EXPECT_EQ(adapter()->loadRetries(), 0) << "the eighth load succeeded";
  // A successful load leaves no retry timer behind.
  EXPECT_FALSE(loop().nextTimerDelay().has_value());
  // Consent follows the tracking status, Meta's settings were set through their class.
  auto init = calls().callsOf("AppLovin").front();
  EXPECT_EQ(init["call"], "initialize");
  EXPECT_EQ(init["args"]["hasUserConsent"], true);
  EXPECT_EQ(init["args"].count("sdk_key"), 0u);
  // The two calls are the data processing options and the tracking flag, both made by the
  // adapter's start.
  EXPECT_EQ(calls().callsOf("MetaAudienceNetwork").size(), 2u);
}

TEST_F(RewardedAdTest, AShowWhileLoadingAnswersFalseAtOnceAndIsNotQueued) {
  // The loop is deliberately not run after the start, so no ad is ready when show is called.
  ads().start("key", "unit-1", {});
  std::vector<bool> answers;
  show(answers);
  EXPECT_EQ(answers, std::vector<bool>{false});
  loop().runUntilIdle();
  // Gives the ad time to load and would reveal a queued show as a second answer.
  loop().advance(10);
  EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST_F(RewardedAdTest, EachShowIsAnsweredExactlyOnce) {
  struct Case {
    const char* what;
    AdShowOutcome outcome;
    bool answer;
  };
  for (const Case& c : {Case{"rewarded", AdShowOutcome::rewardedThenHidden, true},
                        Case{"reward after the hide", AdShowOutcome::hiddenThenRewarded, true},
                        Case{"closed early", AdShowOutcome::closedEarly, false},
                        Case{"display failed", AdShowOutcome::failsToDisplay, false}}) {
    SCOPED_TRACE(c.what);
    start();
    appLovin().knobs.show = c.outcome;
    std::vector<bool> first;
    show(first);
    loop().runUntilIdle();
    // 0.999 and 0.001 seconds add up to the one-second grace after a hide, so an ad closed early
    // is unanswered here and answered just below.
    loop().advance(0.999);
    if (c.outcome == AdShowOutcome::closedEarly) {
      EXPECT_TRUE(first.empty()) << "waits for a late reward";
    }
    loop().advance(0.001);
    EXPECT_EQ(first, std::vector<bool>{c.answer});
    // The next show's reward must not reach the first caller again.
    appLovin().knobs.show = AdShowOutcome::rewardedThenHidden;
    // Lets the reload that follows the first display finish; otherwise the second show would find
    // no ad and answer false.
    loop().runUntilIdle();
    std::vector<bool> second;
    show(second);
    loop().runUntilIdle();
    // Two seconds outlast the grace timer, so a stray late answer would appear as an extra element
    // in one of the vectors.
    loop().advance(2);
    EXPECT_EQ(first, std::vector<bool>{c.answer});
    EXPECT_EQ(second, std::vector<bool>{true});
  }
}

}  // namespace
}  // namespace sdk::testing
