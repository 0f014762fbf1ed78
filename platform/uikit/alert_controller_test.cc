/*
 * Drives the alert and share controllers through a real window: each is presented from a plain
 * root controller, then closed, and the root must end up presenting nothing. The run loop has to
 * be turned between steps, since presentation and dismissal take effect through it. The second
 * test also covers the general pasteboard.
 */
#include "platform/uikit/alert_controller.h"

#include <gtest/gtest.h>

#include "platform/uikit/activity_view_controller.h"
#include "platform/uikit/button.h"
#include "platform/uikit/pasteboard.h"
#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/window.h"

namespace platform {
namespace {

class SystemSheetTest : public UikitTest {
 protected:
  // A controller can be presented here only because root already sits in a key, visible window.
  SystemSheetTest() {
    window = std::make_shared<Window>(app.firstWindowScene());
    root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<ViewController> root;
};

TEST_F(SystemSheetTest, ActionTapDismissesFirstThenRunsItsHandler) {
  auto sheet = std::make_shared<AlertController>("Title", "", AlertControllerStyle::actionSheet);
  std::vector<std::string> order;
  sheet->addAction({"One", AlertActionStyle::defaultStyle, [&] {
                      // The handler records what root is presenting when it runs, which is how the
                      // test sees the order of dismissal and handler.
                      order.push_back(root->presentedViewController() ? "still presented" : "dismissed");
                    }});
  sheet->addAction({"Cancel", AlertActionStyle::cancel, {}});
  // The index is valid here, so it is the missing presenter that makes this false.
  EXPECT_FALSE(sheet->selectAction(0)) << "not presented yet";
  ASSERT_TRUE(root->present(sheet, false));
  ui.settle();
  ASSERT_EQ(sheet->actionButtons().size(), 2u);
  // With two actions, 2 is the first index out of range. The refusal must leave the sheet up for
  // the tap that follows.
  EXPECT_FALSE(sheet->selectAction(2));
  ASSERT_TRUE(ui.tap(*sheet->actionButtons()[0]));
  ui.settle();
  EXPECT_EQ(order, (std::vector<std::string>{"dismissed"}));
  EXPECT_FALSE(root->presentedViewController());
}

TEST_F(SystemSheetTest, ShareSheetKeepsItsItemsAndPasteboardItsText) {
  auto share = std::make_shared<ActivityViewController>(
      std::vector<ActivityItem>{std::string("text"), std::filesystem::path("/tmp/a.log")});
  ASSERT_TRUE(root->present(share, false));
  ASSERT_EQ(share->activityItems().size(), 2u);
  EXPECT_EQ(std::get<std::filesystem::path>(share->activityItems()[1]).filename(), "a.log");
  share->finish();
  // finish() asks for an animated dismissal, unlike an alert action, so the clock must move before
  // the sheet is gone.
  loop().advance(1);
  ui.settle();
  EXPECT_FALSE(root->presentedViewController());

  Pasteboard* board = Pasteboard::general();
  ASSERT_TRUE(board);
  EXPECT_FALSE(board->string());
  board->setString("copied");
  EXPECT_EQ(board->string(), "copied");
  // One setString makes one change, and the reads around it add none.
  EXPECT_EQ(board->changeCount(), 1);
}

}  // namespace
}  // namespace platform
