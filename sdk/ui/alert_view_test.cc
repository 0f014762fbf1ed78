/*
 * Checks the alert's geometry, its optional parts, the order of fade, closing and report, and its
 * use as the networking layer's presenter. settle() runs queued work and loop().advance() moves
 * the animation time, so a test can stop in the middle of a fade. shown() goes straight to the end
 * of the fade-in; the fade test calls showAlert() itself to see the steps between. Layout numbers
 * are written out instead of being taken from AlertView's constants, so a changed constant shows
 * up as a failure.
 */
#include "sdk/ui/alert_view.h"

#include <gtest/gtest.h>

#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/stack_view.h"
#include "platform/uikit/view_controller.h"
#include "sdk/ui/alert_view_presenter.h"
#include "sdk/ui/full_screen_host_controller.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

class AlertViewTest : public testing::UiFixture {
 protected:
  // Returns the alert fully faded in and laid out, so its frames can be read at once.
  std::shared_ptr<AlertView> shown(const std::string& title, const std::string& message,
                                   std::vector<std::string> buttons, AlertView::Completion completion = {}) {
    auto alert = AlertView::showAlert(title, message, std::move(buttons), std::move(completion));
    settle();
    loop().advance(AlertView::kFadeDuration);
    alert->layoutIfNeeded();
    return alert;
  }
  // The buttons' own frames are relative to the row. Converted to the card they include the row's
  // top, which is what the tests compare.
  std::vector<platform::Rect> buttonFrames(const AlertView& alert) {
    std::vector<platform::Rect> out;
    for (auto& b : alert.buttons()) out.push_back(b->convert(b->bounds(), alert.card().get()));
    return out;
  }
};

TEST_F(AlertViewTest, IsACentredCardInItsOwnWindowOverADimmedScreen) {
  auto alert = shown("Notice", "The server is busy. Try again in a minute.", {"OK"});
  ASSERT_EQ(manager().presentationStack().size(), 1u);
  auto window = manager().presentationStack().back();
  EXPECT_TRUE(std::dynamic_pointer_cast<FullScreenHostController>(window->rootViewController()));
  EXPECT_EQ(alert->window(), window.get());
  // The alert itself covers the whole screen; only the card inside it is small and centred.
  EXPECT_EQ(alert->frame(), app.screenBounds());
  EXPECT_EQ(alert->backgroundColor(), (platform::Color{0, 0, 0, 0.5}));
  platform::Rect card = alert->card()->frame();
  EXPECT_EQ(card.width(), 270);
  EXPECT_DOUBLE_EQ(card.midX(), app.screenBounds().midX());
  EXPECT_DOUBLE_EQ(card.midY(), app.screenBounds().midY());
  EXPECT_EQ(alert->card()->backgroundColor(), style().themeColor());
  EXPECT_EQ(alert->card()->cornerRadius(), 8);

  platform::Rect title = alert->titleLabel()->frame();
  platform::Rect message = alert->messageLabel()->frame();
  // The width is 270 - 2 * 16 = 238. The height depends on the font, so it is compared with itself
  // and only position and width are really tested.
  EXPECT_EQ(title, (platform::Rect{16, 20, 238, title.height()}));
  EXPECT_EQ(message, (platform::Rect{16, title.maxY() + 10, 238, message.height()}));
  EXPECT_TRUE(alert->titleLabel()->font().isBold());
  EXPECT_EQ(alert->messageLabel()->font().size, 15);
  auto frames = buttonFrames(*alert);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], (platform::Rect{0, message.maxY() + 20, 270, 40}));
  // There is no margin below the buttons: the card ends with the last one.
  EXPECT_DOUBLE_EQ(card.height(), frames[0].maxY());
  auto& button = alert->buttons()[0];
  EXPECT_EQ(button->tag(), 0);
  EXPECT_EQ(button->titleColor(platform::controlStateNormal), style().themeColor());
  EXPECT_EQ(button->backgroundColor(), (platform::Color{1, 1, 1, 1}));
}

TEST_F(AlertViewTest, TwoButtonsLieSideBySideAnyOtherNumberIsStacked) {
  struct Case {
    std::vector<std::string> titles;
    bool sideBySide;
  };
  const Case cases[] = {{{"OK"}, false}, {{"Later", "Update"}, true}, {{"Retry", "Settings", "Quit"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.titles.size());
    auto alert = shown("Title", "", c.titles);
    auto frames = buttonFrames(*alert);
    ASSERT_EQ(frames.size(), c.titles.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(alert->buttons()[i]->tag(), static_cast<int>(i));
      EXPECT_EQ(frames[i].height(), 40);
      if (c.sideBySide) {
        EXPECT_EQ(frames[i].minY(), frames[0].minY());
        // The one-point divider is taken off before halving, so each button is 134.5 wide and the
        // second starts at 135.5.
        EXPECT_DOUBLE_EQ(frames[i].width(), (270 - 1) / 2.0);
        EXPECT_DOUBLE_EQ(frames[i].minX(), i * ((270 - 1) / 2.0 + 1));
      } else {
        EXPECT_EQ(frames[i].width(), 270);
        // The step is 40 for the button plus 1 for the divider, so the third button starts 82
        // below the first.
        EXPECT_DOUBLE_EQ(frames[i].minY(), frames[0].minY() + static_cast<double>(i) * 41);
      }
    }
    EXPECT_DOUBLE_EQ(alert->card()->frame().height(), frames.back().maxY());
    EXPECT_FALSE(alert->messageLabel()) << "an empty message leaves its label out";
    // Clears the stack, so that the next case does not put its alert over this one.
    manager().dismissAll();
    settle();
  }
}

TEST_F(AlertViewTest, WithoutTitleAndMessageOnlyTheButtonsShow) {
  auto alert = shown("", "", {"Continue", "Stop"});
  EXPECT_FALSE(alert->titleLabel());
  EXPECT_FALSE(alert->messageLabel());
  // The row takes the top inset of 20 that a label would otherwise have had, with no gap added for
  // the missing labels.
  EXPECT_EQ(buttonFrames(*alert)[0].minY(), 20);
  EXPECT_EQ(ui.visibleTexts(), (std::vector<std::string>{"Continue", "Stop"}));
}

TEST_F(AlertViewTest, AMessageWithoutTitleStartsAtTheTop) {
  auto alert = shown("", "Only a message", {"OK"});
  // The spacing between labels applies only after a first label, so a lone message starts at the
  // inset and not at 30.
  EXPECT_EQ(alert->messageLabel()->frame().minY(), 20);
}

TEST_F(AlertViewTest, AnEmptyButtonListGetsTheConfirmButton) {
  auto alert = shown("Notice", "Nothing to choose", {});
  ASSERT_EQ(alert->buttons().size(), 1u);
  EXPECT_EQ(alert->buttons()[0]->currentTitle(), state().uiTexts().okButtonTitle());
  // Shown while the first alert is still up; neither replaces the other's buttons.
  auto message = AlertView::showMessage("Notice", "Done", {});
  settle();
  ASSERT_EQ(message->buttons().size(), 1u);
  EXPECT_EQ(message->buttons()[0]->currentTitle(), state().uiTexts().okButtonTitle());
}

TEST_F(AlertViewTest, FadesInAndOutAndReportsThePressedIndexAfterTheFade) {
  std::vector<int> pressed;
  auto alert = AlertView::showAlert("Update", "A new version is out", {"Later", "Update"},
                                    [&](int index) { pressed.push_back(index); });
  settle();
  // presentation() gives the value on screen during the animation. showAlert() has already set the
  // alpha to 1, so reading the property would not show the fade.
  EXPECT_EQ(alert->presentation().alpha, 0);
  loop().advance(AlertView::kFadeDuration / 2);
  EXPECT_GT(alert->presentation().alpha, 0);
  EXPECT_LT(alert->presentation().alpha, 1);
  loop().advance(AlertView::kFadeDuration / 2);
  EXPECT_EQ(alert->presentation().alpha, 1);

  ASSERT_TRUE(ui.tap(*alert->buttons()[1]));
  alert->buttonPressed(0);  // a second press does not count
  // At 0.24 of the 0.25 seconds nothing may have been reported and the window must still be there;
  // the 0.02 added below passes the end.
  loop().advance(AlertView::kFadeDuration - 0.01);
  EXPECT_TRUE(pressed.empty());
  EXPECT_EQ(manager().presentationStack().size(), 1u);
  loop().advance(0.02);
  // Exactly one entry, with the index of the tapped button: the direct call with 0 left no trace.
  EXPECT_EQ(pressed, (std::vector<int>{1}));
  settle();
  EXPECT_TRUE(manager().presentationStack().empty());
  // Once the alert's window is gone, the game's window is the key window again.
  EXPECT_TRUE(game->isKeyWindow());
}

TEST_F(AlertViewTest, PressingClosesTheAlertsOwnWindowEvenWithAnotherAboveIt) {
  int pressed = -1;
  auto alert = shown("Notice", "", {"OK"}, [&](int index) { pressed = index; });
  // Starts the fade-out, and the next screen is presented before it ends. The alert is then no
  // longer on top, so closing whatever is topmost would take away the wrong window.
  alert->buttonPressed(0);
  auto screen = std::make_shared<platform::ViewController>();
  manager().present(screen);
  settle();
  loop().advance(AlertView::kFadeDuration);
  settle();
  EXPECT_EQ(pressed, 0);
  ASSERT_EQ(manager().presentationStack().size(), 1u);
  EXPECT_EQ(manager().presentationStack().back()->rootViewController(), screen);
}

TEST_F(AlertViewTest, PresenterShowsTheNetworkLayersAlertsAsAlertViews) {
  // Has to come before shared() is used, since install() fails once a presenter exists. The second
  // call fails for that reason: the first has already put one in place.
  ASSERT_TRUE(AlertViewPresenter::install(env));
  EXPECT_FALSE(AlertViewPresenter::install(env)) << "only before first use";
  AlertPresenter::shared().present({"Notice", "Please sign in again"});
  settle();
  ASSERT_EQ(manager().presentationStack().size(), 1u);
  EXPECT_EQ(ui.visibleTexts(),
            (std::vector<std::string>{"Notice", "Please sign in again", state().uiTexts().okButtonTitle()}));
}

}  // namespace
}  // namespace sdk
