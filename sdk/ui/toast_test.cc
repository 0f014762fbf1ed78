/*
 * Runs toasts on the fixture's game window with a loop whose time the tests advance by hand, so
 * animation and timer moments can be checked exactly. The cases cover placement, touch handling,
 * the way in and out, wrapping, the inputs that show nothing, and ownership after removal.
 * settle() runs the queued showToast() task; advance() then moves the animations and the close
 * timer on.
 */
#include "sdk/ui/toast.h"

#include <gtest/gtest.h>

#include "platform/uikit/label.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

using platform::Transform;

class ToastTest : public testing::UiFixture {
 protected:
  // Other subviews of the window are skipped; the order is the order in which the toasts were
  // added.
  std::vector<std::shared_ptr<Toast>> toasts() {
    std::vector<std::shared_ptr<Toast>> out;
    for (auto& v : game->subviews())
      if (auto t = std::dynamic_pointer_cast<Toast>(v)) out.push_back(t);
    return out;
  }
  std::shared_ptr<Toast> only() {
    auto all = toasts();
    // EXPECT does not stop the test, so an empty list returns null for the caller's ASSERT to
    // catch.
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? nullptr : all.front();
  }
};

TEST_F(ToastTest, BubbleSitsAtItsPositionInsideTheSafeArea) {
  platform::EdgeInsets safe = app.device().safeAreaInsets;
  platform::Rect screen = app.screenBounds();
  for (auto position : {ToastPosition::top, ToastPosition::center, ToastPosition::bottom}) {
    SCOPED_TRACE(static_cast<int>(position));
    // Duration 0 arms no close timer, so the toast stays while it is measured. It is removed at
    // the end of each pass, or only() would find two in the next one.
    Toast::showToast("Signed in", position, 0);
    settle();
    loop().advance(Toast::kAppearDuration);
    auto toast = only();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->frame(), game->bounds());
    EXPECT_FALSE(toast->isUserInteractionEnabled());
    platform::Rect bubble = toast->bubble()->frame();
    EXPECT_DOUBLE_EQ(bubble.midX(), screen.midX());
    switch (position) {
      case ToastPosition::top: EXPECT_DOUBLE_EQ(bubble.minY(), safe.top + 30); break;
      case ToastPosition::center: EXPECT_DOUBLE_EQ(bubble.midY(), screen.midY()); break;
      case ToastPosition::bottom: EXPECT_DOUBLE_EQ(bubble.maxY(), screen.maxY() - safe.bottom - 30); break;
    }
    platform::Rect label = toast->label()->frame();
    EXPECT_EQ(label.minX(), 16);
    EXPECT_EQ(label.minY(), 10);
    // The extra 32 and 20 are the padding on both sides, 2 * 16 and 2 * 10.
    EXPECT_EQ(bubble.width(), label.width() + 32);
    EXPECT_EQ(bubble.height(), label.height() + 20);
    toast->removeFromSuperview();
  }
}

TEST_F(ToastTest, TouchesGoThroughToWhatIsBelow) {
  // This view fills the window below the toast, so the hit test at the centre must return it and
  // not the toast or its bubble.
  auto target = std::make_shared<platform::View>(game->bounds());
  game->addSubview(target);
  Toast::showCenter("Saved");
  settle();
  loop().advance(Toast::kAppearDuration);
  ASSERT_TRUE(only());
  EXPECT_EQ(app.hitTest(app.screenBounds().center()), target);
}

TEST_F(ToastTest, SpringsInFromItsEdgeAndClosesAfterTheDuration) {
  Toast::showToast("Welcome back", ToastPosition::top, 2);
  settle();
  auto toast = only();
  ASSERT_TRUE(toast);
  // presentation() is what is on screen at this moment; no time has passed since show(), so the
  // start pose is still visible.
  EXPECT_EQ(toast->presentation().alpha, 0);
  EXPECT_EQ(toast->bubble()->presentation().transform, Transform::translation(0, -Toast::kAppearOffset));
  loop().advance(Toast::kAppearDuration);
  EXPECT_EQ(toast->presentation().alpha, 1);
  EXPECT_TRUE(toast->bubble()->presentation().transform.isIdentity());

  // The timer has run since show(): 0.3 + 1.699 = 1.999 seconds is just short of 2, and the next
  // 0.002 goes past it.
  loop().advance(2 - Toast::kAppearDuration - 0.001);
  EXPECT_FALSE(toast->isClosing());
  loop().advance(0.002);
  EXPECT_TRUE(toast->isClosing());
  double height = toast->bubble()->bounds().height();
  // transform() holds the animation's end value as soon as close() starts, while the toast itself
  // stays attached until the fade is over.
  EXPECT_EQ(toast->bubble()->transform(), Transform::translation(0, -(height + 50)));
  EXPECT_EQ(toast->superview(), game) << "still fading out";
  loop().advance(Toast::kCloseDuration);
  EXPECT_FALSE(toast->superview());
}

TEST_F(ToastTest, CentreAndBottomToastsScaleOrSlide) {
  Toast::showToast("Centre", ToastPosition::center, 0);
  Toast::showToast("Bottom", ToastPosition::bottom, 0);
  settle();
  auto all = toasts();
  ASSERT_EQ(all.size(), 2u) << "several toasts share the screen";
  // The tasks run in call order, so index 0 is the centre toast and index 1 the bottom one.
  EXPECT_EQ(all[0]->bubble()->presentation().transform, Transform::scale(0.8));
  EXPECT_EQ(all[1]->bubble()->presentation().transform, Transform::translation(0, Toast::kAppearOffset));
  all[1]->close();
  double height = all[1]->bubble()->bounds().height();
  EXPECT_EQ(all[1]->bubble()->transform(), Transform::translation(0, height + 50));
}

TEST_F(ToastTest, DurationZeroOrLessStaysUntilRemoved) {
  Toast::showToast("Stays", ToastPosition::bottom, 0);
  Toast::showToast("Stays too", ToastPosition::bottom, -1);
  settle();
  loop().advance(3600);
  EXPECT_EQ(toasts().size(), 2u);
  EXPECT_FALSE(loop().nextTimerDelay()) << "no close timer waits";
}

TEST_F(ToastTest, LongMessagesWrapInsideTheScreenMargin) {
  Toast::showBottom(std::string(60, 'w') + " " + std::string(60, 'w') + " and a few more words to wrap");
  settle();
  auto toast = only();
  ASSERT_TRUE(toast);
  toast->layoutIfNeeded();
  // 40 is the screen margin. The height check below needs more than two lines of the toast's 14
  // point font.
  EXPECT_LE(toast->bubble()->frame().width(), app.screenBounds().width() - 40);
  EXPECT_GT(toast->label()->frame().height(), 2 * platform::Font::system(14).lineHeight());
}

TEST_F(ToastTest, ABlankMessageOrNoKeyWindowShowsNothing) {
  Toast::showTop("");
  // Blanks and a line break count as blank too, not only an empty string.
  Toast::showTop("  \n");
  settle();
  EXPECT_TRUE(toasts().empty());
  EXPECT_NE(log->all().find("without text"), std::string::npos) << log->all();
  game->resignKeyWindow();
  Toast::showTop("Nowhere");
  settle();
  EXPECT_TRUE(toasts().empty());
  EXPECT_NE(log->all().find("no key window to show \"Nowhere\""), std::string::npos) << log->all();
}

TEST_F(ToastTest, RemovedToastsCloseTimerDoesNothing) {
  Toast::showTop("Short-lived");
  settle();
  auto toast = only();
  ASSERT_TRUE(toast);
  std::weak_ptr<Toast> weak = toast;
  toast->removeFromSuperview();
  toast.reset();
  // With the window's and the test's references gone the toast is freed, which shows that the
  // waiting timer does not own it. The 5 seconds below go past the default duration of 2.
  EXPECT_TRUE(weak.expired());
  loop().advance(5);
  EXPECT_TRUE(toasts().empty());
}

}  // namespace
}  // namespace sdk
