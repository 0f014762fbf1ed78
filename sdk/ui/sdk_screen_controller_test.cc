/*
 * Exercises SDK screens inside real containers, from the router down to single taps. Most tests
 * present a container through the window manager, call settle() and then read frames, stacks and
 * login status. The keyboard tests focus a field and advance the loop by the keyboard's animation
 * time before measuring, because the card is still moving until then. ProbeScreen supplies the low
 * field and the touch counter these tests rely on.
 */
#include "sdk/ui/sdk_screen_controller.h"

#include <gtest/gtest.h>

#include "platform/uikit/button.h"
#include "platform/uikit/device_profile.h"
#include "platform/uikit/label.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/view_controller.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/placeholder_screen.h"
#include "sdk/ui/screen_router.h"
#include "sdk/ui/sdk_navigation_controller.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

// Carries no action interface; the tests compare only its identity.
struct Opener : ScreenDelegate {};

// Counts the touches that reach it from outside the card, and has a field near the
// card's bottom.
class ProbeScreen : public SdkScreenController {
 public:
  void viewDidLoad() override {
    // The base must run first: it gives the view the card's size, from which the field's position
    // is computed.
    SdkScreenController::viewDidLoad();
    // The field starts 50 above the card's bottom and is 40 high, so on a card 400 high it covers
    // 350 to 390.
    field = std::make_shared<platform::TextField>(platform::Rect{20, view()->bounds().height() - 50, 200, 40});
    view()->addSubview(field);
  }
  void touchesOutside(const platform::TouchList& touches, const platform::Event& event) override {
    ++outside;
    // Forwarding to the base keeps its ending of editing under test as well.
    SdkScreenController::touchesOutside(touches, event);
  }
  int outside = 0;
  std::shared_ptr<platform::TextField> field;
};

class ScreenTest : public testing::UiFixture {
 protected:
  // A container with `screen` as its root, shown on the stack.
  std::shared_ptr<SdkNavigationController> show(std::shared_ptr<SdkScreenController> screen) {
    auto nav = std::make_shared<SdkNavigationController>();
    // Pushed before the container is presented, the screen becomes the root, so its back button is
    // hidden.
    nav->pushViewController(screen, false);
    manager().present(nav);
    settle();
    return nav;
  }
};

TEST_F(ScreenTest, RouterWrapsEveryKindInAContainerWithParamsAndDelegate) {
  auto opener = std::make_shared<Opener>();
  const platform::Json& names = style().strings().screenKindNames();
  // Stops the test here if the table and the kinds disagree, since names is indexed by kind below.
  ASSERT_EQ(names.size(), static_cast<size_t>(kScreenKindCount));
  for (int kind = 0; kind < kScreenKindCount; ++kind) {
    SCOPED_TRACE(kind);
    auto nav = ScreenRouter::makeScreen(kind, platform::Json("https://example.test/page"), opener);
    ASSERT_TRUE(nav);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_FALSE(nav->isInteractivePopGestureEnabled());
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    auto screen = std::dynamic_pointer_cast<SdkScreenController>(nav->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->delegate(), opener);
    // any_cast matches the exact type, so this also shows that the router stores the Json itself
    // and not a string taken from it. The assertion guards the dereference that follows.
    ASSERT_TRUE(screen->paramsAs<platform::Json>());
    EXPECT_EQ(*screen->paramsAs<platform::Json>(), "https://example.test/page");
    EXPECT_TRUE(screen->backButton()->isHidden()) << "the root screen has no back button";
    // A kind whose own screen has not joined yet shows the stand-in with the kind's name.
    if (auto placeholder = std::dynamic_pointer_cast<PlaceholderScreen>(screen)) {
      EXPECT_EQ(static_cast<int>(placeholder->kind()), kind);
      // This container is never presented, so the view has to be loaded by hand before its title
      // is read.
      placeholder->loadViewIfNeeded();
      EXPECT_EQ(placeholder->titleLabel()->text(), names[static_cast<size_t>(kind)].get<std::string>());
    }
  }
}

TEST_F(ScreenTest, RouterRefusesAKindOutsideTheTable) {
  // The values just below and just above the valid range 0-8, and one far beyond it.
  for (int kind : {-1, 9, 1000}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(ScreenRouter::makeScreen(kind, {}, {}));
    EXPECT_FALSE(ScreenRouter::openScreen(kind));
    EXPECT_FALSE(ScreenRouter::openScreenDetached(kind));
    // The message contains the kind, so a line logged for an earlier pass cannot satisfy a later
    // one.
    EXPECT_NE(log->all().find("screen kind " + std::to_string(kind) + " is not one of 0-8"), std::string::npos)
        << log->all();
  }
  // Gives a window that was wrongly queued the chance to appear before both lists are checked.
  settle();
  EXPECT_TRUE(manager().presentationStack().empty());
  EXPECT_TRUE(manager().detachedWindows().empty());
}

TEST_F(ScreenTest, OpenedScreenIsACentredCardOverADimmedBackdrop) {
  // The two ways of opening are told apart by where the window ends up: one on the presentation
  // stack, the other in the detached list.
  EXPECT_TRUE(ScreenRouter::openScreen(ScreenKind::savedAccounts));
  EXPECT_TRUE(ScreenRouter::openScreenDetached(ScreenKind::webPopup, platform::Json("https://example.test")));
  settle();
  ASSERT_EQ(manager().presentationStack().size(), 1u);
  ASSERT_EQ(manager().detachedWindows().size(), 1u);
  auto nav = std::dynamic_pointer_cast<SdkNavigationController>(manager().presentationStack().back()->rootViewController());
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->view()->backgroundColor(), (platform::Color{0, 0, 0, 0.3}));
  auto card = nav->topViewController()->view();
  platform::Size size = style().screenCardSize();
  platform::Rect screen = app.screenBounds();
  // The frame is checked against the screen's bounds, which works because the container fills the
  // screen.
  EXPECT_EQ(card->frame(), (platform::Rect{screen.midX() - size.width / 2, screen.midY() - size.height / 2,
                                           size.width, size.height}));
  EXPECT_EQ(card->backgroundColor(), style().backgroundColor());
  EXPECT_EQ(card->cornerRadius(), 2);
  // The buttons are pinned to the card's top corners.
  auto screenController = nav->topScreen();
  double margin = style().navButtonMargin(), side = style().navButtonSize();
  EXPECT_EQ(screenController->backButton()->frame(), (platform::Rect{margin, margin, side, side}));
  // The close button's right edge lies one margin inside the card: its x plus side plus margin
  // equals the card's width.
  EXPECT_EQ(screenController->closeButton()->frame(), (platform::Rect{size.width - margin - side, margin, side, side}));
  EXPECT_EQ(screenController->backButton()->currentTitle(), style().strings().backButtonTitle());
  // viewWillAppear passes the style's colour through readableOn, so this also expects that colour
  // to count as readable on the default card.
  EXPECT_EQ(screenController->closeButton()->titleColor(platform::controlStateNormal), style().navButtonColor());
}

TEST_F(ScreenTest, CloseButtonFollowsTheRuntimeSwitch) {
  for (bool hidden : {true, false}) {
    // The switch is read when the close button is first made, so it is set beforehand and each
    // pass uses a new screen.
    state().setCloseButtonsHidden(hidden);
    auto screen = std::make_shared<SdkScreenController>();
    EXPECT_EQ(screen->closeButton()->isHidden(), hidden);
  }
}

TEST_F(ScreenTest, BackOnTheRootClosesTheWindowAndOnAPushedScreenPopsOneLevel) {
  // Status 2 is not logged in, which makes it a marker: it survives a mere pop and turns to 0 once
  // closeTapped has run.
  state().setLoginStatus(2);
  auto root = std::make_shared<SdkScreenController>();
  auto nav = show(root);
  auto pushed = std::make_shared<SdkScreenController>();
  nav->pushViewController(pushed, false);
  EXPECT_FALSE(pushed->backButton()->isHidden());
  settle();

  ASSERT_TRUE(ui.tap(*pushed->backButton()));
  settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(manager().presentationStack().size(), 1u);
  // Still 2, so going back one level did not pass through closeTapped.
  EXPECT_EQ(state().loginStatus(), 2u);

  // The root's back button is hidden; backTapped still closes the whole window.
  auto modal = std::make_shared<platform::ViewController>();
  // Gives the root something presented, so that backTapped's extra dismissal on the root is
  // covered too.
  ASSERT_TRUE(root->present(modal, false));
  root->backTapped();
  settle();
  EXPECT_TRUE(manager().presentationStack().empty());
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_EQ(state().loginStatus(), 0u);
  EXPECT_TRUE(game->isKeyWindow());
}

TEST_F(ScreenTest, CloseKeepsALoggedInStatusAndResetsAnyOther) {
  // Must come before the screens are made, as a hidden close button could not be tapped.
  state().setCloseButtonsHidden(false);
  // Pairs of the status before the tap and the one expected after it; only 3 is kept.
  const std::pair<unsigned, unsigned> cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 3}};
  for (auto [before, after] : cases) {
    SCOPED_TRACE(before);
    auto screen = std::make_shared<SdkScreenController>();
    show(screen);
    // Set after showing the screen, so the tap starts from exactly this value.
    state().setLoginStatus(before);
    ASSERT_TRUE(ui.tap(*screen->closeButton()));
    settle();
    EXPECT_TRUE(manager().presentationStack().empty());
    EXPECT_EQ(state().loginStatus(), after);
  }
}

TEST_F(ScreenTest, TouchesOutsideTheCardReachTouchesOutside) {
  auto screen = std::make_shared<ProbeScreen>();
  show(screen);
  // Puts a field in focus, so that the outside touch has editing to end.
  ASSERT_TRUE(screen->field->becomeFirstResponder());
  loop().advance(platform::Application::keyboardAnimationDuration);  // the card moves up first
  // The point has to lie beside or above the card, on the dimmed area.
  ui.tapScreen({10, 100});
  EXPECT_EQ(screen->outside, 1);
  EXPECT_FALSE(screen->field->isFirstResponder()) << "editing ends";
  // Lets the card travel back before the next tap.
  loop().advance(platform::Application::keyboardAnimationDuration);
  ASSERT_TRUE(ui.tap(*screen->view()));
  EXPECT_EQ(screen->outside, 1) << "a touch on the card is not outside";
  EXPECT_EQ(manager().presentationStack().size(), 1u) << "the dimmed area does not close the screen";
}

TEST_F(ScreenTest, TheCardMovesUpOutOfTheKeyboardsWay) {
  auto screen = std::make_shared<ProbeScreen>();
  auto nav = show(screen);
  platform::Rect keyboard = app.device().keyboardFrame();
  // Measured before the field takes focus, so this is its resting position, the one the shift is
  // computed from.
  double fieldBottom = screen->field->convert(screen->field->bounds(), nullptr).maxY();
  ASSERT_GT(fieldBottom, keyboard.minY()) << "the fixture's field must lie under the keyboard";

  ASSERT_TRUE(ui.tap(*screen->field));
  loop().advance(platform::Application::keyboardAnimationDuration);
  // The 10 is kKeyboardGap. The equality holds only when the card has room to move the whole way;
  // if the safe area limited it, part of the shift would go to the content instead.
  EXPECT_EQ(nav->view()->transform(), platform::Transform::translation(0, -(fieldBottom - keyboard.minY() + 10)));
  // The value on display has caught up with the target value, so the animation is finished and not
  // just started.
  EXPECT_EQ(nav->view()->presentation().transform, nav->view()->transform());

  screen->field->resignFirstResponder();
  loop().advance(platform::Application::keyboardAnimationDuration);
  EXPECT_TRUE(nav->view()->transform().isIdentity());
}

// In landscape the keyboard covers most of the screen: the card stops at the safe area's
// top and its content scrolls the rest of the way, so the field still clears the
// keyboard while the card's top edge stays on screen.
TEST_F(ScreenTest, InLandscapeTheCardsTopStaysOnScreenAndItsContentScrolls) {
  // The profile is changed before the screen is shown, so the container is laid out in landscape
  // from the start.
  app.setDeviceProfile(platform::DeviceProfile::notchedPhoneLandscape());
  auto screen = std::make_shared<ProbeScreen>();
  auto nav = show(screen);
  platform::Rect keyboard = app.device().keyboardFrame();
  ASSERT_TRUE(ui.tap(*screen->field));
  loop().advance(platform::Application::keyboardAnimationDuration);
  auto card = screen->view();
  double safeTop = card->window()->safeAreaInsets().top;
  // Half a point of slack absorbs rounding. Converting the card's bounds gives its outer edge even
  // while its content is scrolled.
  EXPECT_GE(card->convert(card->bounds(), nullptr).minY() + 0.5, safeTop) << "the card's top is on screen";
  EXPECT_LE(screen->field->convert(screen->field->bounds(), nullptr).maxY(), keyboard.minY())
      << "the field is above the keyboard";
  // Proves that the limited case was reached; without it the checks above could pass with a plain
  // move of the card.
  EXPECT_GT(card->bounds().minY(), 0) << "the content scrolled inside the card";

  screen->field->resignFirstResponder();
  loop().advance(platform::Application::keyboardAnimationDuration);
  EXPECT_TRUE(nav->view()->transform().isIdentity());
  // Both parts of the shift must be undone, the container's transform above and the content's
  // scroll here.
  EXPECT_EQ(card->bounds().minY(), 0);
}

TEST_F(ScreenTest, TheGameWindowsKeyboardLeavesTheCardAlone) {
  auto screen = std::make_shared<ProbeScreen>();
  auto nav = show(screen);
  // The screen's observers are not tied to a window, so it still hears about this keyboard and has
  // to ignore it by itself.
  manager().restoreGameKeyWindow();
  // A field this low, ending at 840, is the kind that would call for a shift if it belonged to the
  // card.
  auto gameField = std::make_shared<platform::TextField>(platform::Rect{20, 800, 200, 40});
  game->addSubview(gameField);
  ASSERT_TRUE(gameField->becomeFirstResponder());
  // Gives a mistaken shift time to show up before the transform is read.
  loop().advance(1);
  EXPECT_TRUE(nav->view()->transform().isIdentity());
}

}  // namespace
}  // namespace sdk
