/*
 * Checks the loading indicator through its public calls inside a UI fixture that supplies the app,
 * a key window named game and a main loop. The static calls post their work, so each test calls
 * settle() before it looks at the result. Most checks compare frames with values from the string
 * table instead of fixed numbers, which lets the table change without breaking them.
 */
#include "sdk/ui/loading_indicator.h"

#include <gtest/gtest.h>

#include "platform/uikit/activity_indicator_view.h"
#include "platform/uikit/label.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

class LoadingIndicatorTest : public testing::UiFixture {
 protected:
  // Counts direct subviews only, the same reach that hideOn has.
  static size_t indicatorsOn(const platform::View& view) {
    size_t n = 0;
    for (auto& v : view.subviews())
      if (std::dynamic_pointer_cast<LoadingIndicator>(v)) ++n;
    return n;
  }
};

TEST_F(LoadingIndicatorTest, OneGlobalIndicatorCoversTheKeyWindow) {
  LoadingIndicator::showGlobal();
  EXPECT_FALSE(LoadingIndicator::global()) << "the work is posted to the main queue";
  settle();
  // This strong reference keeps the indicator alive after hideGlobal drops its own, so its stopped
  // animation can still be checked at the end.
  auto global = LoadingIndicator::global();
  ASSERT_TRUE(global);
  EXPECT_EQ(global->superview(), game);
  EXPECT_FALSE(global->isHidden());
  EXPECT_TRUE(global->activity()->isAnimating());
  EXPECT_EQ(global->activity()->style(), platform::ActivityIndicatorStyle::large);
  EXPECT_EQ(global->activity()->color(), style().themeColor());
  EXPECT_EQ(global->label()->text(), state().uiTexts().view<UiLayerTexts>().loadingText());
  EXPECT_EQ(global->frame(), app.screenBounds());
  EXPECT_EQ(app.hitTest({200, 100}), global) << "touches on the covered window are blocked";

  LoadingIndicator::showGlobal("Paying…");
  settle();
  // The same object as before: the second call changed the text and added no second view.
  EXPECT_EQ(LoadingIndicator::global(), global);
  EXPECT_EQ(indicatorsOn(*game), 1u);
  EXPECT_EQ(global->label()->text(), "Paying…");

  LoadingIndicator::hideGlobal();
  settle();
  EXPECT_FALSE(LoadingIndicator::global());
  EXPECT_EQ(indicatorsOn(*game), 0u);
  EXPECT_FALSE(global->activity()->isAnimating());
  LoadingIndicator::hideGlobal();  // none left: nothing happens
  settle();
}

TEST_F(LoadingIndicatorTest, BoxLayout) {
  LoadingIndicator::showGlobal("OK");
  settle();
  auto global = LoadingIndicator::global();
  ASSERT_TRUE(global);
  const UiStrings& table = state().strings().view<UiStrings>();
  platform::Rect box = global->box()->frame();
  // The text's width plus 16 stays below 120, so the minimum applies.
  EXPECT_EQ(box.width(), LoadingIndicator::kMinimumBoxWidth) << "a short text keeps the smallest width";
  // The spinner, one line of text and three spacings fit within the side, so the side decides the
  // height.
  EXPECT_EQ(box.height(), table.loadingBoxSide());
  EXPECT_EQ(box.center(), global->bounds().center());
  platform::Rect spinner = global->activity()->frame();
  EXPECT_DOUBLE_EQ(spinner.midX(), box.width() / 2);
  EXPECT_EQ(spinner.minY(), table.loadingInnerSpacing());
  platform::Rect label = global->label()->frame();
  EXPECT_EQ(label.minY(), spinner.maxY() + table.loadingInnerSpacing());
  EXPECT_EQ(label.minX(), table.loadingTextMargin());
  // The label starts one margin in and is two margins narrower than the box, which leaves one
  // margin on the right.
  EXPECT_EQ(label.maxX(), box.width() - table.loadingTextMargin());
  EXPECT_EQ(global->box()->backgroundColor(), (platform::Color{0, 0, 0, 0.5}));
}

TEST_F(LoadingIndicatorTest, BoxWidthFollowsTheTextUpToTheKeyWindowsWidth) {
  // The indicator is not added to a window: setText lays it out itself, and the width limit comes
  // from the key window, not from a superview.
  auto made = LoadingIndicator::make(app.screenBounds());
  LoadingIndicator& indicator = *made;
  double keyWidth = game->bounds().width();
  indicator.setText("Checking your payment with the store");
  double width = indicator.box()->frame().width();
  EXPECT_GT(width, LoadingIndicator::kMinimumBoxWidth);
  EXPECT_LT(width, keyWidth);
  EXPECT_LT(indicator.label()->frame().height(), 2 * platform::Font::system(14).lineHeight()) << "one line";

  std::string longText;
  // Twelve copies of a 40 character sentence make 480 characters, far more than one line of the
  // key window holds.
  for (int i = 0; i < 12; ++i) longText += "Still waiting for the server to answer. ";
  indicator.setText(longText);
  platform::Rect box = indicator.box()->frame();
  EXPECT_EQ(box.width(), keyWidth);
  platform::Rect label = indicator.label()->frame();
  EXPECT_GT(label.height(), 3 * platform::Font::system(14).lineHeight()) << "the label wraps";
  // The box clips its content, so a label reaching past the box would lose its last lines.
  EXPECT_LE(label.maxY(), box.height()) << "the box grows to hold the wrapped text";
}

TEST_F(LoadingIndicatorTest, ViewIndicatorsComeAndGoTogether) {
  // The offset of {20, 100} would show up in the indicator's frame if the view's origin were
  // wrongly carried over.
  auto page = std::make_shared<platform::View>(platform::Rect{20, 100, 300, 400});
  game->addSubview(page);
  LoadingIndicator::showOn(page);
  LoadingIndicator::showOn(page, "Opening the page");
  // An empty text still adds an indicator; it is not treated as a missing one.
  LoadingIndicator::showOn(page, "");
  settle();
  ASSERT_EQ(indicatorsOn(*page), 3u);
  // Held here so that its hidden state can be read after hideOn has removed it from the page.
  auto first = std::dynamic_pointer_cast<LoadingIndicator>(page->subviews()[0]);
  EXPECT_EQ(first->frame(), (platform::Rect{0, 0, 300, 400}));
  EXPECT_FALSE(first->isHidden());
  EXPECT_EQ(first->label()->text(), state().uiTexts().view<UiLayerTexts>().loadingText());
  EXPECT_FALSE(LoadingIndicator::global()) << "view indicators are not the global one";

  LoadingIndicator::hideOn(page);
  settle();
  EXPECT_EQ(indicatorsOn(*page), 0u);
  EXPECT_TRUE(first->isHidden());
}

TEST_F(LoadingIndicatorTest, WithoutAKeyWindowTheGlobalIndicatorWaitsUnshown) {
  // With no key window the indicator is created and kept in its slot, but has no superview and a
  // warning is logged.
  game->resignKeyWindow();
  LoadingIndicator::showGlobal();
  settle();
  ASSERT_TRUE(LoadingIndicator::global());
  EXPECT_FALSE(LoadingIndicator::global()->superview());
  EXPECT_NE(log->all().find("no key window to cover"), std::string::npos) << log->all();
  game->makeKeyWindow();
  // This call finds the waiting indicator in the slot and attaches it to the window that is key
  // now.
  LoadingIndicator::showGlobal();
  settle();
  EXPECT_EQ(LoadingIndicator::global()->superview(), game);
}

}  // namespace
}  // namespace sdk
