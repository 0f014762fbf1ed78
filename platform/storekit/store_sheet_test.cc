/*
 * Plays the player in front of the purchase sheet. Payments go into the queue, the UI driver finds
 * and taps the sheet's buttons, and the observer shows what became of each payment. Neither test
 * sets knobs, so the queue asks through a sheet. Each step needs settle() before its effect, such
 * as the next sheet or the final state, can be checked.
 */
#include "platform/storekit/store_sheet.h"

#include <gtest/gtest.h>

#include "platform/uikit/application.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/renderer.h"
#include "platform/uikit/testing/golden_image.h"
#include "platform/uikit/testing/ui_driver.h"
#include "platform/storekit/storekit_test_fixture.h"

namespace platform::storekit {
namespace {

using State = TransactionState;

class StoreSheetTest : public testing::StorekitTest {
 protected:
  // The game window is made key before any payment, so a test can see the sheet take key status
  // and give it back. The members below are initialised before this body runs, and `ui` needs
  // `app` declared ahead of it.
  StoreSheetTest() {
    game->setBackgroundColor(Color{0.1, 0.5, 0.3, 1});
    game->makeKeyAndVisible();
    queue().addTransactionObserver(observer);
  }
  Application& app = env().shared<Application>();
  UiDriver ui{app};
  std::shared_ptr<Window> game = std::make_shared<Window>();
  std::shared_ptr<testing::RecordingObserver> observer = std::make_shared<testing::RecordingObserver>();
};

TEST_F(StoreSheetTest, TheSheetShowsTheProductAndItsPriceAboveTheGame) {
  queue().addPayment(testing::payment(testing::kGems, "order-1"));
  settle();
  ASSERT_NE(queue().sheet(), nullptr);
  auto window = ui.findById(StoreSheet::kWindowId);
  ASSERT_TRUE(window);
  EXPECT_TRUE(queue().sheet()->window()->isKeyWindow());
  // The texts come in the order show() adds the rows to the card, with the catalogue's "0.99" and
  // "USD" already formatted as "$0.99".
  EXPECT_EQ(ui.visibleTexts(*queue().sheet()->window()),
            (std::vector<std::string>{"60 Gems", "A pouch of 60 gems", "$0.99", "Buy", "Cancel"}));
  auto png = Renderer::renderScreenPng(app, {.scale = 2, .backdrop = colors::black});
  auto result = matchGolden(png, std::filesystem::path(GS_GOLDEN_DIR) / "storekit_store_sheet.png");
  EXPECT_TRUE(result.matches) << result.message;
}

TEST_F(StoreSheetTest, ThePlayerBuysOrCancelsThroughTheSheetOnePaymentAtATime) {
  queue().addPayment(testing::payment(testing::kGems, "bought"));
  queue().addPayment(testing::payment("crown", "cancelled"));
  settle();
  ASSERT_TRUE(ui.findByText("60 Gems"));
  EXPECT_FALSE(ui.findByText("Royal Crown")) << "the second payment waits for the first sheet";
  auto buy = ui.findById(StoreSheet::kBuyButtonId);
  ASSERT_TRUE(buy);
  ASSERT_TRUE(ui.tap(*buy));
  // Tapped before settle(), while the first answer is still waiting in the main loop and the sheet
  // still exists.
  ui.tap(*buy);  // a second tap on the same sheet answers nothing more
  settle();
  ASSERT_TRUE(ui.findByText("Royal Crown"));
  EXPECT_TRUE(ui.findByText("149 ₽"));
  auto cancel = ui.findById(StoreSheet::kCancelButtonId);
  ASSERT_TRUE(cancel);
  ASSERT_TRUE(ui.tap(*cancel));
  settle();
  EXPECT_EQ(queue().sheet(), nullptr);
  EXPECT_FALSE(ui.findById(StoreSheet::kWindowId));
  EXPECT_TRUE(game->isKeyWindow()) << "the game gets key status back";
  // Both payments are reported as purchasing before either result, so entries 2 and 3 of `seen`
  // are the outcomes, in the order the payments were added.
  ASSERT_EQ(observer->states(),
            (std::vector<State>{State::purchasing, State::purchasing, State::purchased, State::failed}));
  EXPECT_EQ(observer->seen[2].username, "bought");
  EXPECT_EQ(observer->seen[3].username, "cancelled");
  // A cancel has no state of its own: it arrives as a failed transaction and is told apart by its
  // error code.
  EXPECT_EQ(observer->seen[3].errorCode, 2);
}

}  // namespace
}  // namespace platform::storekit
