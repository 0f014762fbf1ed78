/*
 * Each test sets the device facts, makes requests and then moves the main loop by hand, so answers
 * and status changes are checked at chosen points in loop time. The fixture starts undecided and
 * collects answers in the order they arrive. The cases cover a status already decided, one prompt
 * shared by two calls, and a status that trails the answer or never takes it.
 */
#include "platform/foundation/tracking_manager.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

using Status = TrackingAuthorizationStatus;

struct TrackingWorld {
  TrackingWorld() { env->deviceFacts().trackingStatus = Status::notDetermined; }
  TrackingManager& manager() { return env->shared<TrackingManager>(); }
  void request() {
    // The callback captures this, so the world must stay in place until the answer is delivered.
    manager().requestAuthorization([this](Status s) { answers.push_back(s); });
  }
  testing_support::TestEnvironment env;
  std::vector<Status> answers;
};

TEST(TrackingManagerTest, DecidedStatusAnswersOnALaterTurnWithoutAPrompt) {
  TrackingWorld w;
  w.env->deviceFacts().trackingStatus = Status::denied;
  w.request();
  EXPECT_TRUE(w.answers.empty()) << "never inside the call";
  w.env->mainLoop().runUntilIdle();
  EXPECT_EQ(w.answers, std::vector<Status>{Status::denied});
  EXPECT_EQ(w.manager().promptCount(), 0);
}

TEST(TrackingManagerTest, PromptAnswersAfterThePlayersDelayAndCallsShareIt) {
  TrackingWorld w;
  // The answer, the seconds until it comes, and the seconds from then until the status takes it.
  w.env->deviceFacts().trackingPrompt = {Status::restricted, 3.0, 0.0};
  w.request();
  w.request();
  EXPECT_TRUE(w.manager().isPromptShowing());
  w.env->mainLoop().advance(2.999);
  EXPECT_TRUE(w.answers.empty());
  w.env->mainLoop().advance(0.001);
  EXPECT_EQ(w.answers, (std::vector<Status>{Status::restricted, Status::restricted}));
  EXPECT_EQ(w.manager().promptCount(), 1);
  EXPECT_EQ(w.manager().status(), Status::restricted);
  w.request();  // decided now: no second prompt
  w.env->mainLoop().runUntilIdle();
  EXPECT_EQ(w.manager().promptCount(), 1);
}

TEST(TrackingManagerTest, StatusCanLagBehindTheAnswerOrNeverSettle) {
  TrackingWorld w;
  w.env->deviceFacts().trackingPrompt = {Status::denied, 0.0, 2.5};
  std::optional<Status> statusInCompletion;
  w.manager().requestAuthorization([&](Status) { statusInCompletion = w.manager().status(); });
  // Even a zero delay goes through a timer, so the loop must turn before the completion runs.
  w.env->mainLoop().advance(0);
  EXPECT_EQ(statusInCompletion, Status::notDetermined);
  // The 2.5 seconds count from the answer: 2.4 leaves the status undetermined, 0.1 more settles
  // it.
  w.env->mainLoop().advance(2.4);
  EXPECT_EQ(w.manager().status(), Status::notDetermined);
  w.env->mainLoop().advance(0.1);
  EXPECT_EQ(w.manager().status(), Status::denied);

  TrackingWorld never;
  // With nullopt no settle timer starts, so the answer arrives but the status stays as it was.
  never.env->deviceFacts().trackingPrompt = {Status::authorized, 0.0, std::nullopt};
  never.request();
  never.env->mainLoop().advance(100);
  EXPECT_EQ(never.answers, std::vector<Status>{Status::authorized});
  EXPECT_EQ(never.manager().status(), Status::notDetermined);
}

}  // namespace
}  // namespace platform
