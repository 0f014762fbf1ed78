/*
 * Puts a navigation controller in a window and checks where its bar places button items, and that
 * the bar follows the top controller through pushes, pops and list changes. The fixture gives the
 * root two right items and settles the UI, so a test starts from a bar that is already laid out.
 * After changing the stack or a list, a test settles again before it reads the bar.
 */
#include <gtest/gtest.h>

#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

namespace platform {
namespace {

class NavigationBarItemsTest : public UikitTest {
 protected:
  void SetUp() override {
    root->setTitle("Days");
    root->setRightBarButtonItems({share, refresh});
    nav = std::make_shared<NavigationController>(root);
    window = std::make_shared<Window>(app.firstWindowScene());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ui.settle();
  }
  static std::shared_ptr<Button> item(const std::string& title) {
    auto b = std::make_shared<Button>(ButtonType::system);
    b->setTitle(title);
    return b;
  }
  // Judged by the superview, so it also notices an item that a controller lists but the bar has
  // not taken in.
  bool inBar(const std::shared_ptr<Button>& b) const { return b->superview() == nav->navigationBar(); }

  std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
  std::shared_ptr<Button> share = item("Share"), refresh = item("\u21BB");
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<Window> window;
};

TEST_F(NavigationBarItemsTest, RightItemsLineUpFromTheTrailingEdgeAndTheTitleKeepsClearOfThem) {
  double w = nav->navigationBar()->bounds().width();
  ASSERT_TRUE(inBar(share) && inBar(refresh));
  EXPECT_DOUBLE_EQ(share->frame().maxX(), w - 8) << "the first item sits at the edge";
  EXPECT_LT(refresh->frame().maxX(), share->frame().minX()) << "the next one inwards";
  // Item widths have a floor of the bar's height, so this holds however narrow the title is.
  EXPECT_GE(refresh->frame().width(), NavigationController::navigationBarHeight);
  auto title = nav->navigationBarTitleLabel();
  EXPECT_EQ(title->text(), "Days");
  EXPECT_LE(title->frame().maxX(), refresh->frame().minX());
  EXPECT_DOUBLE_EQ(title->frame().midX(), w / 2) << "still centred";

  int taps = 0;
  share->addTarget(controlEventTouchUpInside, [&](Control&) { ++taps; });
  EXPECT_TRUE(ui.tap(*share));
  EXPECT_EQ(taps, 1);
}

TEST_F(NavigationBarItemsTest, TheBarShowsTheTopControllersItemsThroughPushPopAndChanges) {
  auto second = std::make_shared<ViewController>();
  auto done = item("Done");
  second->setLeftBarButtonItems({done});
  nav->pushViewController(second, false);
  ui.settle();
  EXPECT_FALSE(inBar(share) || inBar(refresh)) << "the root's items leave with it";
  ASSERT_TRUE(inBar(done));
  EXPECT_FALSE(nav->navigationBarBackButton()->isHidden());
  // The back button spans 8 to 78, and left items start 4 points later, at 82.
  EXPECT_GE(done->frame().minX(), nav->navigationBarBackButton()->frame().maxX()) << "after the back button";

  auto edit = item("Edit");
  second->setRightBarButtonItems({edit});
  ui.settle();
  EXPECT_TRUE(inBar(edit)) << "a change on the top controller shows at once";

  // The root is covered here, so its new list reaches the bar only with the pop.
  root->setRightBarButtonItems({});
  nav->popViewController(false);
  ui.settle();
  EXPECT_FALSE(inBar(done) || inBar(edit));
  EXPECT_FALSE(inBar(share) || inBar(refresh)) << "the root's new (empty) list is shown";
  // The pop took this button out of the bar, so the root can reuse it.
  root->setLeftBarButtonItems({done});
  ui.settle();
  EXPECT_TRUE(inBar(done));
  EXPECT_DOUBLE_EQ(done->frame().minX(), 8) << "at the root the left items take the back button's place";
}

}  // namespace
}  // namespace platform
