/*
 * Checks animations by moving the test run loop's clock by exact amounts and reading the model
 * value, the presentation value and the completions. Each fixture has one 100 by 100 view and a
 * list that record() appends to, so both the number and the order of completions can be compared.
 * Most tests use linear timing, where the expected value is plain arithmetic. Together they cover
 * curves, springs, delays, replacement, layer time, early endings and hit testing.
 */
#include "platform/uikit/animation.h"

#include <gtest/gtest.h>

#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

namespace platform {
namespace {

AnimationOptions linear(double duration, double delay = 0) {
  AnimationOptions o;
  o.duration = duration;
  o.delay = delay;
  o.curve = AnimationCurve::linear;
  return o;
}

class AnimationTest : public UikitTest {
 protected:
  std::shared_ptr<View> view = std::make_shared<View>(Rect{0, 0, 100, 100});
  std::vector<bool> completions;
  // The returned callback refers to the fixture, so it must run before the fixture is destroyed.
  std::function<void(bool)> record() {
    return [this](bool finished) { completions.push_back(finished); };
  }
};

TEST_F(AnimationTest, ModelChangesAtOncePresentationMovesOverTime) {
  View::animate(linear(1), [&] {
    view->setAlpha(0);
    view->setCenter({150, 50});
  }, record());
  EXPECT_EQ(view->alpha(), 0) << "the model value is set at once";
  EXPECT_EQ(view->presentation().alpha, 1);
  loop().advance(0.5);
  EXPECT_NEAR(view->presentation().alpha, 0.5, 1e-9);
  EXPECT_NEAR(view->presentation().center.x, 100, 1e-9);
  // The centre moves from 50 to 150, so halfway it is at 100 and the frame's left edge at 50.
  EXPECT_EQ(view->presentationFrame(), (Rect{50, 0, 100, 100}));
  loop().advance(0.5);
  EXPECT_EQ(view->presentation().alpha, 0);
  EXPECT_FALSE(view->hasAnimations());
}

TEST_F(AnimationTest, CurvesShapeTheProgress) {
  struct Case {
    AnimationCurve curve;
    double atQuarter;
  };
  // The quarter point tells the curves apart: ease-in lags behind linear and ease-out runs ahead
  // of it.
  for (Case c : {Case{AnimationCurve::linear, 0.25}, Case{AnimationCurve::easeIn, 0.093}, Case{AnimationCurve::easeOut, 0.378},
                 Case{AnimationCurve::easeInOut, 0.129}}) {
    AnimationOptions o;
    o.duration = 1;
    o.curve = c.curve;
    EXPECT_NEAR(animationProgress(o, 0.25), c.atQuarter, 0.01);
    if (c.curve == AnimationCurve::easeInOut) {
      // This curve is symmetric, so half the time gives half the change.
      EXPECT_NEAR(animationProgress(o, 0.5), 0.5, 1e-6);
    }
    EXPECT_EQ(animationProgress(o, 0), 0);
    EXPECT_EQ(animationProgress(o, 1), 1);
  }
}

TEST_F(AnimationTest, CompletionRunsWhenTheDurationAndDelayHavePassed) {
  View::animate(linear(0.3, 0.2), [&] { view->setAlpha(0.5); }, record());
  loop().advance(0.1);
  EXPECT_EQ(view->presentation().alpha, 1) << "the old value shows during the delay";
  // The clock is now at 0.499, just short of the end at 0.2 + 0.3.
  loop().advance(0.399);
  EXPECT_TRUE(completions.empty());
  loop().advance(0.001);
  EXPECT_EQ(completions, std::vector<bool>{true});
}

TEST_F(AnimationTest, BlocksThatChangeNothingCompleteOnTheNextTurn) {
  View::animate(linear(5), [] {}, record());
  // The completion is queued even for an empty block, so it cannot have run before the loop turns.
  EXPECT_TRUE(completions.empty());
  loop().runUntilIdle();
  EXPECT_EQ(completions, std::vector<bool>{true});
}

TEST_F(AnimationTest, BeginFromCurrentStateStartsWhereTheViewIsOnScreen) {
  for (bool fromCurrent : {false, true}) {
    view->setCenter({0, 0});
    completions.clear();
    View::animate(linear(1), [&] { view->setCenter({100, 0}); }, record());
    loop().advance(0.5);
    AnimationOptions o = linear(1);
    o.beginFromCurrentState = fromCurrent;
    View::animate(o, [&] { view->setCenter({200, 0}); }, record());
    // The first animation is at 50 on screen while its model value is already 100, which gives the
    // two possible starting points.
    EXPECT_NEAR(view->presentation().center.x, fromCurrent ? 50 : 100, 1e-9);
    loop().advance(0.5);
    // Halfway to 200 is 125 from 50, and 150 from 100.
    EXPECT_NEAR(view->presentation().center.x, fromCurrent ? 125 : 150, 1e-9);
    loop().advance(0.5);
    EXPECT_EQ(completions, (std::vector<bool>{false, true})) << "the replaced animation did not finish";
  }
}

TEST_F(AnimationTest, SpringsOvershootAndSettleExactlyAtTheEnd) {
  for (double damping : {0.4, 0.7, 1.0}) {
    AnimationOptions o;
    o.duration = 0.5;
    o.spring = SpringParameters{damping, 0.1};
    view->setCenter({0, 0});
    completions.clear();
    View::animate(o, [&] { view->setCenter({100, 0}); }, record());
    double peak = 0;
    // 49 steps of 0.01 stop just before the end at 0.5, where progress still comes from the spring
    // formula.
    for (int i = 0; i < 49; ++i) {
      loop().advance(0.01);
      peak = std::max(peak, view->presentation().center.x);
    }
    if (damping < 1) {
      EXPECT_GT(peak, 100) << "damping " << damping << " swings past the target";
    } else {
      // Critical damping with this small starting velocity approaches the target without crossing
      // it.
      EXPECT_LE(peak, 100.0 + 1e-9);
    }
    EXPECT_NEAR(view->presentation().center.x, 100, damping < 1 ? 2.0 : 0.5) << "nearly settled before the end";
    loop().advance(0.01);
    // Exact equality holds because the last step reaches the end, where the formula no longer
    // applies.
    EXPECT_EQ(view->presentation().center.x, 100);
    EXPECT_EQ(completions, std::vector<bool>{true});
  }
}

TEST_F(AnimationTest, PausingTheLayerFreezesAnimationsUntilResumed) {
  View::animate(linear(1), [&] { view->setAlpha(0); }, record());
  loop().advance(0.25);
  view->layer().pause();
  loop().advance(10);
  // A quarter of the animation passed before the pause, and the ten seconds since then must not
  // count.
  EXPECT_NEAR(view->presentation().alpha, 0.75, 1e-9);
  EXPECT_TRUE(completions.empty());
  view->layer().resume();
  EXPECT_NEAR(view->presentation().alpha, 0.75, 1e-9);
  loop().advance(0.5);
  EXPECT_NEAR(view->presentation().alpha, 0.25, 1e-9);
  // The run time is 0.25 + 0.5 + 0.25, which completes the one second of layer time.
  loop().advance(0.25);
  EXPECT_EQ(completions, std::vector<bool>{true});
}

TEST_F(AnimationTest, AFrozenSuperviewFreezesItsSubviews) {
  auto parent = std::make_shared<View>();
  parent->addSubview(view);
  View::animate(linear(1), [&] { view->setAlpha(0); }, record());
  // The animation belongs to the subview, so this shows that its time depends on the superview's
  // layer too.
  parent->layer().setSpeed(0);
  loop().advance(5);
  EXPECT_TRUE(completions.empty());
  parent->layer().setSpeed(2);  // local time jumps, as on the platform, then runs twice as fast
  loop().advance(1);
  EXPECT_EQ(completions, std::vector<bool>{true});
}

// Goes through three ways to end an animation early: removal, replacement by a plain set, and
// destruction of the view. Each queues its completion with false, so the loop must turn before the
// list is compared.
TEST_F(AnimationTest, RemovedReplacedAndDestroyedAnimationsReportUnfinished) {
  View::animate(linear(1), [&] { view->setAlpha(0); }, record());
  view->removeAllAnimations();
  EXPECT_EQ(view->presentation().alpha, 0) << "jumps to the model value";
  loop().runUntilIdle();
  EXPECT_EQ(completions, std::vector<bool>{false});

  View::animate(linear(1), [&] { view->setAlpha(1); }, record());
  view->setAlpha(0.3);  // a plain set ends the running animation
  loop().runUntilIdle();
  EXPECT_EQ(completions, (std::vector<bool>{false, false}));

  auto doomed = std::make_shared<View>();
  View::animate(linear(1), [&] { doomed->setAlpha(0); }, record());
  doomed.reset();
  loop().runUntilIdle();
  EXPECT_EQ(completions, (std::vector<bool>{false, false, false}));
}

TEST_F(AnimationTest, OneCompletionForEverythingTheBlockAnimated) {
  auto other = std::make_shared<View>();
  View::animate(linear(1), [&] {
    view->setAlpha(0);
    other->setTransform(Transform::scale(2));
    // The inner call hides the enclosing block, so the colour changes at once and is not counted
    // in the block's group.
    View::performWithoutAnimation([&] { other->setBackgroundColor({1, 0, 0, 1}); });
  }, record());
  EXPECT_EQ(other->presentation().backgroundColor, (Color{1, 0, 0, 1}));
  EXPECT_NEAR(other->presentation().transform.a, 1, 1e-9);
  loop().advance(1);
  // Two views were animated, yet the shared group reports a single time, after the last of them
  // has ended.
  EXPECT_EQ(completions, std::vector<bool>{true});
}

TEST_F(AnimationTest, AnimatingViewsIgnoreTouchesUnlessAllowed) {
  auto window = std::make_shared<Window>(app.firstWindowScene());
  window->makeKeyAndVisible();
  window->addSubview(view);
  for (bool allow : {false, true}) {
    AnimationOptions o = linear(1);
    o.allowUserInteraction = allow;
    // The alpha alternates between 1 and 0.9, so each pass makes a real change while the view
    // stays visible enough to be hit.
    View::animate(o, [&] { view->setAlpha(view->alpha() == 1 ? 0.9 : 1); });
    EXPECT_EQ(app.hitTest({50, 50}) == view, allow);
    loop().advance(1);
    // Once the animation has ended the view takes touches again, whichever option was used.
    EXPECT_EQ(app.hitTest({50, 50}), view);
  }
}

}  // namespace
}  // namespace platform
