// The SDK's start-up against the publisher emulator: the start-up hooks, the wait for a
// usable network, the start-up answer's actions, the replayed login and the retry of a
// refused start-up, on the virtual clock.

#include <gtest/gtest.h>

#include "sdk/base/sdk_info.h"
#include "sdk/net/http_transport.h"
#include "sdk/net/startup_backoff.h"
#include "tests/integration/core_integration_fixture.h"

namespace integration {
namespace {

using platform::Json;

// Adds nothing to the shared fixture beyond a name to group the tests. Every test starts the
// emulator before the SDK, because startEmulator() installs the host list that the start-up
// request is sent to.
class CoreStartup : public CoreIntegration {};

// In a merge patch an array replaces the old one whole, so the empty list removes whatever actions
// the built-in scenario has.
TEST_F(CoreStartup, AnAnswerWithoutActionsReachesStatusTwoAtOnce) {
  startEmulator(scenarioWith({{"actions", Json::array()}}));
  std::vector<unsigned> statuses;
  // Watching begins before startSdk(), or the change to status 1 could pass unrecorded.
  platform::ScopedObserver watch(env.notificationCenter(), sdk::SdkInfo::kInitStatusDidChangeNotification, nullptr,
                                 [&](const platform::Notification& n) { statuses.push_back(n.object.get<unsigned>()); });
  double start = env.clock().now();
  startSdk();
  ASSERT_TRUE(waitForStartUp());
  EXPECT_EQ(statuses, (std::vector<unsigned>{1, 2}));
  // Exact equality of two doubles is fine here: waitFor() runs in real time and leaves the virtual
  // clock where it was.
  EXPECT_EQ(env.clock().now(), start) << "no timer stood between the answer and status 2";
  EXPECT_EQ(requests("init"), 1u);
  EXPECT_TRUE(screens().empty());
  EXPECT_NE(state().urlSet(), nullptr) << "the answer's configuration is in the runtime state";

  // A finished start-up is never repeated.
  core().startInit();
  // Work queued by the extra startInit() has to run first, or the count below would be taken too
  // early to notice a second request.
  settle();
  EXPECT_EQ(requests("init"), 1u);
}

// Status 0 means not started. The hooks are registered but wait for the monitor, so the test can
// tell a delayed start-up from a failed one.
TEST_F(CoreStartup, WithoutAUsableNetworkNoRequestGoesOutUntilTheMonitorReportsOne) {
  startEmulator();
  startSdk(platform::NetworkPath::none());
  advance(30.0);
  // The loop runs on after the jump in virtual time, so a request sent by mistake would have time
  // to be recorded.
  loop().runFor(0.2);
  EXPECT_EQ(requests("init"), 0u);
  EXPECT_EQ(state().initStatus(), 0u);
  // Reports the same unusable path once more: the trigger has to be a usable path, not the arrival
  // of a report.
  monitor->setPath(platform::NetworkPath::none());
  advance(1.0);
  EXPECT_EQ(requests("init"), 0u) << "another unusable report changes nothing";

  monitor->setPath(platform::NetworkPath::cellular());
  ASSERT_TRUE(waitForStartUp());
  EXPECT_EQ(requests("init"), 1u);
}

TEST_F(CoreStartup, UnknownActionKindsAreSkippedAndTheListGoesOn) {
  startEmulator(scenarioWith({{"actions", Json::array({{{"typeName", "mystery"}, {"url", "https://x.example/1"}},
                                                       {{"typeName", strings().actionKind5Name()}},
                                                       {{"typeName", strings().actionPopupName()},
                                                        {"url", "https://pages.example/news"}}})}}));
  startSdk();
  ASSERT_TRUE(waitForStartUp());
  // Of the three actions the last one alone opens a screen. The assertion stops the test before
  // screens()[0] is read from an empty list.
  ASSERT_EQ(screenKinds(), std::vector<int>{6});
  EXPECT_EQ(jsonParams(screens()[0]), "https://pages.example/news");
}

// The update stands first in the list, yet the popup is seen first: the prompt waits on a virtual
// timer of half a second while the popup opens at once.
TEST_F(CoreStartup, ForcedUpdateThenPopupShowsThePopupFirstAndThePromptHalfASecondLater) {
  startEmulator(scenarioWith(
      {{"actions", Json::array({{{"typeName", strings().actionUpdateName()},
                                 {"message", "Update now"},
                                 {"url", "https://store.example/app"},
                                 {"forced", true}},
                                {{"typeName", strings().actionPopupName()}, {"url", "https://pages.example/p"}}})}}));
  startSdk();
  ASSERT_TRUE(waitForStartUp());
  EXPECT_EQ(screenKinds(), std::vector<int>{6});
  EXPECT_TRUE(alerts().empty());
  // Advancing by exactly the delay is enough, so a timer due at the new time counts as due.
  advance(0.5);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(messageOf(*alerts()[0]), "Update now");
}

TEST_F(CoreStartup, ALoginAskedForBeforeStartUpRunsByItselfWithoutAnotherCall) {
  startEmulator(scenarioWith({{"switches", {{"autoGuestLogin", true}}}}));
  // Without a network the start-up cannot begin, which guarantees that the login request comes
  // first. Login status 1 is the waiting state, and 3 is signed in.
  startSdk(platform::NetworkPath::none());
  sdk::SdkFacade::login();
  settle();
  EXPECT_EQ(state().loginStatus(), 1u);
  monitor->setPath(platform::NetworkPath::wifi());
  ASSERT_TRUE(waitFor([&] { return !delegate->calls.empty(); }));
  // Comparing the whole list also catches a second didLogin or a failure callback beside it.
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"didLogin"});
  EXPECT_EQ(state().loginStatus(), 3u);
  EXPECT_EQ(requests("quickLoginUrl"), 1u);
  ASSERT_TRUE(delegate->lastLogin);
  for (const char* key : {"id", "name", "token"}) EXPECT_TRUE((*delegate->lastLogin)[key].is_string()) << key;
  EXPECT_TRUE(screenKinds().empty()) << "automatic guest login: no screens, no credentials screen";
}

// The start-up answer disables the SDK: the login the game asked for before is dropped,
// so no account is made and nothing is attached to the store.
TEST_F(CoreStartup, ALoginWaitingWhenTheStartUpDisablesTheSdkIsDropped) {
  startEmulator(scenarioWith({{"switches", {{"autoGuestLogin", true}}},
                              {"actions", Json::array({{{"typeName", strings().actionDisableName()},
                                                        {"url", "https://pages.example/closed"}}})}}));
  startSdk(platform::NetworkPath::none());
  sdk::SdkFacade::login();
  settle();
  ASSERT_EQ(state().loginStatus(), 1u);
  monitor->setPath(platform::NetworkPath::wifi());
  ASSERT_TRUE(waitForStartUp());
  // Status 2 may come before a login request would reach the emulator. The extra loop time keeps
  // the zero counts below from passing just because they were read too soon.
  loop().runFor(0.2);
  settle();
  EXPECT_TRUE(state().sdkDisabled());
  EXPECT_EQ(state().loginStatus(), 0u);
  EXPECT_EQ(requests("quickLoginUrl"), 0u);
  EXPECT_EQ(requests("tokenLoginUrl"), 0u);
  EXPECT_EQ(payments().recorder.count("attachToStore"), 0);
  EXPECT_TRUE(delegate->calls.empty());
  ASSERT_EQ(screens().size(), 1u);
  EXPECT_TRUE(screens()[0].detached) << "only the blocking page";
}

TEST_F(CoreStartup, ARefusedStartUpShowsTheRetryAlertAndClosingItTriesAgain) {
  startEmulator();
  // Without a count the fault serves a single request, so the attempt made after the alert is
  // closed gets a normal answer.
  emulator->addFault("init", Json{{"kind", "error_status"}, {"message", "Closed for maintenance"}});
  startSdk();
  ASSERT_TRUE(waitFor([&] { return !alerts().empty(); }));
  // A refusal puts the status back to 0, whereas a server that cannot be reached leaves it at 1
  // while the back-off runs.
  EXPECT_EQ(state().initStatus(), 0u);
  EXPECT_EQ(titleOf(*alerts()[0]), texts().initFailedTitle());
  EXPECT_EQ(messageOf(*alerts()[0]),
            platform::format(strings().failureMessageFormat(), "Closed for maintenance", strings().serverErrorCode()));
  EXPECT_EQ(requests("init"), 1u) << "nothing more until the player closes the alert";
  pressAlertButton(0);
  ASSERT_TRUE(waitForStartUp());
  EXPECT_EQ(requests("init"), 2u);
}

// A start-up server that stays down: each attempt is the transport's seven requests 2 s
// apart, and the attempts are 2, 4, 8 s apart (a fixed jitter source makes the pauses
// exact); once the server answers, the start-up finishes and the back-off starts again.
TEST_F(CoreStartup, AServerThatStaysDownIsTriedAgainAfterAGrowingPause) {
  startEmulator();
  sdk::StartupBackoff& backoff = env.shared<sdk::StartupBackoff>();
  backoff.setJitterSource([] { return 0.0; });
  // A count of 0 keeps the fault in place until clearFaults(), however many requests arrive.
  emulator->addFault("init", Json{{"kind", "http_status"}, {"status", 503}}, 0);
  startSdk();
  // The 503 arrives in real time and the retry timer is set after it. Advancing the virtual clock
  // before that timer exists would skip time without firing anything.
  auto nextTimer = [&] { return waitFor([&] { return loop().nextTimerDelay().has_value(); }); };
  std::size_t sent = 0;
  // Requests reach 7, 14 and 21 at the end of the three attempts. From the second round on, the
  // attempt's first request was already seen at the bottom of the previous round, so six retries
  // complete it.
  for (double pause : {2.0, 4.0, 8.0}) {
    for (int retry = 0; retry < 6; ++retry) {
      ASSERT_TRUE(nextTimer());
      EXPECT_DOUBLE_EQ(*loop().nextTimerDelay(), sdk::HttpTransport::kRetryDelaySeconds);
      advance(sdk::HttpTransport::kRetryDelaySeconds);
    }
    ASSERT_TRUE(nextTimer());
    sent += 7;
    EXPECT_EQ(requests("init"), sent) << "one attempt: the request and its six retries";
    ASSERT_DOUBLE_EQ(*loop().nextTimerDelay(), pause);
    // Stops a millisecond short of the pause to show that the attempt is not early; the remaining
    // millisecond then releases it.
    advance(pause - 0.001);
    // A short real-time wait (virtual time stands still) for a request that must not come.
    EXPECT_FALSE(loop().runUntil([&] { return requests("init") > sent; }, 0.1)) << "no attempt before " << pause << " s";
    advance(0.001);
    ASSERT_TRUE(waitFor([&] { return requests("init") == sent + 1; })) << "the next attempt at " << pause << " s";
  }
  EXPECT_EQ(state().initStatus(), 1u) << "no alert, still starting";
  EXPECT_TRUE(alerts().empty());

  emulator->clearFaults();
  // The fourth attempt has sent its first request into the fault, so one more timer must run out
  // before a request meets the recovered server.
  ASSERT_TRUE(nextTimer());
  advance(*loop().nextTimerDelay());
  ASSERT_TRUE(waitForStartUp());
  EXPECT_EQ(backoff.repeats(), 0u);
}

TEST_F(CoreStartup, TheLoggingSwitchOffSilencesTheLogAfterStartUp) {
  startEmulator(scenarioWith({{"switches", {{"loggingEnabled", false}}}}));
  startSdk();
  ASSERT_TRUE(waitForStartUp());
  // The switch arrives with the start-up answer, so the destinations can be checked once status 2
  // is reached.
  EXPECT_EQ(sdk::Logger::destinationCount(), 0u);
}

}  // namespace
}  // namespace integration
