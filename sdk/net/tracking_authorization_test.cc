/*
 * Walks the authorization step through its paths in a simulated device whose clock moves only when
 * a test advances it. Each test sets the status, the app state or the prompt's behaviour, sends a
 * request and compares the collected answers and the prompt count. Advancing to 1 ms before a
 * deadline and then over it pins the exact moment. A long advance at the end shows that no second
 * answer follows.
 */
#include "sdk/net/tracking_authorization.h"

#include <gtest/gtest.h>

#include "platform/foundation/device_facts.h"
#include "platform/foundation/tracking_manager.h"
#include "platform/uikit/application.h"
#include "sdk/net/device_info.h"
#include "sdk/net/device_test_fixture.h"
#include "sdk/net/net_strings.h"

namespace sdk {
namespace {

using platform::ApplicationState;
using Status = platform::TrackingAuthorizationStatus;
using testing::DeviceWorld;

// A world whose tracking status is still open, with the answers the step reports.
struct TrackingWorld : DeviceWorld {
  // Undetermined is the status that leads to a prompt; tests of other paths overwrite it before
  // the request.
  TrackingWorld() { facts().trackingStatus = Status::notDetermined; }
  void request() {
    // Goes in through DeviceInfo, as a caller would. Every callback adds an entry, so the size of
    // answers also counts the calls.
    DeviceInfo::requestTrackingAuthorization([this](const std::string& text) { answers.push_back(text); });
  }
  platform::Application& app() { return env().shared<platform::Application>(); }
  platform::TrackingManager& manager() { return env().shared<platform::TrackingManager>(); }
  int prompts() { return manager().promptCount(); }
  std::vector<std::string> answers;
};

TEST(TrackingAuthorizationTest, DecidedStatusAnswersAtOnceAndOnlyOncePerProcess) {
  TrackingWorld w;
  w.facts().trackingStatus = Status::denied;
  w.request();
  EXPECT_EQ(w.answers, std::vector<std::string>{w.strings().view<NetStrings>().trackingDeniedText()});
  w.request();
  // Longer than the 6 s delay and ten polls together, so anything the second request had started
  // would show.
  w.loop().advance(60);
  EXPECT_EQ(w.answers.size(), 1u) << "a later request does nothing";
  EXPECT_EQ(w.prompts(), 0);
  // The first request had already finished, and only one that is still running causes the log
  // line.
  EXPECT_EQ(w.log().all().find(w.strings().view<NetStrings>().trackingAlreadyRunningLogFormat()), std::string::npos);
}

TEST(TrackingAuthorizationTest, SystemWithoutTrackingAuthorizationAnswersItsOwnText) {
  TrackingWorld w;
  auto profile = platform::DeviceProfile::notchedPhonePortrait();
  // The status is still undetermined, yet no prompt follows, because request() tests for tracking
  // authorization before it reads the status.
  profile.systemVersion = "13.6";
  w.app().setDeviceProfile(profile);
  w.request();
  EXPECT_EQ(w.answers, std::vector<std::string>{w.strings().view<NetStrings>().trackingUnavailableText()});
  EXPECT_EQ(w.prompts(), 0);
}

TEST(TrackingAuthorizationTest, PromptComesSixSecondsAfterActivationAndARequestMeanwhileIsIgnored) {
  TrackingWorld w;
  w.request();
  w.loop().advance(5.999);
  EXPECT_EQ(w.prompts(), 0);
  w.request();  // still running: logged, no answer of its own
  EXPECT_NE(w.log().all().find(w.strings().view<NetStrings>().trackingAlreadyRunningLogFormat()), std::string::npos);
  w.loop().advance(0.001);
  EXPECT_EQ(w.prompts(), 1);
  // The prompt is up, but its answer arrives through the main queue, so the loop has to run once
  // more.
  w.loop().runUntilIdle();
  EXPECT_EQ(w.answers, std::vector<std::string>{w.strings().view<NetStrings>().trackingAuthorizedText()});
  EXPECT_FALSE(w.env().shared<TrackingAuthorization>().isRunning());
  w.request();
  w.loop().advance(60);
  EXPECT_EQ(w.answers.size(), 1u);
  EXPECT_EQ(w.prompts(), 1);
}

TEST(TrackingAuthorizationTest, InTheBackgroundThePromptWaitsForTheNextActivation) {
  TrackingWorld w;
  w.request();
  w.loop().advance(3);
  // Leaves after 3 of the 6 seconds. The delay keeps running and ends in the background, where it
  // arms the wait for the next activation.
  w.app().setApplicationState(ApplicationState::background);
  w.loop().advance(100);
  EXPECT_EQ(w.prompts(), 0);
  EXPECT_TRUE(w.answers.empty());
  w.app().setApplicationState(ApplicationState::active);
  // The loop has not run since the state change, so the prompt came from within the activation
  // broadcast.
  EXPECT_EQ(w.prompts(), 1) << "shown on the activation itself, without a second wait";
  w.loop().runUntilIdle();
  EXPECT_EQ(w.answers, std::vector<std::string>{w.strings().view<NetStrings>().trackingAuthorizedText()});
}

TEST(TrackingAuthorizationTest, RequestBeforeActivationCountsTheSixSecondsFromIt) {
  TrackingWorld w;
  w.app().setApplicationState(ApplicationState::background);
  w.request();
  // These 50 s do not count towards the delay, which is not scheduled until the activation.
  w.loop().advance(50);
  EXPECT_EQ(w.prompts(), 0);
  w.app().setApplicationState(ApplicationState::active);
  w.loop().advance(5.999);
  EXPECT_EQ(w.prompts(), 0);
  w.loop().advance(0.001);
  EXPECT_EQ(w.prompts(), 1);
}

TEST(TrackingAuthorizationTest, AnswerTable) {
  struct Case {
    const char* name;
    Status answer;
    std::optional<double> settles;  // when the status takes the answer
    double answeredAfter;           // seconds after the prompt that the step reports
    Status reported;
  };
  // The first row is answered at once although its status settles only after 30 s, since an
  // authorized answer is enough. In the fourth, polls at 1, 2 and 3 s still read undetermined and
  // the one at 4 s sees the change. The last reports the status and not the prompt's answer.
  const Case cases[] = {
      {"authorized, status late", Status::authorized, 30.0, 0, Status::authorized},
      {"denied, status settled", Status::denied, 0.0, 0, Status::denied},
      {"restricted, status settled", Status::restricted, 0.0, 0, Status::restricted},
      {"denied, status 3.5 s late: polled until it changes", Status::denied, 3.5, 4, Status::denied},
      {"denied, status never settles: ten polls", Status::denied, std::nullopt, 10, Status::notDetermined},
  };
  for (const Case& c : cases) {
    TrackingWorld w;
    w.facts().trackingPrompt = {c.answer, 0.0, c.settles};
    w.request();
    w.loop().advance(6);
    ASSERT_EQ(w.prompts(), 1) << c.name;
    w.loop().runUntilIdle();  // the prompt answers
    if (c.answeredAfter > 0) {
      // Stops 1 ms before the poll that should report, to show that the earlier polls stayed
      // silent.
      w.loop().advance(c.answeredAfter - 0.001);
      EXPECT_TRUE(w.answers.empty()) << c.name;
      w.loop().advance(0.001);
    }
    EXPECT_EQ(w.answers, std::vector<std::string>{DeviceInfo::trackingStatusText(c.reported)}) << c.name;
    // With no settling time the tenth poll has to cancel the repeating timer itself, so none may
    // be left.
    if (!c.settles) {
      EXPECT_EQ(w.loop().nextTimerDelay(), std::nullopt) << "polling ends with the answer";
    }
    w.loop().advance(60);
    EXPECT_EQ(w.answers.size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace sdk
