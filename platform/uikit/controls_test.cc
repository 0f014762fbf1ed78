// Buttons, segmented controls, scroll views and activity indicators.
#include <gtest/gtest.h>

#include "platform/uikit/activity_indicator_view.h"
#include "platform/uikit/button.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/segmented_control.h"
#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/window.h"

namespace platform {
namespace {

// Gives each test its own visible key window; the member holds a reference to it for the length of
// the test.
class ControlsTest : public UikitTest {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>(app.firstWindowScene());
    window->makeKeyAndVisible();
  }
  std::shared_ptr<Window> window;
};

// Walks one button through normal (0), disabled (2) and selected (4), checking both the values
// looked up and what the label really shows.
TEST_F(ControlsTest, ButtonValuesPerStateFallBackToNormal) {
  auto b = std::make_shared<Button>(Rect{0, 0, 200, 44});
  window->addSubview(b);
  auto normalImage = Image::filled({1, 0, 0, 1}, {10, 10});
  auto selectedImage = Image::filled({0, 1, 0, 1}, {10, 10});
  b->setTitle("Send code");
  b->setTitle("Resend(59)", controlStateDisabled);
  b->setTitleColor({0, 0, 1, 1});
  b->setTitleColor({0.5, 0.5, 0.5, 0.5}, controlStateDisabled);
  b->setImage(normalImage);
  b->setBackgroundImage(selectedImage, controlStateSelected);

  EXPECT_EQ(b->currentTitle(), "Send code");
  EXPECT_EQ(b->titleLabel()->textColor(), (Color{0, 0, 1, 1}));
  // The background was stored under selected alone, so the normal state has nothing to fall back
  // to.
  EXPECT_EQ(b->currentBackgroundImage(), nullptr);
  b->setEnabled(false);
  EXPECT_EQ(b->currentTitle(), "Resend(59)");
  // Reads the label itself, which proves that the state change pushed the new title to the
  // subview.
  EXPECT_EQ(b->titleLabel()->text(), "Resend(59)");
  EXPECT_EQ(b->titleLabel()->textColor(), (Color{0.5, 0.5, 0.5, 0.5}));
  EXPECT_EQ(b->currentImage(), normalImage) << "no disabled image: the normal one";
  b->setEnabled(true);
  b->setSelected(true);
  EXPECT_EQ(b->currentBackgroundImage(), selectedImage);
  // The getter matches the exact state without falling back, so it finds nothing although the
  // button shows its normal title.
  EXPECT_EQ(b->title(controlStateSelected), std::nullopt);
  // The driver returns the button rather than the label inside it that holds the text.
  EXPECT_EQ(ui.findByText("Send code"), b);
}

TEST_F(ControlsTest, ButtonLaysOutImageAndTitleInsideItsInsets) {
  auto b = std::make_shared<Button>(Rect{0, 0, 200, 44});
  window->addSubview(b);
  b->setTitle("Support");
  b->setImage(Image::filled({1, 1, 1, 1}, {20, 20}));
  b->setImagePadding(8);
  b->setContentEdgeInsets({0, 5, 0, 5});
  b->layoutIfNeeded();
  Size title = b->titleLabel()->sizeThatFits({0, 0});
  // The width is measured rather than fixed, so the expectations do not depend on the font's
  // metrics.
  double total = 20 + 8 + title.width;
  // Equal side insets leave 190 points from 5 to 195, still centred on 100, and the image starts
  // half the total width to the left of that.
  EXPECT_NEAR(b->imageView()->frame().minX(), 100 - total / 2, 1e-9);
  EXPECT_NEAR(b->titleLabel()->frame().minX(), b->imageView()->frame().maxX() + 8, 1e-9);
  EXPECT_EQ(b->imageView()->frame().midY(), 22);
  // The 10 is the two side insets; the top and bottom ones are zero, so the taller of image and
  // title sets the height.
  EXPECT_EQ(b->sizeThatFits({0, 0}), (Size{std::ceil(10 + total), std::ceil(std::max(20.0, title.height))}));
  b->setContentHorizontalAlignment(ContentHorizontalAlignment::left);
  b->layoutIfNeeded();
  // Left alignment starts at the left inset, with no centring offset.
  EXPECT_EQ(b->imageView()->frame().minX(), 5);
}

// Tells apart selection by code, which is silent, and selection by tap, which sends value-changed.
TEST_F(ControlsTest, SegmentedControlSelectsByTap) {
  auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"Terms", "Privacy"});
  seg->setFrame({0, 100, 200, 32});
  window->addSubview(seg);
  std::vector<int> changes;
  seg->addTarget(controlEventValueChanged, [&](Control& c) { changes.push_back(static_cast<SegmentedControl&>(c).selectedSegmentIndex()); });
  seg->setSelectedSegmentIndex(0);
  EXPECT_TRUE(changes.empty()) << "setting the index sends nothing";
  ui.tapAt(*seg, {150, 16});
  // Tapping the segment that is already selected must not send a second event, so three taps leave
  // two entries.
  ui.tapAt(*seg, {150, 16});
  ui.tapAt(*seg, {20, 16});
  EXPECT_EQ(changes, (std::vector<int>{1, 0}));
  // Index 5 is out of range for two segments and clears the selection instead of clamping to the
  // last one.
  seg->setSelectedSegmentIndex(5);
  EXPECT_EQ(seg->selectedSegmentIndex(), SegmentedControl::noSegment);
  EXPECT_EQ(ui.findByText("Privacy"), seg);
}

// Records the horizontal offset at the end of each slide, so a test can check both how many slides
// finished and where.
class PageRecorder : public ScrollViewDelegate {
 public:
  std::vector<double> endedAt;
  void scrollViewDidEndDecelerating(ScrollView& s) override { endedAt.push_back(s.contentOffset().x); }
};

// The content is two 300-point pages wide, so the resting offsets are 0 and 300 and the midpoint
// is 150.
TEST_F(ControlsTest, PagingScrollViewsSettleOnWholePages) {
  auto pages = std::make_shared<ScrollView>(Rect{0, 100, 300, 400});
  pages->setContentSize({600, 400});
  pages->setPagingEnabled(true);
  auto recorder = std::make_shared<PageRecorder>();
  pages->setDelegate(recorder);
  window->addSubview(pages);

  ui.pan(*pages, {-100, 0}, 10, 1.0);  // slow and less than half a page: back to page 0
  // Moves the test loop's clock past the settling slide; without this the offset would be read
  // before the slide is over.
  loop().advance(ScrollView::settleDuration);
  EXPECT_EQ(pages->contentOffset().x, 0);
  ui.pan(*pages, {-200, 0}, 10, 1.0);  // past the middle: page 1
  // The slide has begun but the clock has not moved since the finger lifted.
  EXPECT_TRUE(pages->isDecelerating());
  loop().advance(ScrollView::settleDuration);
  EXPECT_EQ(pages->contentOffset().x, 300);
  EXPECT_EQ(recorder->endedAt, (std::vector<double>{0, 300})) << "the short drag slid back to page 0";
  // Dragging 60 points takes the offset from 300 to 240, still nearer to page 1, so it is the
  // speed that has to turn the page.
  ui.pan(*pages, {60, 0}, 2, 0.05);  // a quick flick back
  loop().advance(ScrollView::settleDuration);
  EXPECT_EQ(pages->contentOffset().x, 0);

  pages->setContentOffset({300, 0}, true);
  EXPECT_EQ(pages->contentOffset().x, 300) << "the model moves at once";
  // The presentation holds what is on screen during the animation, so it still shows the old
  // offset until the loop advances.
  EXPECT_EQ(pages->presentation().bounds.origin.x, 0);
  loop().advance(ScrollView::settleDuration);
  EXPECT_EQ(pages->presentation().bounds.origin.x, 300);
}

TEST_F(ControlsTest, ScrollViewContentMovesWithTheOffset) {
  auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 100, 100});
  auto content = std::make_shared<View>(Rect{0, 150, 100, 50});
  content->setAccessibilityIdentifier("content");
  scroll->addSubview(content);
  scroll->setContentSize({100, 300});
  window->addSubview(scroll);
  // The content spans y 150 to 200, below the 100-point viewport, so a hit at y 50 must miss it.
  EXPECT_NE(app.hitTest({50, 50}), content);
  // Scrolling by 120 brings the content to y 30 to 80 on screen, which now covers the tested
  // point.
  scroll->setContentOffset({0, 120});
  EXPECT_EQ(app.hitTest({50, 50}), content);
  // Content size less viewport size: 300 - 100 = 200 down, and 100 - 100 = 0 across.
  EXPECT_EQ(scroll->maximumContentOffset(), (Point{0, 200}));
}

TEST_F(ControlsTest, ActivityIndicatorShowsOnlyWhileAnimating) {
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::large);
  EXPECT_TRUE(spinner->isHidden());
  EXPECT_EQ(spinner->frame().size, (Size{37, 37}));
  spinner->startAnimating();
  EXPECT_FALSE(spinner->isHidden());
  spinner->stopAnimating();
  EXPECT_TRUE(spinner->isHidden());
  // Changing the setting while stopped takes effect at once, without another start and stop.
  spinner->setHidesWhenStopped(false);
  EXPECT_FALSE(spinner->isHidden());
}

// Checks the test driver itself: it has to skip hidden views and report a tap that something else
// intercepts.
TEST_F(ControlsTest, TheDriverReadsAndFindsWhatIsOnScreen) {
  auto label = std::make_shared<Label>("Welcome");
  label->setFrame({0, 0, 100, 20});
  auto hiddenLabel = std::make_shared<Label>("Secret");
  hiddenLabel->setHidden(true);
  auto button = std::make_shared<Button>(Rect{0, 40, 100, 40});
  button->setTitle("Play");
  button->setAccessibilityIdentifier("play");
  window->addSubview(label);
  window->addSubview(hiddenLabel);
  window->addSubview(button);
  // The button's title is listed once, under the button's place in the order, and the hidden label
  // is left out.
  EXPECT_EQ(ui.visibleTexts(), (std::vector<std::string>{"Welcome", "Play"}));
  EXPECT_EQ(ui.findById("play"), button);
  EXPECT_EQ(ui.findByText("Secret"), nullptr);

  // A window above covering the button: the tap lands on the cover, and the driver says so.
  auto cover = std::make_shared<Window>(app.firstWindowScene());
  // The alert level puts this window above the main one, so it gets the hit first.
  cover->setWindowLevel(WindowLevel::alert);
  cover->setHidden(false);
  int presses = 0;
  button->addTarget(controlEventTouchUpInside, [&](Control&) { ++presses; });
  EXPECT_FALSE(ui.tap(*button));
  // The false result alone would not prove that the button stayed untouched, so the action count
  // is checked too.
  EXPECT_EQ(presses, 0);
  // With interaction off the cover stays visible, but hit testing passes through it to the button
  // below.
  cover->setUserInteractionEnabled(false);
  EXPECT_TRUE(ui.tap(*button));
  EXPECT_EQ(presses, 1);
}

}  // namespace
}  // namespace platform
