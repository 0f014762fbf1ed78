/*
 * Tests the application's state walk, URL rules, termination, device profiles, scenes and keyboard
 * payload. The fixture records each state broadcast together with the state the application had at
 * that moment, so the tests check the order of posting and assigning as well as the names.
 * Completions of openUrl are queued, so a test must run the loop before it reads their results.
 */
#include "platform/uikit/application.h"

#include <gtest/gtest.h>

#include "platform/uikit/scene.h"
#include "platform/uikit/testing/uikit_test.h"

namespace platform {
namespace {

class ApplicationTest : public UikitTest {
 protected:
  void SetUp() override {
    for (const char* name : {Application::didBecomeActiveNotification, Application::willResignActiveNotification,
                             Application::didEnterBackgroundNotification, Application::willEnterForegroundNotification,
                             Application::willTerminateNotification})
      observers.emplace_back(center(), name, &app, [this](const Notification& n) {
        // Reads the state inside the callback, so the number shows whether a broadcast came before
        // or after the change.
        events.push_back(std::string(n.name) + "@" + std::to_string(static_cast<int>(app.applicationState())));
      });
  }
  std::vector<ScopedObserver> observers;
  std::vector<std::string> events;
};

TEST_F(ApplicationTest, StateChangesWalkThePlatformsTransitions) {
  EXPECT_EQ(app.applicationState(), ApplicationState::active);
  auto scene = app.firstWindowScene();
  auto pinned = app.connectWindowScene("pinned");
  // Setting the state directly detaches this scene from the application's state, while the first
  // scene goes on following.
  pinned->setActivationState(SceneActivationState::foregroundInactive);

  // One call takes two steps. The first broadcast still sees active (0), the second already sees
  // background (2).
  app.setApplicationState(ApplicationState::background);
  // The state as observers see it: 0 active, 1 inactive, 2 background.
  EXPECT_EQ(events, (std::vector<std::string>{"UIApplicationWillResignActiveNotification@0",
                                              "UIApplicationDidEnterBackgroundNotification@2"}));
  EXPECT_EQ(scene->activationState(), SceneActivationState::background);
  EXPECT_EQ(pinned->activationState(), SceneActivationState::foregroundInactive) << "set directly: no longer follows";

  events.clear();
  app.setApplicationState(ApplicationState::active);
  // The way back is the mirror image: the first broadcast precedes its change and the last one
  // follows it. The step to inactive shows up in neither number.
  EXPECT_EQ(events, (std::vector<std::string>{"UIApplicationWillEnterForegroundNotification@2",
                                              "UIApplicationDidBecomeActiveNotification@0"}));
  EXPECT_EQ(scene->activationState(), SceneActivationState::foregroundActive);
  events.clear();
  // The target is already reached, so the loop does not run and nothing is posted.
  app.setApplicationState(ApplicationState::active);
  EXPECT_TRUE(events.empty());
}

TEST_F(ApplicationTest, UrlsAreRecordedAndNeverHandedOnByDefault) {
  EXPECT_FALSE(app.opensUrlsWithSystem());
  std::vector<bool> results;
  app.openUrl("https://example.org/help", [&](bool ok) { results.push_back(ok); });
  // Well formed, but its scheme is not registered yet, so it is refused; the same URL passes
  // further down.
  app.openUrl("fb://profile/123", [&](bool ok) { results.push_back(ok); });
  // Refused because of the space, even though the scheme is a web one.
  app.openUrl("https://bad url", [&](bool ok) { results.push_back(ok); });
  EXPECT_TRUE(results.empty()) << "completions come on the run loop";
  loop().runUntilIdle();
  EXPECT_EQ(results, (std::vector<bool>{true, false, false}));
  // Refused URLs are recorded as well, in the order of the calls.
  EXPECT_EQ(app.openedUrls(), (std::vector<std::string>{"https://example.org/help", "fb://profile/123", "https://bad url"}));
  // A long session keeps only the most recent ones.
  for (std::size_t i = 0; i < Application::kOpenedUrlsKept; ++i) app.openUrl("https://example.org/" + std::to_string(i));
  // 3 + 256 URLs were asked for, so the first three have been pushed out and the list begins with
  // the loop's number 0.
  ASSERT_EQ(app.openedUrls().size(), Application::kOpenedUrlsKept);
  EXPECT_EQ(app.openedUrls().front(), "https://example.org/0");
  EXPECT_EQ(app.openedUrls().back(), "https://example.org/" + std::to_string(Application::kOpenedUrlsKept - 1));
  loop().runUntilIdle();

  // Registered in upper case to show that the scheme is matched without regard to case.
  app.registerOpenableScheme("FB");
  EXPECT_TRUE(app.canOpenUrl("fb://profile/123"));
  struct Case {
    const char* url;
    bool openable;
  };
  // "http:" has nothing after the colon, "://x" has an empty scheme, and the newline is rejected
  // as a control character. The javascript and file schemes are well formed but not registered.
  for (Case c : {Case{"mailto:help@example.org", true}, Case{"http:", false}, Case{"javascript:alert(1)", false},
                 Case{"file:///etc/passwd", false}, Case{"", false}, Case{"://x", false}, Case{"https://a\nb", false}})
    EXPECT_EQ(app.canOpenUrl(c.url), c.openable) << c.url;
}

TEST_F(ApplicationTest, TerminationPostsWillTerminateThenCallsTheHandler) {
  std::optional<int> status;
  // Replaces the default handler, which only prints a message, so that the test can see the
  // status.
  app.setTerminationHandler([&](int s) { status = s; });
  app.terminate(0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(app.terminationStatus(), 0);
  // Ending the process does not change the state: the broadcast still sees active (0).
  EXPECT_EQ(events, (std::vector<std::string>{"UIApplicationWillTerminateNotification@0"}));
}

TEST_F(ApplicationTest, DeviceProfilesAndTheOrientationBroadcast) {
  std::vector<int> previous;
  ScopedObserver o(center(), Application::didChangeStatusBarOrientationNotification, &app, [&](const Notification& n) {
    previous.push_back(n.userInfo[Application::statusBarOrientationKey].get<int>());
  });
  // The profile changes but the orientation does not, so no broadcast is expected.
  app.setDeviceProfile(DeviceProfile::tablet());
  EXPECT_TRUE(previous.empty()) << "both upright";
  app.setDeviceProfile(DeviceProfile::notchedPhoneLandscape());
  // The payload holds the orientation before the change; the new one is read from the application
  // on the next line.
  EXPECT_EQ(previous, std::vector<int>{static_cast<int>(InterfaceOrientation::portrait)});
  EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::landscapeRight);
  EXPECT_EQ(app.screenBounds(), (Rect{0, 0, 844, 390}));

  struct Case {
    DeviceProfile device;
    Size size;
    double scale;
    EdgeInsets insets;
    UserInterfaceIdiom idiom;
  };
  for (const Case& c : {Case{DeviceProfile::notchedPhonePortrait(), {390, 844}, 3, {47, 0, 34, 0}, UserInterfaceIdiom::phone},
                        Case{DeviceProfile::phoneWithoutNotch(), {375, 667}, 2, {20, 0, 0, 0}, UserInterfaceIdiom::phone},
                        Case{DeviceProfile::tablet(), {820, 1180}, 2, {24, 0, 20, 0}, UserInterfaceIdiom::pad}}) {
    EXPECT_EQ(c.device.screenSize, c.size) << c.device.name;
    EXPECT_EQ(c.device.scale, c.scale);
    EXPECT_EQ(c.device.safeAreaInsets, c.insets);
    EXPECT_EQ(c.device.idiom, c.idiom);
    // The keyboard's lower edge must meet the bottom of the screen, since the hidden frame starts
    // at that same height.
    EXPECT_EQ(c.device.keyboardFrame().maxY(), c.size.height);
  }
  DeviceProfile d;
  // Covers a version just below the limit, one exactly at it, one without a minor part, and an
  // empty one, which does not count as 15.
  for (auto [version, at15] : {std::pair{"14.8", false}, {"15.0", true}, {"16", true}, {"", false}}) {
    d.systemVersion = version;
    EXPECT_EQ(d.systemVersionAtLeast(15), at15) << version;
  }
}

TEST_F(ApplicationTest, ScenesConnectAndDisconnect) {
  auto second = app.connectWindowScene("second");
  EXPECT_EQ(app.connectedScenes().size(), 2u);
  EXPECT_EQ(second->application(), &app);
  // A newly connected scene takes the application's state at once, without any transition.
  EXPECT_EQ(second->activationState(), SceneActivationState::foregroundActive);
  // A plain scene can be connected too, but it does not count as a window scene.
  auto plain = std::make_shared<Scene>("audio");
  app.connectScene(plain);
  EXPECT_EQ(plain->asWindowScene(), nullptr);
  app.disconnectScene(second.get());
  EXPECT_EQ(second->application(), nullptr);
  EXPECT_EQ(second->activationState(), SceneActivationState::unattached);
  // The default scene and the plain one remain: 2 + 1 - 1 = 2.
  EXPECT_EQ(app.connectedScenes().size(), 2u);
}

TEST_F(ApplicationTest, KeyboardPayloadReadsBack) {
  // The begin frame lies just below an 844 high screen, and the end frame reaches its bottom edge:
  // 508 + 336 = 844.
  KeyboardInfo info{0.25, {0, 844, 390, 336}, {0, 508, 390, 336}};
  Notification n{Application::keyboardWillShowNotification, nullptr, Json(), info.toUserInfo()};
  auto back = KeyboardInfo::from(n);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->animationDuration, 0.25);
  EXPECT_EQ(back->frameEnd, info.frameEnd);
  // An object without the keyboard keys gives no value, rather than a payload of zeros.
  EXPECT_FALSE(KeyboardInfo::from(Notification{"x", nullptr, Json(), Json::object()}));
}

}  // namespace
}  // namespace platform
