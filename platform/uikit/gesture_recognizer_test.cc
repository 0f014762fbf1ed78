/*
 * Tests tap and pan recognizers, and how they share touches with views and buttons, by simulating
 * fingers on a window. Each test attaches a recognizer or control, drives it through the ui helper
 * or raw touches on app, and compares what the callbacks recorded. Time comes from the test's
 * loop, which is advanced explicitly where a pause matters. Callbacks capture locals by reference,
 * so those locals must outlive the touches sent in the test.
 */
#include "platform/uikit/gesture_recognizer.h"

#include <gtest/gtest.h>

#include "platform/uikit/button.h"
#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/window.h"

namespace platform {
namespace {

// Gives each test a visible window with a 100 by 100 target at (100, 100), so window point (150,
// 150) is its centre.
class GestureTest : public UikitTest {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>(app.firstWindowScene());
    window->makeKeyAndVisible();
    target = std::make_shared<View>(Rect{100, 100, 100, 100});
    window->addSubview(target);
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<View> target;
};

TEST_F(GestureTest, TapNeedsTheRequiredNumberOfQuickTaps) {
  int recognized = 0;
  auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
    if (g.state() == GestureState::ended) ++recognized;
  });
  tap->setNumberOfTapsRequired(3);
  target->addGestureRecognizer(tap);

  ui.tap(*target, 2);
  EXPECT_EQ(recognized, 0);
  ui.tap(*target);  // the third tap of the run
  EXPECT_EQ(recognized, 1);

  ui.tap(*target, 2);
  // The wait of 0.36 s just exceeds the limit of 0.35 s. The late tap becomes the first of a new
  // run, which is why two more taps complete it below.
  loop().advance(TapGestureRecognizer::maximumTapInterval + 0.01);
  ui.tap(*target);  // too late: the count starts again
  EXPECT_EQ(recognized, 1);
  ui.tap(*target, 2);
  EXPECT_EQ(recognized, 2);
}

TEST_F(GestureTest, TouchesCountTapsAtOnePlace) {
  struct Recorder : View {
    std::vector<int> counts;
    // Recorded at touch down, so the list shows the count each tap starts with; the one-second
    // pause brings it back to 1.
    void touchesBegan(const TouchList& t, const Event&) override { counts.push_back(t.front()->tapCount); }
  };
  auto v = std::make_shared<Recorder>();
  v->setFrame({0, 0, 50, 50});
  window->addSubview(v);
  ui.tap(*v, 3);
  loop().advance(1);
  ui.tap(*v);
  EXPECT_EQ(v->counts, (std::vector<int>{1, 2, 3, 1}));
}

TEST_F(GestureTest, ADragIsNotATap) {
  int taps = 0;
  target->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
  // 30 points exceed the allowed 10, so the tap fails. The 5-point drag below stays under the
  // limit and still counts.
  ui.pan(*target, {30, 0});
  EXPECT_EQ(taps, 0);
  ui.pan(*target, {5, 0});  // within the allowed movement
  EXPECT_EQ(taps, 1);
}

TEST_F(GestureTest, PanGoesThroughItsPhasesWithTheTranslation) {
  std::vector<std::pair<GestureState, Point>> seen;
  auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
    seen.push_back({g.state(), static_cast<PanGestureRecognizer&>(g).translation(nullptr)});
  });
  target->addGestureRecognizer(pan);
  // Six even steps of (10, -5) are about 11.2 points each, so the first move already passes the
  // 10-point threshold.
  ui.pan(*target, {60, -30}, 6, 0.3);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front().first, GestureState::began);
  // Skips the first and last entries, which are checked separately as began and ended.
  for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i].first, GestureState::changed);
  EXPECT_EQ(seen.back().first, GestureState::ended);
  EXPECT_EQ(seen.back().second, (Point{60, -30}));
  EXPECT_EQ(pan->state(), GestureState::possible) << "reset after the touch";

  // A cancelled touch cancels the gesture.
  seen.clear();
  auto id = app.touchDown({150, 150});
  // One 30-point move crosses the threshold, so began is the only state reported before the
  // cancellation and exactly two entries are expected.
  app.touchMove(id, {180, 150});
  app.touchCancel(id);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, GestureState::began);
  EXPECT_EQ(seen[1].first, GestureState::cancelled);
}

TEST_F(GestureTest, PanVelocityAndResetTranslation) {
  Point velocity, afterReset;
  auto pan = std::make_shared<PanGestureRecognizer>();
  pan->addTarget([&](GestureRecognizer& g) {
    auto& p = static_cast<PanGestureRecognizer&>(g);
    // At this point the translation is already 25 points. Zeroing it leaves the three remaining
    // steps, 3 * 25 = 75, for the final check.
    if (p.state() == GestureState::began) p.setTranslation({0, 0}, nullptr);
    if (p.state() == GestureState::ended) {
      velocity = p.velocity(nullptr);
      afterReset = p.translation(nullptr);
    }
  });
  target->addGestureRecognizer(pan);
  ui.pan(*target, {100, 0}, 4, 0.4);  // 25 points every 0.1 s
  // The last step covers 25 points in 0.1 s, hence 250 points per second; the tolerance absorbs
  // rounding in the timestamps.
  EXPECT_NEAR(velocity.x, 250, 1e-6);
  EXPECT_EQ(afterReset, (Point{75, 0})) << "measured from where the translation was reset";
}

TEST_F(GestureTest, RecognizedGestureCancelsTheViewsTouches) {
  struct Recorder : View {
    std::vector<std::string> calls;
    void touchesBegan(const TouchList&, const Event&) override { calls.push_back("began"); }
    void touchesMoved(const TouchList&, const Event&) override { calls.push_back("moved"); }
    void touchesEnded(const TouchList&, const Event&) override { calls.push_back("ended"); }
    void touchesCancelled(const TouchList&, const Event&) override { calls.push_back("cancelled"); }
  };
  auto v = std::make_shared<Recorder>();
  v->setFrame({0, 0, 100, 100});
  window->addSubview(v);
  // Has no action on purpose: recognition alone has to cancel the view's touches.
  auto pan = std::make_shared<PanGestureRecognizer>();
  v->addGestureRecognizer(pan);
  ui.pan(*v, {50, 0}, 5);
  ASSERT_GE(v->calls.size(), 2u);
  EXPECT_EQ(v->calls.front(), "began");
  EXPECT_EQ(v->calls.back(), "cancelled");

  // Cleared so that the second pan is judged by its own calls; with cancelling off, the view
  // receives the normal end.
  v->calls.clear();
  pan->setCancelsTouchesInView(false);
  ui.pan(*v, {50, 0}, 5);
  EXPECT_EQ(v->calls.back(), "ended");
}

TEST_F(GestureTest, AButtonTakesItsTapsFromTapRecognizersOfItsAncestors) {
  int backgroundTaps = 0, presses = 0;
  target->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++backgroundTaps; }));
  // The button lies inside the target, so a tap on it could reach the target's recognizer too. The
  // zero count below shows that the button kept it.
  auto button = std::make_shared<Button>(Rect{10, 10, 40, 40});
  button->setTitle("OK");
  button->addTarget(controlEventTouchUpInside, [&](Control&) { ++presses; });
  target->addSubview(button);

  EXPECT_TRUE(ui.tap(*button));
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(backgroundTaps, 0);
  // The button covers 10 to 50 on both axes of the target, so (80, 80) hits only the background.
  ui.tapAt(*target, {80, 80});
  EXPECT_EQ(backgroundTaps, 1);

  button->setEnabled(false);
  ui.tap(*button);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(backgroundTaps, 2) << "a disabled control does not keep the tap";
}

TEST_F(GestureTest, ControlEventsFollowTheFinger) {
  std::vector<std::string> events;
  auto button = std::make_shared<Button>(Rect{0, 0, 40, 40});
  window->addSubview(button);
  // Records the highlight as the action sees it, which checks that the button is highlighted
  // before touch-down is reported.
  button->addTarget(controlEventTouchDown, [&](Control& c) { events.push_back(c.isHighlighted() ? "down+hl" : "down"); });
  button->addTarget(controlEventTouchUpInside, [&](Control&) { events.push_back("up-inside"); });
  button->addTarget(controlEventTouchUpOutside, [&](Control&) { events.push_back("up-outside"); });
  auto id = app.touchDown({20, 20});
  app.touchMove(id, {20, 300});  // far outside
  EXPECT_FALSE(button->isHighlighted());
  app.touchUp(id);
  id = app.touchDown({20, 20});
  // x = 80 is 40 points past the right edge and still ends as up-inside, whereas y = 300 above is
  // 260 points past the bottom edge and ends as up-outside.
  app.touchMove(id, {80, 20});  // outside, but within the slop
  app.touchUp(id);
  EXPECT_EQ(events, (std::vector<std::string>{"down+hl", "up-outside", "down+hl", "up-inside"}));
}

TEST_F(GestureTest, ShouldBeginCanVetoAndDisablingStops) {
  int fired = 0;
  auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++fired; });
  bool allow = false;
  // Reads allow by reference, so changing the variable later changes the answer without setting a
  // new callback.
  tap->setShouldBegin([&](GestureRecognizer&) { return allow; });
  target->addGestureRecognizer(tap);
  ui.tap(*target);
  EXPECT_EQ(fired, 0);
  allow = true;
  // Passing here also shows that the vetoed tap left nothing behind: the recognizer was back in
  // possible for the next touch.
  ui.tap(*target);
  EXPECT_EQ(fired, 1);
  // No gesture is under way, so switching off reports no cancellation and the count stays at 1.
  tap->setEnabled(false);
  ui.tap(*target);
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace platform
