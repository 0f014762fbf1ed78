/*
 * Checks how windows take, pass on and broadcast key status, how the application orders them, and
 * how insets and a root controller follow the window. The KeyWindowTest cases run once per system
 * version, since currentKeyWindow() picks its lookup by version. Windows are shown in a chosen
 * order, then hidden or resigned, and the expected successor follows from level first and order of
 * showing second.
 */
#include "platform/uikit/window.h"

#include <gtest/gtest.h>

#include "platform/uikit/scene.h"
#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/view_controller.h"

namespace platform {
namespace {

// The key window as the SDK looks it up: the scene's key window from system 15 on, before
// that the first of the scene's windows that says it is key; then any key window.
std::shared_ptr<Window> currentKeyWindow(Application& app) {
  for (auto& scene : app.connectedScenes()) {
    auto* ws = scene->asWindowScene();
    if (!ws || scene->activationState() != SceneActivationState::foregroundActive) continue;
    if (app.device().systemVersionAtLeast(15)) {
      if (auto w = ws->keyWindow()) return w;
    } else {
      for (auto& w : ws->windows())
        if (w->isKeyWindow()) return w;
    }
    // Only the first foreground active window scene is asked; if it has no key window, the search
    // falls through to the application's whole list.
    break;
  }
  for (auto& w : app.windows())
    if (w->isKeyWindow()) return w;
  return nullptr;
}

class KeyWindowTest : public UikitTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    // The profile is set before the window exists, so the whole test runs under the parameter's
    // version. game then holds key status and is the last fallback, at level 0.
    DeviceProfile device = app.device();
    device.systemVersion = GetParam();
    app.setDeviceProfile(device);
    scene = app.firstWindowScene();
    game = std::make_shared<Window>(scene);
    game->makeKeyAndVisible();
  }
  // The returned window is still hidden and not key; the test shows it and holds the shared_ptr
  // that keeps it alive.
  std::shared_ptr<Window> sdkWindow(double level) {
    auto w = std::make_shared<Window>(scene);
    w->setWindowLevel(level);
    return w;
  }
  std::shared_ptr<WindowScene> scene;
  std::shared_ptr<Window> game;
};

TEST_P(KeyWindowTest, HidingTheKeyWindowHandsKeyToTheTopmostVisibleWindowOfItsScene) {
  auto lower = sdkWindow(WindowLevel::statusBar + 100);
  lower->setHidden(false);
  auto ball = sdkWindow(WindowLevel::alert + 1000);
  ball->setHidden(false);
  auto screen = sdkWindow(WindowLevel::statusBar + 100);
  screen->makeKeyAndVisible();
  ASSERT_EQ(currentKeyWindow(app), screen);

  // Still visible are game at 0, lower at 1100 and ball at 3000, so ball comes next although lower
  // shares the level of screen.
  screen->setHidden(true);
  EXPECT_FALSE(screen->isKeyWindow());
  EXPECT_EQ(currentKeyWindow(app), ball) << "the topmost visible window takes key status";
  EXPECT_EQ(scene->keyWindow(), ball);

  ball->setHidden(true);
  EXPECT_EQ(currentKeyWindow(app), lower);
  lower->setHidden(true);
  EXPECT_EQ(currentKeyWindow(app), game);
}

TEST_P(KeyWindowTest, WindowsOfAnotherSceneDoNotTakeKeyStatus) {
  auto other = app.connectWindowScene("second");
  auto foreign = std::make_shared<Window>(other);
  foreign->setWindowLevel(WindowLevel::alert);
  foreign->makeKeyAndVisible();  // key in its own scene
  auto screen = sdkWindow(WindowLevel::statusBar);
  screen->makeKeyAndVisible();

  // foreign at level 2000 is above game at 0, but it belongs to a different slot, so handOffKey()
  // passes over it.
  screen->setHidden(true);
  EXPECT_EQ(scene->keyWindow(), game);
  EXPECT_EQ(other->keyWindow(), foreign);
  EXPECT_EQ(currentKeyWindow(app), game);
}

TEST_P(KeyWindowTest, HidingAWindowThatIsNotKeyLeavesKeyStatusAlone) {
  auto screen = sdkWindow(WindowLevel::statusBar + 100);
  screen->setHidden(false);
  EXPECT_TRUE(game->isKeyWindow());
  screen->setHidden(true);
  EXPECT_EQ(currentKeyWindow(app), game);
}

// 14.8 takes the branch that scans windows with isKeyWindow(), 16.4 the one that asks the scene's
// keyWindow().
INSTANTIATE_TEST_SUITE_P(SystemVersions, KeyWindowTest, ::testing::Values("14.8", "16.4"));

class RefusingWindow : public Window {
 public:
  using Window::Window;
  bool canBecomeKeyWindow() const override { return false; }
};

TEST_F(UikitTest, MakeKeyRespectsCanBecomeKeyButBecomeKeyForcesIt) {
  auto game = std::make_shared<Window>(app.firstWindowScene());
  game->makeKeyAndVisible();
  auto refusing = std::make_shared<RefusingWindow>(app.firstWindowScene());
  // Shows the window, but makeKeyWindow() stops at canBecomeKeyWindow(), so game keeps key status.
  refusing->makeKeyAndVisible();
  EXPECT_TRUE(game->isKeyWindow());
  refusing->becomeKeyWindow();
  EXPECT_TRUE(refusing->isKeyWindow());
  EXPECT_FALSE(game->isKeyWindow());

  // The resigning window is still visible; handOffKey() leaves it out by identity and picks game.
  refusing->resignKeyWindow();
  EXPECT_TRUE(game->isKeyWindow());
}

TEST_F(UikitTest, KeyChangesAreBroadcast) {
  std::vector<std::string> events;
  ScopedObserver became(center(), Application::windowDidBecomeKeyNotification, nullptr,
                        [&](const Notification& n) { events.push_back("key:" + std::to_string(n.sender != nullptr)); });
  ScopedObserver resigned(center(), Application::windowDidResignKeyNotification, nullptr,
                          [&](const Notification&) { events.push_back("resign"); });
  auto a = std::make_shared<Window>(app.firstWindowScene());
  auto b = std::make_shared<Window>(app.firstWindowScene());
  a->makeKeyAndVisible();
  b->makeKeyAndVisible();
  // Showing b makes a resign before b becomes key; the 1 says that a window arrived as the sender.
  EXPECT_EQ(events, (std::vector<std::string>{"key:1", "resign", "key:1"}));
}

TEST_F(UikitTest, ApplicationListsLiveWindowsByLevelThenOrderOfShowing) {
  auto scene = app.firstWindowScene();
  auto high = std::make_shared<Window>(scene);
  high->setWindowLevel(WindowLevel::alert);
  auto a = std::make_shared<Window>(scene);
  auto b = std::make_shared<Window>(scene);
  high->setHidden(false);
  a->setHidden(false);
  b->setHidden(false);
  // Level decides first, so high at 2000 ends on top although it was shown first; a and b share
  // level 0 and keep their order of showing.
  EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<Window>>{a, b, high}));

  a->setHidden(true);
  a->setHidden(false);  // shown again: above b
  EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<Window>>{b, a, high}));
  EXPECT_EQ(scene->windows(), app.windows());

  // b was the sole owner: the vectors compared above were temporaries and have already let go.
  b.reset();  // the application holds windows weakly
  EXPECT_EQ(app.windows().size(), 2u);
}

TEST_F(UikitTest, WindowsStartHiddenAtScreenSizeAndFollowTheDevice) {
  auto w = std::make_shared<Window>(app.firstWindowScene());
  EXPECT_TRUE(w->isHidden());
  EXPECT_EQ(w->frame(), (Rect{0, 0, 390, 844}));
  w->setHidden(false);
  EXPECT_EQ(w->safeAreaInsets(), (EdgeInsets{47, 0, 34, 0}));

  auto small = std::make_shared<Window>(Rect{300, 700, 60, 60});
  small->setHidden(false);
  // The window covers x 300 to 360 and y 700 to 760, clear of the top 47 and the bottom 34 of an
  // 844 high screen.
  EXPECT_EQ(small->safeAreaInsets(), (EdgeInsets{0, 0, 0, 0}));
  auto bottom = std::make_shared<Window>(Rect{0, 800, 390, 44});
  EXPECT_EQ(bottom->safeAreaInsets().bottom, 34);

  app.setDeviceProfile(DeviceProfile::notchedPhoneLandscape());
  EXPECT_EQ(w->frame(), (Rect{0, 0, 844, 390}));
  EXPECT_EQ(small->frame(), (Rect{300, 700, 60, 60})) << "only full-screen windows follow the screen";
  EXPECT_EQ(w->safeAreaInsets(), (EdgeInsets{0, 47, 21, 47}));
}

TEST_F(UikitTest, RootControllerViewFillsTheWindowAndAppearsWithIt) {
  auto w = std::make_shared<Window>(app.firstWindowScene());
  auto root = std::make_shared<ViewController>();
  w->setRootViewController(root);
  EXPECT_EQ(root->view()->superview(), w);
  EXPECT_EQ(root->view()->frame(), w->bounds());
  // The view is in place but the window is hidden, so no appearance call has been made.
  EXPECT_EQ(root->appearance(), ViewController::Appearance::disappeared);
  w->makeKeyAndVisible();
  EXPECT_EQ(root->appearance(), ViewController::Appearance::appeared);
  w->setRootViewController(nullptr);
  EXPECT_EQ(root->appearance(), ViewController::Appearance::disappeared);
  EXPECT_EQ(root->view()->superview(), nullptr);
}

}  // namespace
}  // namespace platform
