/*
 * Checks how WindowManager puts view controllers on screen in windows of their own and takes them
 * away again, against the fixture's simulated application, main queue and clock. Presenting and
 * dismissing only post work, so a test calls the manager, lets settle() run the queue, and then
 * looks at the window stack, the key window and the clock. Stacked windows take key status from
 * the game's window and hand it back down as they close, while detached windows are kept apart
 * from that stack.
 */
#include "sdk/ui/window_manager.h"

#include <gtest/gtest.h>

#include "platform/foundation/notification_center.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/view_controller.h"
#include "sdk/ui/full_screen_host_controller.h"
#include "sdk/ui/pass_through_window.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

using platform::ApplicationState;
using platform::ViewController;
using platform::Window;

class WindowManagerTest : public testing::UiFixture {
 protected:
  // Runs the queue before returning, so the new window is on the stack for a following windowOf();
  // work posted earlier in the test is carried out here too.
  std::shared_ptr<ViewController> presented() {
    auto c = std::make_shared<ViewController>();
    manager().present(c);
    settle();
    return c;
  }
  // Looks through the stack alone, so a controller in a detached window, or one already dismissed,
  // gives null.
  std::shared_ptr<Window> windowOf(const std::shared_ptr<ViewController>& c) {
    for (auto& w : manager().presentationStack())
      if (w->rootViewController() == c) return w;
    return nullptr;
  }
  // The profile is read, changed in one field and set back whole, so the other device traits keep
  // their values.
  void useSystemVersion(const char* version) {
    auto profile = app.device();
    profile.systemVersion = version;
    app.setDeviceProfile(profile);
  }
};

TEST_F(WindowManagerTest, PresentShowsAClearKeyWindowAboveTheGame) {
  auto c = std::make_shared<ViewController>();
  manager().present(c);
  EXPECT_TRUE(manager().presentationStack().empty()) << "the work is posted to the main queue";
  settle();
  ASSERT_EQ(manager().presentationStack().size(), 1u);
  auto w = manager().presentationStack().back();
  EXPECT_EQ(w->rootViewController(), c);
  EXPECT_EQ(w->windowLevel(), platform::WindowLevel::statusBar + 100);
  EXPECT_FALSE(w->isHidden());
  EXPECT_TRUE(w->isKeyWindow());
  EXPECT_EQ(w->backgroundColor(), platform::colors::clear);
  EXPECT_EQ(w->windowScene(), app.firstWindowScene());
  EXPECT_EQ(c->appearance(), ViewController::Appearance::appeared);
  EXPECT_EQ(manager().gameWindow(), game);
}

TEST_F(WindowManagerTest, PresentingInTheBackgroundWaitsForTheActiveStateAndObservesOnce) {
  app.setApplicationState(ApplicationState::background);
  auto first = std::make_shared<ViewController>();
  auto second = std::make_shared<ViewController>();
  // Both requests are made before activation, so a single return to the active state has to serve
  // two waiting presentations, in the order they were made.
  manager().present(first);
  manager().present(second);
  settle();
  // A minute of simulated time without a window rules out a timer that presents before activation.
  loop().advance(60);
  EXPECT_TRUE(manager().presentationStack().empty());
  EXPECT_NE(log->all().find("waits until the application is active"), std::string::npos) << log->all();

  app.setApplicationState(ApplicationState::active);
  settle();
  ASSERT_EQ(manager().presentationStack().size(), 2u);
  EXPECT_EQ(manager().presentationStack()[0]->rootViewController(), first);
  EXPECT_EQ(manager().presentationStack()[1]->rootViewController(), second);

  // The observers are gone: becoming active again shows nothing more.
  app.setApplicationState(ApplicationState::background);
  app.setApplicationState(ApplicationState::active);
  settle();
  EXPECT_EQ(manager().presentationStack().size(), 2u);
}

TEST_F(WindowManagerTest, InactiveCountsAsNotActive) {
  app.setApplicationState(ApplicationState::inactive);
  manager().presentDetached(std::make_shared<ViewController>());
  settle();
  EXPECT_TRUE(manager().detachedWindows().empty());
  app.setApplicationState(ApplicationState::active);
  settle();
  EXPECT_EQ(manager().detachedWindows().size(), 1u);
}

TEST_F(WindowManagerTest, ABareViewIsHostedFullScreenWithTheStatusBarHidden) {
  auto view = std::make_shared<platform::View>(app.screenBounds());
  manager().presentView(view);
  settle();
  ASSERT_EQ(manager().presentationStack().size(), 1u);
  auto root = manager().presentationStack().back()->rootViewController();
  // A window shows a controller, so presentView() wraps the bare view in a host. The cast gives
  // null for another type, and the ASSERT stops the test before host is used.
  auto host = std::dynamic_pointer_cast<FullScreenHostController>(root);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->view(), view);
  EXPECT_TRUE(host->prefersStatusBarHidden());
  EXPECT_FALSE(host->prefersHomeIndicatorAutoHidden());
  EXPECT_EQ(host->preferredScreenEdgesDeferringSystemGestures(), platform::rectEdgeAll);
}

TEST_F(WindowManagerTest, DetachedWindowsAreNeverClosedByTheDismissOperations) {
  manager().presentDetached(std::make_shared<ViewController>());
  auto stacked = presented();
  ASSERT_EQ(manager().detachedWindows().size(), 1u);
  auto detached = manager().detachedWindows().front();
  EXPECT_EQ(detached->windowLevel(), WindowManager::kWindowLevel);
  // The first call already empties the stack, so the other two meet no stacked window and still
  // have to leave the detached one alone.
  manager().dismissTop();
  manager().dismissAll();
  manager().dismissAllThen({});
  settle();
  EXPECT_TRUE(manager().presentationStack().empty());
  ASSERT_EQ(manager().detachedWindows().size(), 1u);
  EXPECT_FALSE(detached->isHidden());
  EXPECT_TRUE(detached->rootViewController());
}

// Key status goes to the highest remaining stacked window while the closing window is
// still visible, and to the game's window once the stack is empty, on both sides of
// system version 15, also while a higher visible window (the floating ball's) is on
// screen.
TEST_F(WindowManagerTest, ClosingTheKeyWindowHandsKeyStatusToTheWindowBelowFirst) {
  for (const char* version : {"14.8", "17.0"}) {
    SCOPED_TRACE(version);
    useSystemVersion(version);
    // The ball is shown with setHidden(false) and not made key. Picking the next key window by
    // level among the visible windows would choose it, and the expectations below would fail.
    auto ball = std::make_shared<PassThroughWindow>(app.firstWindowScene());
    ball->setWindowLevel(platform::WindowLevel::alert + 1000);
    ball->setHidden(false);
    auto lower = presented();
    auto upper = presented();
    auto lowerWindow = windowOf(lower);
    auto upperWindow = windowOf(upper);
    ASSERT_TRUE(upperWindow && upperWindow->isKeyWindow());
    EXPECT_EQ(manager().topStackedWindow(), upperWindow);
    // The argument is a window to leave out of the search, which gives the one that takes over
    // when that window closes.
    EXPECT_EQ(manager().topStackedWindow(upperWindow.get()), lowerWindow);

    // Starts as true so that the test also fails when no notification for the lower window comes;
    // only one that finds the upper window still visible turns it false.
    bool closingWindowHiddenWhenLowerGotKey = true;
    // The order can be seen only during the handover, since after settle() the upper window is
    // hidden either way. Notifications about other windows are ignored.
    platform::ScopedObserver watch(env.notificationCenter(), platform::Application::windowDidBecomeKeyNotification,
                                   nullptr, [&](const platform::Notification& n) {
                                     if (n.sender == lowerWindow.get())
                                       closingWindowHiddenWhenLowerGotKey = upperWindow->isHidden();
                                   });
    manager().dismissTop();
    settle();
    EXPECT_FALSE(closingWindowHiddenWhenLowerGotKey);
    EXPECT_TRUE(lowerWindow->isKeyWindow());
    EXPECT_FALSE(game->isKeyWindow());
    EXPECT_EQ(manager().currentKeyWindow(), lowerWindow);
    EXPECT_TRUE(upperWindow->isHidden());
    // A closed window is emptied as well, so holding on to the window, as this test does, does not
    // by itself keep its controller alive.
    EXPECT_FALSE(upperWindow->rootViewController());
    EXPECT_TRUE(upperWindow->subviews().empty());
    EXPECT_EQ(upper->appearance(), ViewController::Appearance::disappeared);
    ASSERT_EQ(manager().presentationStack().size(), 1u);

    // Emptying the stack checks the last handover and leaves the game's window key for the next
    // version's pass.
    manager().dismissTop();
    settle();
    EXPECT_TRUE(game->isKeyWindow());
    EXPECT_EQ(manager().topStackedWindow(), nullptr);
    ball->setHidden(true);
  }
}

// The first login's path: an alert over a screen closes, and what comes next (the
// loading indicator of the next request, a toast) is hosted by the screen's window, above
// the card, not by the game's window under it.
TEST_F(WindowManagerTest, AfterAnAlertClosesTheScreenUnderItIsKeyAgain) {
  auto screen = presented();
  auto screenWindow = windowOf(screen);
  manager().presentView(std::make_shared<platform::View>(app.screenBounds()));
  settle();
  ASSERT_EQ(manager().presentationStack().size(), 2u);
  manager().dismissTop();
  settle();
  EXPECT_EQ(manager().currentKeyWindow(), screenWindow);

  // dismissAll from the top hands key status down the stack and ends with the game.
  presented();
  manager().dismissAll();
  settle();
  EXPECT_TRUE(game->isKeyWindow());
  EXPECT_TRUE(screenWindow->isHidden());
}

TEST_F(WindowManagerTest, ClosingAWindowThatIsNotKeyLeavesTheKeyWindowAlone) {
  auto lower = presented();
  auto upper = presented();
  auto upperWindow = windowOf(upper);
  // The lower window closes out of stack order. Handing on key status here would take it from the
  // upper window, which is still in use.
  manager().dismissController(lower);
  settle();
  ASSERT_EQ(manager().presentationStack().size(), 1u);
  EXPECT_EQ(manager().presentationStack().back(), upperWindow);
  EXPECT_TRUE(upperWindow->isKeyWindow());
  EXPECT_FALSE(game->isKeyWindow());
}

TEST_F(WindowManagerTest, DismissControllerClosesEveryWindowItRoots) {
  auto shared = std::make_shared<ViewController>();
  // The stack becomes shared, other, shared: the settle() inside presented() runs the first two
  // presentations, the one below the third. A removal that stops at the first match would leave
  // two windows.
  manager().present(shared);
  auto other = presented();
  manager().present(shared);
  settle();
  ASSERT_EQ(manager().presentationStack().size(), 3u);
  manager().dismissController(shared);
  settle();
  ASSERT_EQ(manager().presentationStack().size(), 1u);
  EXPECT_EQ(manager().presentationStack().back()->rootViewController(), other);
}

TEST_F(WindowManagerTest, DismissTopOnAnEmptyStackDoesNothing) {
  double before = now();
  manager().dismissTop();
  settle();
  // Exact comparison works because the simulated clock stands still unless something advances it.
  EXPECT_EQ(now(), before) << "no spin without a window";
  EXPECT_TRUE(game->isKeyWindow());
}

TEST_F(WindowManagerTest, DismissOperationsSpinTheRunLoopAfterTheTearDown) {
  presented();
  double before = now();
  manager().dismissTop();
  settle();
  EXPECT_DOUBLE_EQ(now() - before, WindowManager::kDismissSpin);
  presented();
  presented();
  before = now();
  // Two windows close, yet the clock moves by a single kDismissSpin: the spin belongs to the
  // operation, not to each window.
  manager().dismissAll();
  settle();
  EXPECT_DOUBLE_EQ(now() - before, WindowManager::kDismissSpin);
  EXPECT_TRUE(manager().presentationStack().empty());
  EXPECT_TRUE(game->isKeyWindow());
}

TEST_F(WindowManagerTest, DismissAllThenWithAnEmptyStackCompletesOnTheNextTurn) {
  int calls = 0;
  double before = now();
  // Even with nothing to close, the callback is posted and not called from inside
  // dismissAllThen(), so the caller's next statements run first.
  manager().dismissAllThen([&] { ++calls; });
  EXPECT_EQ(calls, 0);
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(now(), before);
  manager().dismissAllThen({});  // no completion: nothing to call
  settle();
}

TEST_F(WindowManagerTest, DismissAllThenCompletesOneSecondAfterTheWindowsAreGone) {
  presented();
  presented();
  int calls = 0;
  // Sampled inside the callback, because an empty stack at the end would not show that it was
  // empty when the completion ran.
  bool windowsGoneAtCompletion = false;
  manager().dismissAllThen([&] {
    ++calls;
    windowsGoneAtCompletion = manager().presentationStack().empty();
  });
  settle();
  EXPECT_TRUE(manager().presentationStack().empty());
  EXPECT_TRUE(game->isKeyWindow());
  // Brackets the delay, counted from the end of settle(): one millisecond short of it the
  // completion has not run, and 0.002 later, one millisecond past it, it has run once.
  loop().advance(WindowManager::kCompletionDelay - 0.001);
  EXPECT_EQ(calls, 0);
  loop().advance(0.002);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(windowsGoneAtCompletion);
}

TEST_F(WindowManagerTest, FindsTheGameKeyAndFirstWindowsOnBothSidesOfVersion15) {
  // One version below 15, the boundary itself and one above, so a comparison that puts 15.0 on the
  // wrong side is exercised too.
  for (const char* version : {"13.7", "15.0", "17.0"}) {
    SCOPED_TRACE(version);
    useSystemVersion(version);
    EXPECT_EQ(manager().currentKeyWindow(), game);
    EXPECT_EQ(manager().gameWindow(), game);
    auto c = presented();
    auto w = windowOf(c);
    EXPECT_EQ(manager().currentKeyWindow(), w);
    EXPECT_EQ(manager().gameWindow(), game);
    EXPECT_EQ(manager().firstWindow(), game);
    // Makes the game's window key without closing the presented one, which stays on the stack
    // until dismissAll() clears it for the next pass.
    manager().restoreGameKeyWindow();
    EXPECT_TRUE(game->isKeyWindow());
    EXPECT_EQ(manager().currentKeyWindow(), game);
    manager().dismissAll();
    settle();
  }
}

TEST_F(WindowManagerTest, WithoutAnActiveSceneWindowsAreMadeWithoutOne) {
  // A scene in the foregroundInactive state does not count as active, so the window gets no scene
  // and takes its frame from the screen's bounds.
  app.firstWindowScene()->setActivationState(platform::SceneActivationState::foregroundInactive);
  auto c = std::make_shared<ViewController>();
  // No settle() is needed: showInWindow() finishes its work before it returns the window.
  auto w = manager().showInWindow(c);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->windowScene());
  EXPECT_EQ(w->frame(), app.screenBounds());
  EXPECT_TRUE(w->isKeyWindow());
  // No active scene: the first window comes from the application's list.
  EXPECT_EQ(manager().firstWindow(), app.windows().front());
}

TEST_F(WindowManagerTest, PassThroughWindowLetsTouchesOnItsBackgroundThrough) {
  auto window = std::make_shared<PassThroughWindow>(app.firstWindowScene());
  window->setWindowLevel(platform::WindowLevel::alert + 1000);
  window->setRootViewController(std::make_shared<FullScreenHostController>());
  // The ball covers x 300 to 360 and y 700 to 760. The point (100, 100) lies outside it, so the
  // touch falls to the game's window although this one is above; (330, 730) is the ball's centre
  // and hits it.
  auto ball = std::make_shared<platform::View>(platform::Rect{300, 700, 60, 60});
  window->rootViewController()->view()->addSubview(ball);
  window->setHidden(false);
  EXPECT_EQ(app.windowAt({100, 100}), game);
  EXPECT_EQ(app.hitTest({330, 730}), ball);
}

}  // namespace
}  // namespace sdk
