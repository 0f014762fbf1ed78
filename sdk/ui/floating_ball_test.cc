/*
 * Drives a real FloatingBall inside the simulated app and checks where it docks, when it tucks in,
 * how the hide zone and badge react, and what it looks like. Touches go through the app's hit
 * testing and time moves when the loop is advanced, so each test shows the ball, drags or taps it,
 * advances past the animation and then reads the ball's state. The expected positions follow from
 * one geometry: screen bounds less the insets give the allowed rectangle, and a docked 60-point
 * ball keeps 10 points from its edge. A test that shows the ball twice hides it in between,
 * because the environment's one ball is shared throughout the test. The last group compares
 * rendered screens with stored pictures.
 */
#include "sdk/ui/floating_ball.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/user_defaults.h"
#include "platform/net/url_session_fake.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/impact_feedback_generator.h"
#include "platform/uikit/label.h"
#include "platform/uikit/renderer.h"
#include "platform/uikit/testing/golden_image.h"
#include "platform/uikit/view_controller.h"
#include "sdk/base/server_config.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/bundle_image.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

using platform::DeviceProfile;
using platform::EdgeInsets;
using platform::InterfaceOrientation;
using platform::Json;
using platform::Point;
using platform::Rect;

// The notched phone upright: 390 × 844, safe area 47/0/34/0, so the allowed rectangle is
// (5, 37) to (385, 829) and the ball docks right at x = 345, vertically centred at 433.
constexpr Point kDockedRight{345, 433};

// Two missing images do not count as equal: a null on either side gives false, so a picture that
// failed to load cannot pass as a match.
bool samePixels(const platform::ImagePtr& a, const platform::ImagePtr& b) {
  return a && b && a->pngData() == b->pngData();
}

class FloatingBallTest : public testing::UiFixture {
 protected:
  explicit FloatingBallTest(const std::string& language = "en-US") : UiFixture(language) {}
  // The downcast holds because create() returns a FloatingBall. A test that installed another
  // implementation of the interface would make it undefined behaviour.
  FloatingBall& ball() { return static_cast<FloatingBall&>(env.shared<FloatingBallInterface>()); }
  const UiStrings& strings() { return state().strings().view<UiStrings>(); }
  const UiLayerTexts& texts() { return state().uiTexts().view<UiLayerTexts>(); }
  platform::View& view() { return *ball().ballView(); }
  // Counts since the environment began, so a test compares running totals: 1 after the first
  // entry, 2 after the second.
  size_t haptics() { return env.shared<platform::HapticsLog>().impacts().size(); }

  // Shows the ball and lets it dock.
  void showBall() {
    ball().showDefault();
    settle();
    finishAnimations();
  }
  // Ends a docking, tucking or fading animation. The time spent here also counts towards the idle
  // time, which is why the idle test subtracts kAnimationDuration from its waits.
  void finishAnimations() {
    loop().advance(FloatingBall::kAnimationDuration);
    settle();
  }
  // A drag through the touch path along the points (screen coordinates), one move per
  // 20 ms, released at the last one unless `release` is false. Returns the touch.
  std::uint64_t drag(std::vector<Point> path, bool release = true) {
    // The path needs at least one point, as front() on an empty vector is undefined. A touch of 0
    // means that nothing took the finger down.
    std::uint64_t touch = app.touchDown(path.front());
    EXPECT_NE(touch, 0u);
    // Four moves a leg: the first begins the drag, the rest move the ball.
    for (size_t i = 1; i < path.size(); ++i) {
      for (int k = 1; k <= 4; ++k) {
        loop().advance(0.02);
        Point a = path[i - 1], b = path[i];
        // From (345, 433) to (100, 433) the finger passes x = 283.75, 222.5, 161.25 and 100, so
        // the last move lands exactly on the given point.
        app.touchMove(touch, {a.x + (b.x - a.x) * k / 4, a.y + (b.y - a.y) * k / 4});
      }
    }
    // With the finger left down, the caller can go on with the returned touch, which is how the
    // zone test moves in and out several times in one drag.
    if (release) app.touchUp(touch);
    settle();
    return touch;
  }
  // Starting at the ball's centre keeps finger and centre together, so `to` is also where the
  // centre ends, before any clamping to the allowed rectangle.
  void dragBallTo(Point to) { drag({view().center(), to}); }
  Json badge(const std::string& type, const std::string& payload = "https://centre.example/news") {
    return Json{{strings().ballBadgeTypeKey(), type}, {strings().ballBadgePayloadKey(), payload}};
  }
};

TEST_F(FloatingBallTest, ShowsDockedRightAboveEverythingWithKeyStatusHandedBack) {
  // With an SDK screen up (the login tip opens before the ball) key status goes back to
  // that screen's window; otherwise to the game's.
  for (bool screenUp : {false, true}) {
    SCOPED_TRACE(screenUp);
    std::shared_ptr<platform::Window> screen;
    if (screenUp) {
      manager().present(std::make_shared<platform::ViewController>());
      settle();
      // The presented controller gets a window of its own, the last on the stack; that window is
      // the one expected to be key again.
      screen = manager().presentationStack().back();
    }
    showBall();
    // Taken before hide(), because ballWindow() is empty afterwards and the old window must still
    // be checked for being hidden.
    auto window = ball().ballWindow();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isHidden());
    EXPECT_FALSE(window->isKeyWindow());
    EXPECT_EQ(window->windowLevel(), platform::WindowLevel::alert + 1000);
    EXPECT_EQ(ball().rememberedGameWindow(), game);
    EXPECT_TRUE((screenUp ? screen : game)->isKeyWindow());
    // The right target is the allowed right edge less the ball's radius and the gap: 385 - 30 - 10
    // = 345.
    EXPECT_EQ(view().center(), kDockedRight);
    EXPECT_EQ(view().bounds().size, (platform::Size{60, 60}));
    EXPECT_EQ(ball().currentEdge(), FloatingBall::right);
    // In the ball's own coordinates (0, 0) is its top-left corner, which faces into the screen
    // when the ball is docked right.
    EXPECT_EQ(ball().badgeDot()->center(), (Point{0, 0}));
    EXPECT_TRUE(ball().badgeDot()->isHidden());
    EXPECT_TRUE(ball().isIdleTimerRunning());
    EXPECT_TRUE(samePixels(ball().iconView()->image(), bundleImage(strings().ballDefaultIconName())));
    ASSERT_EQ(window->subviews().size(), 3u) << "root view, ball, then the zone above it";
    EXPECT_EQ(window->subviews()[2], ball().hideZone());

    ball().hide();
    settle();
    EXPECT_FALSE(ball().ballWindow());
    EXPECT_TRUE(window->isHidden());
    EXPECT_FALSE(ball().isIdleTimerRunning());
    manager().dismissAll();
    settle();
  }
}

TEST_F(FloatingBallTest, TouchesThatMissTheBallReachTheGame) {
  showBall();
  // The last point is 35 left of the centre, 5 beyond the ball's left edge at 315, so it tests a
  // near miss. The ball's window covers these points too, but must let them through.
  for (Point p : {Point{40, 100}, Point{200, 433}, Point{380, 830}, Point{345 - 35, 433}}) {
    SCOPED_TRACE(platform::toString(p));
    EXPECT_EQ(app.windowAt(p), game);
  }
  EXPECT_EQ(app.hitTest(kDockedRight), ball().ballView()) << "the icon takes no touches of its own";
  EXPECT_EQ(app.windowAt(kDockedRight), ball().ballWindow());
  // The hide zone, even while shown during a drag, takes no touch of its own.
  drag({kDockedRight, {345, 800}}, false);
  finishAnimations();
  EXPECT_GT(ball().hideZone()->alpha(), 0.9);
  // The point lies in the zone's frame, which starts at (270, 724), but left of and above the held
  // ball, which begins at about (315, 769). So it is the zone, not the ball, that must let the
  // touch pass.
  EXPECT_EQ(app.windowAt({300, 760}), game);
}

// On the upright notched phone the notch side gets its safe area less 10 (47 - 10 = 37), the home
// indicator side 15 and the others 5. Upside down, top and bottom trade places. An unknown
// orientation takes the safe area as it is, and devices without a notch get no insets.
TEST_F(FloatingBallTest, InsetsFollowTheNotchAndTheOrientation) {
  DeviceProfile upsideDown = DeviceProfile::notchedPhonePortrait();
  upsideDown.orientation = InterfaceOrientation::portraitUpsideDown;
  upsideDown.safeAreaInsets = {34, 0, 47, 0};
  DeviceProfile landscapeLeft = DeviceProfile::notchedPhoneLandscape();
  landscapeLeft.orientation = InterfaceOrientation::landscapeLeft;
  landscapeLeft.safeAreaInsets = {0, 44, 21, 47};
  DeviceProfile unknown = DeviceProfile::notchedPhonePortrait();
  unknown.orientation = InterfaceOrientation::unknown;
  struct Case {
    DeviceProfile profile;
    EdgeInsets insets;
  } cases[] = {
      {DeviceProfile::notchedPhonePortrait(), {37, 5, 15, 5}},
      {upsideDown, {15, 5, 37, 5}},
      {DeviceProfile::notchedPhoneLandscape(), {5, 37, 15, 5}},  // landscape right
      {landscapeLeft, {5, 5, 15, 34}},
      {unknown, {47, 0, 34, 0}},
      {DeviceProfile::phoneWithoutNotch(), {}},
      {DeviceProfile::tablet(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.name + " " + std::to_string(static_cast<int>(c.profile.orientation)));
    app.setDeviceProfile(c.profile);
    settle();
    // The ball is not shown in this test, so the insets are worked out by a direct call after each
    // profile change.
    ball().computeInsets();
    EXPECT_EQ(ball().screenInsets(), c.insets);
    EXPECT_EQ(ball().screenRect(), c.profile.screenBounds());
  }
}

// Distances are taken from the clamped centre to the four sides of the allowed rectangle. A
// release at (370, 300) is clamped to x = 355, 30 from the right, so right wins. Docking then sets
// the coordinate across that edge to 40 inside it and leaves the one along the edge alone.
TEST_F(FloatingBallTest, AReleaseDocksToTheNearestEdge) {
  showBall();
  struct Case {
    Point release;
    FloatingBall::Edge edge;
    Point docked;
    // The corner of the ball where the dot sits, in the ball's coordinates. It changes with the
    // edge so that the dot stays on the inner side: top right when docked left or bottom, bottom
    // right at the top, top left at the right.
    Point badge;
  } cases[] = {
      {{100, 433}, FloatingBall::left, {45, 433}, {60, 0}},
      {{200, 60}, FloatingBall::top, {200, 77}, {60, 60}},
      {{150, 810}, FloatingBall::bottom, {150, 789}, {60, 0}},
      {{370, 300}, FloatingBall::right, {345, 300}, {0, 0}},
      {{195, 433}, FloatingBall::left, {45, 433}, {60, 0}},  // exactly midway: left first
      // Dragged off screen: clamped to (35, 799), 30 from the left and from the bottom.
      {{-50, 2000}, FloatingBall::left, {45, 799}, {60, 0}},
  };
  // Each case starts where the previous one docked. In the last one (35, 799) is 30 from both left
  // and bottom; left wins the tie, and y stays at 799 although a bottom dock would put it at 789.
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toString(c.release));
    dragBallTo(c.release);
    EXPECT_TRUE(ball().isSnapping());
    finishAnimations();
    EXPECT_FALSE(ball().isSnapping());
    EXPECT_EQ(ball().currentEdge(), c.edge);
    EXPECT_EQ(view().center(), c.docked);
    EXPECT_EQ(ball().badgeDot()->center(), c.badge);
  }
}

// Near 190 neighbouring single-precision values are about 0.000015 apart, so a difference of
// 0.000002 vanishes. Comparing in double would pick right here and break the tie order.
TEST_F(FloatingBallTest, SidesAreComparedInSinglePrecisionInTheirTieOrder) {
  showBall();
  // 190.000001 from the left and 189.999999 from the right: the same single-precision
  // value, so left wins though right is nearer.
  view().setCenter({195.000001, 433});
  // Called directly, so the exact centre set above is what gets compared, with no drag in between.
  ball().snapToEdge(true);
  finishAnimations();
  EXPECT_EQ(ball().currentEdge(), FloatingBall::left);

  // Midway between top and bottom (landscape, where the sides are further): top.
  app.setDeviceProfile(DeviceProfile::notchedPhoneLandscape());
  settle();
  finishAnimations();
  Rect allowed = ball().allowedRect();
  EXPECT_EQ(allowed, (Rect{37, 5, 802, 370}));
  // The centre is 185 from top and bottom and 401 from the sides, so the tie is between top and
  // bottom alone. The top target is 5 + 30 + 10 = 45.
  view().setCenter({allowed.midX(), allowed.midY()});
  ball().snapToEdge(true);
  finishAnimations();
  EXPECT_EQ(ball().currentEdge(), FloatingBall::top);
  EXPECT_EQ(view().center(), (Point{allowed.midX(), 45}));
}

// A ball left within a few points of its target stays where it was dropped instead of animating
// the last bit. Only x is off target here; the 40 down runs along the right edge and does not
// count.
TEST_F(FloatingBallTest, AReleaseNearTheCurrentTargetDoesNotAnimate) {
  showBall();
  struct Case {
    double dx;
    bool animates;
  } cases[] = {{-4.9, false}, {-5, true}, {-12, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    // Read anew for each case, as the cases build on each other. The first starts at 345 and stays
    // at 340.1, 4.9 from the target. The second is released at 335.1 and returns to 345, and the
    // third is released at 333.
    Point start = view().center();
    dragBallTo({start.x + c.dx, start.y + 40});
    EXPECT_EQ(ball().isSnapping(), c.animates);
    EXPECT_EQ(view().hasAnimations(), c.animates);
    EXPECT_TRUE(ball().isIdleTimerRunning()) << "the idle timer starts in any case";
    finishAnimations();
    EXPECT_NEAR(view().center().x, c.animates ? 345 : start.x + c.dx, 1e-9);
    EXPECT_EQ(view().center().y, start.y + 40);
  }
}

TEST_F(FloatingBallTest, APanDuringTheDockingAnimationDoesNotMoveTheBall) {
  showBall();
  dragBallTo({100, 433});
  ASSERT_TRUE(ball().isSnapping());
  loop().advance(0.1);
  // Partway through the animation the drawn position differs from the view's own centre, which is
  // already the target. The finger has to go down where the ball is drawn to hit it.
  Point onScreen = view().presentation().center;
  drag({onScreen, {onScreen.x, onScreen.y + 200}});
  finishAnimations();
  EXPECT_FALSE(ball().isSnapping());
  // Had the pan counted, y would have moved towards 633. It keeps the 433 of the docking that was
  // under way.
  EXPECT_EQ(view().center(), (Point{45, 433}));
  EXPECT_EQ(ball().currentEdge(), FloatingBall::left);
}

TEST_F(FloatingBallTest, AFreshBallAlreadyOnItsEdgeTakesTheFirstDragAtOnce) {
  // The start centre is the right edge's target: nothing to animate, so nothing that
  // would swallow a drag begun as soon as the ball appears.
  ball().showDefault();
  settle();
  EXPECT_FALSE(ball().isSnapping());
  EXPECT_FALSE(view().hasAnimations());
  EXPECT_EQ(ball().currentEdge(), FloatingBall::right);
  // The finger stays down, so the check sees the ball following it and not a docking. A needless
  // animation at show would have made the ball ignore this drag.
  drag({kDockedRight, {100, 433}}, false);
  EXPECT_EQ(view().center(), (Point{100, 433}));
}

// Tucking in closes the 10-point gap to the edge: docked right the ball ends at 345 + 30 = 375,
// tucked in at 385. The icon fades at the same time.
TEST_F(FloatingBallTest, IdleBallTucksInFlushWithTheEdge) {
  showBall();
  // showBall() has already used kAnimationDuration of the idle time, so this brings the total to
  // 2.9 seconds, just short of the 3 at which the ball tucks in.
  loop().advance(2.9 - FloatingBall::kAnimationDuration);
  EXPECT_EQ(ball().iconView()->alpha(), 1);
  EXPECT_EQ(view().center(), kDockedRight);
  struct Case {
    Point release;
    // The gap between the ball's docked side and the same side of the allowed rectangle; 0 means
    // that they touch.
    double (*flush)(const Rect& ball, const Rect& allowed);
  } cases[] = {
      {{370, 433}, [](const Rect& b, const Rect& a) { return b.maxX() - a.maxX(); }},
      {{100, 433}, [](const Rect& b, const Rect& a) { return b.minX() - a.minX(); }},
      {{200, 60}, [](const Rect& b, const Rect& a) { return b.minY() - a.minY(); }},
      {{150, 810}, [](const Rect& b, const Rect& a) { return b.maxY() - a.maxY(); }},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toString(c.release));
    // The first case needs no drag, since showBall() leaves the ball docked right. The others
    // start from a tucked-in ball, and the release starts the idle time again.
    if (!first) {
      dragBallTo(c.release);
      finishAnimations();
      loop().advance(2.9 - FloatingBall::kAnimationDuration);
    }
    first = false;
    EXPECT_EQ(ball().iconView()->alpha(), 1) << "not before the idle time";
    loop().advance(0.1);
    finishAnimations();
    EXPECT_EQ(ball().iconView()->alpha(), FloatingBall::kTuckedAlpha);
    EXPECT_EQ(c.flush(view().frame(), ball().allowedRect()), 0);
    EXPECT_FALSE(ball().isIdleTimerRunning());
    EXPECT_EQ(loop().nextTimerDelay(), std::nullopt) << "nothing runs while tucked in";
  }
  // The next drag brings the icon back to full alpha.
  drag({view().center(), {200, 300}}, false);
  EXPECT_EQ(ball().iconView()->alpha(), 1);
}

// Zero turns the idle timer off both at show and after a docking. The 60 seconds waited are far
// beyond the default 3, so a timer started by mistake would show.
TEST_F(FloatingBallTest, ZeroIdleSecondsNeverTucksIn) {
  ball().setIdleSeconds(0);
  showBall();
  EXPECT_FALSE(ball().isIdleTimerRunning());
  dragBallTo({100, 433});
  finishAnimations();
  EXPECT_FALSE(ball().isIdleTimerRunning());
  loop().advance(60);
  EXPECT_EQ(ball().iconView()->alpha(), 1);
  EXPECT_EQ(view().center(), (Point{45, 433}));
}

// The zone's frame is centred on the screen corner (390, 844) with a radius of 120, so a quarter
// of the disc is visible. The haptic marks the change from outside to inside, not each move made
// inside.
TEST_F(FloatingBallTest, EachEntryIntoTheHideZoneGivesOneHaptic) {
  showBall();
  // The zone is a quarter disc in the bottom-right corner; it fades in near it.
  EXPECT_EQ(ball().hideZone()->frame(), (Rect{270, 724, 240, 240}));
  // Three points of this path, at y = 780, 790 and 800, lie in the zone, yet one haptic is
  // expected. (345, 780) is about 78 from the corner.
  auto touch = drag({kDockedRight, {345, 500}, {345, 780}, {345, 790}, {345, 800}}, false);
  EXPECT_TRUE(ball().nearZone());
  EXPECT_TRUE(ball().inZone());
  EXPECT_EQ(haptics(), 1u);
  EXPECT_EQ(env.shared<platform::HapticsLog>().impacts()[0].style, platform::ImpactStyle::medium);
  EXPECT_EQ(ball().hideZone()->transform(), platform::Transform::scale(1.3));
  // About 248 from the corner: outside the disc but close enough to keep the zone visible, now at
  // the smaller scale.
  app.touchMove(touch, {345, 600});  // out of the zone, still near it
  EXPECT_FALSE(ball().inZone());
  EXPECT_TRUE(ball().nearZone());
  EXPECT_EQ(ball().hideZone()->transform(), platform::Transform::scale(1.2));
  app.touchMove(touch, {345, 790});
  EXPECT_EQ(haptics(), 2u) << "a new entry";
  app.touchMove(touch, {100, 100});  // far away: the zone fades out
  EXPECT_FALSE(ball().nearZone());
  finishAnimations();
  EXPECT_EQ(ball().hideZone()->alpha(), 0);
  app.touchUp(touch);
  settle();
  EXPECT_EQ(haptics(), 2u);
  EXPECT_EQ(ui.findByText(texts().ballHideAlertMessage()), nullptr) << "released outside the zone";
}

// The first button keeps the ball and the second hides it. Either way the game's window must be
// key again, since the alert took that status.
TEST_F(FloatingBallTest, AReleaseOnTheZoneAsksBeforeHiding) {
  for (int button : {0, 1}) {
    SCOPED_TRACE(button);
    showBall();
    drag({view().center(), {345, 700}, {345, 800}});
    ASSERT_NE(ui.findByText(texts().ballHideAlertMessage()), nullptr);
    // Lets the alert finish fading in before its button is looked up and tapped; the same wait
    // after the tap lets it fade out before the outcome is read.
    loop().advance(AlertView::kFadeDuration);
    EXPECT_FALSE(ball().isIdleTimerRunning()) << "nothing moves while the alert is up";
    EXPECT_FALSE(ball().inZone());
    auto title = button == 0 ? texts().ballKeepButtonTitle() : texts().ballHideButtonTitle();
    auto pressed = ui.findByText(title);
    ASSERT_NE(pressed, nullptr);
    ASSERT_TRUE(ui.tap(*pressed));
    loop().advance(AlertView::kFadeDuration);
    settle();
    if (button == 0) {
      ASSERT_TRUE(ball().ballWindow());
      EXPECT_TRUE(ball().isSnapping());
      finishAnimations();
      // The drop at y = 800 is clamped to 799, 30 from the bottom against 40 from the right, so
      // the kept ball docks at the bottom instead of going back to the right edge.
      EXPECT_EQ(ball().currentEdge(), FloatingBall::bottom);
      EXPECT_EQ(view().center(), (Point{345, 789}));
      EXPECT_TRUE(ball().isIdleTimerRunning());
      // The next round calls showBall() again and needs a hidden ball, as the other button leaves
      // it.
      ball().hide();
      settle();
    } else {
      EXPECT_FALSE(ball().ballWindow());
    }
    EXPECT_TRUE(game->isKeyWindow());
  }
}

// The message and the dot are separate states. A message is stored even when its type is unknown
// or the ball is hidden, while the dot changes for the known types, and a tap clears both just for
// the type shown until tapped.
TEST_F(FloatingBallTest, TheBadgeFollowsItsMessageAndTheTap) {
  std::vector<Json> payloads;
  ball().setTapHandler([&](const Json& payload) { payloads.push_back(payload); });
  // Kept while hidden, without touching the dot; set at the next show.
  ball().setBadgeMessage(badge(strings().ballBadgeShowUntilTappedValue()));
  EXPECT_TRUE(ball().badgeDot()->isHidden());
  showBall();
  EXPECT_FALSE(ball().badgeDot()->isHidden());

  // Shown until tapped: the handler gets the payload, then the dot and message go.
  ASSERT_TRUE(ui.tap(view()));
  EXPECT_EQ(payloads, std::vector<Json>{"https://centre.example/news"});
  EXPECT_TRUE(ball().badgeDot()->isHidden());
  EXPECT_FALSE(ball().badgeMessage());
  ASSERT_TRUE(ui.tap(view()));
  // A tap without a message still reaches the handler, with a null payload; the interface gives
  // that the meaning of the user centre.
  EXPECT_EQ(payloads.back(), Json()) << "no message: no payload";

  // A plain show stays through taps; hide hides; an unknown type leaves the dot.
  ball().setBadgeMessage(badge(strings().ballBadgeShowValue(), "https://centre.example/a"));
  EXPECT_FALSE(ball().badgeDot()->isHidden());
  ui.tap(view());
  ui.tap(view());
  EXPECT_EQ(payloads.back(), "https://centre.example/a");
  EXPECT_FALSE(ball().badgeDot()->isHidden());
  EXPECT_TRUE(ball().badgeMessage());
  ball().setBadgeMessage(badge("somethingNew"));
  EXPECT_FALSE(ball().badgeDot()->isHidden());
  ball().setBadgeMessage(badge(strings().ballBadgeHideValue()));
  EXPECT_TRUE(ball().badgeDot()->isHidden());
  // A message that is not a dictionary leaves the stored one in place, so the hide message is
  // still there.
  ball().setBadgeMessage(Json::array({1}));
  EXPECT_EQ(ball().badgeMessage(), badge(strings().ballBadgeHideValue())) << "not a dictionary: ignored";
  // One call for each tap: the news address, the null, and the same address twice. Setting
  // messages adds none.
  EXPECT_EQ(payloads.size(), 4u);
}

// The stored point is where docking starts from, not where the ball ends: {100, 200} is 95 from
// the left side and docks at x = 45. A point without a space after the comma is read too, and text
// that is no point falls back to the default place.
TEST_F(FloatingBallTest, TheStartPositionComesFromUserDefaults) {
  struct Case {
    const char* stored;
    FloatingBall::Edge edge;
    Point docked;
  } cases[] = {{"{100, 200}", FloatingBall::left, {45, 200}},
               {"{300,820}", FloatingBall::bottom, {300, 789}},
               {"not a point", FloatingBall::right, kDockedRight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Written before each show, because the ball reads its start position when it is shown. The
    // hide at the end of the round makes the next show read it again.
    env.shared<platform::UserDefaults>().setString(strings().ballStartPositionKey(), c.stored);
    showBall();
    EXPECT_EQ(ball().currentEdge(), c.edge);
    EXPECT_EQ(view().center(), c.docked);
    ball().hide();
    settle();
  }
  EXPECT_EQ(env.shared<platform::UserDefaults>().string(strings().ballStartPositionKey()), "not a point")
      << "the ball never writes its start position";
}

// The old centre (345, 433) lies below the turned screen, which is 390 high. It is clamped to y =
// 345, 30 from the allowed bottom at 375, so bottom is nearest and the ball docks at 375 - 40 =
// 335.
TEST_F(FloatingBallTest, AnOrientationChangeRedocksAndMovesTheZone) {
  showBall();
  app.setDeviceProfile(DeviceProfile::notchedPhoneLandscape());
  settle();
  EXPECT_EQ(ball().screenInsets(), (EdgeInsets{5, 37, 15, 5}));
  EXPECT_EQ(ball().hideZone()->frame(), (Rect{332, 300, 180, 180})) << "a half disc at the bottom centre";
  EXPECT_EQ(ball().hideZone()->cornerRadius(), 90);
  // The zone is centred on (422, 390), so only its upper 90 points are on screen. The label sits
  // in the middle of that half, at 45.
  EXPECT_EQ(ball().hideZoneLabel()->center(), (Point{90, 45}));
  finishAnimations();
  EXPECT_EQ(ball().currentEdge(), FloatingBall::bottom);
  EXPECT_EQ(view().center(), (Point{345, 335})) << "nearest the bottom of the wider, lower screen";
}

// The Russian hint wraps to three lines: its label must hold them all and stay on the
// part of the zone the screen shows, upright and sideways, on every phone.
class FloatingBallRussianTest : public FloatingBallTest {
 protected:
  FloatingBallRussianTest() : FloatingBallTest("ru-RU") {}
};

TEST_F(FloatingBallRussianTest, TheHideZoneHintFitsItsLabelInsideTheShownZone) {
  const struct {
    const char* name;
    DeviceProfile profile;
  } kCases[] = {
      {"notched portrait", DeviceProfile::notchedPhonePortrait()},
      {"notched landscape", DeviceProfile::notchedPhoneLandscape()},
      {"home button", DeviceProfile::phoneWithoutNotch()},
  };
  // Shown once; the later profile changes must lay out the zone and its label again while the ball
  // stays up.
  showBall();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    app.setDeviceProfile(c.profile);
    settle();
    const platform::Label& label = *ball().hideZoneLabel();
    ASSERT_EQ(label.text(), texts().ballHideZoneText());
    const Rect frame = label.frame();
    // Measures how tall the wrapped text is at the label's actual width. A label lower than that
    // would lose its last lines.
    EXPECT_LE(label.sizeThatFits({frame.width(), 0}).height, frame.height()) << "the hint is cut short";
    // The zone's top-left quarter (portrait) or top half (landscape) is on screen.
    const Rect zone = ball().hideZone()->frame();
    const Rect screen{0, 0, app.device().screenSize.width, app.device().screenSize.height};
    const Rect shown = label.convert(label.bounds(), nullptr);
    // The visible part is bounded by whichever ends first. In notched portrait the zone runs to x
    // = 510 but the screen ends at 390; in landscape the zone ends at 512, well inside the
    // 844-wide screen.
    EXPECT_GE(shown.minX(), std::max(zone.minX(), screen.minX()));
    EXPECT_LE(shown.maxX(), std::min(zone.maxX(), screen.maxX()));
    EXPECT_GE(shown.minY(), zone.minY());
    EXPECT_LE(shown.maxY(), screen.maxY());
  }
}

TEST_F(FloatingBallTest, TheIconComesFromItsAddressWithTheBundleIconOnlyAfterAFailure) {
  auto fake = std::make_unique<platform::FakeUrlSession>();
  // Keeps a way to reach the fake after its ownership moves to the environment, so that answers
  // can still be queued.
  platform::FakeUrlSession& session = *fake;
  ASSERT_TRUE(env.install<platform::UrlSession>(std::move(fake)));
  auto red = platform::Image::filled({1, 0, 0, 1}, {4, 4});
  session.enqueueAnswer("https://cdn.example/ball.png", platform::FakeAnswer::http(200, red->pngData()));
  // Every address without a queued answer fails as if offline, which is what the second case
  // relies on.
  session.setDefaultAnswer(platform::FakeAnswer::failure(platform::url_error::kNotConnectedToInternet));
  struct Case {
    const char* url;
    bool placeholder;
  } cases[] = {{"https://cdn.example/ball.png", false}, {"https://cdn.example/gone.png", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ball().show(nullptr, std::string(c.url));
    settle();
    // The wait ends at the first image set. A bundle icon put up while the download was still
    // running would end it early and fail the first case.
    ASSERT_TRUE(loop().runUntil([&] { return ball().iconView()->image() != nullptr; }, 5));
    EXPECT_EQ(samePixels(ball().iconView()->image(), bundleImage(strings().ballDefaultIconName())), c.placeholder);
    EXPECT_EQ(samePixels(ball().iconView()->image(), red), !c.placeholder);
    ball().hide();
    settle();
    // The icon view outlives hide(). Without this the next wait would end at once on the picture
    // left by this case.
    ball().iconView()->setImage(nullptr);
  }
}

// ---- pictures -------------------------------------------------------------------------

class FloatingBallSnapshotTest : public FloatingBallTest {
 protected:
  // Settles first so that pending layout is in the picture. Rendering at scale 2 makes the 390 ×
  // 844 screen 780 × 1688 pixels, and the name picks the stored picture to compare with.
  void expectScreenMatches(const std::string& name) {
    settle();
    auto png = platform::Renderer::renderScreenPng(app, {.scale = 2});
    auto result = platform::matchGolden(png, std::filesystem::path(GS_GOLDEN_DIR) / ("sdk_ui_floating_ball_" + name + ".png"));
    EXPECT_TRUE(result.matches) << result.message;
  }
};

TEST_F(FloatingBallSnapshotTest, DockedRightInPortrait) {
  showBall();
  expectScreenMatches("docked_right");
}

TEST_F(FloatingBallSnapshotTest, TuckedIn) {
  showBall();
  // Together with the time used by showBall() this passes the idle time; the animation that
  // follows must finish too, or the picture would catch the ball halfway.
  loop().advance(3);
  finishAnimations();
  expectScreenMatches("tucked_in");
}

TEST_F(FloatingBallSnapshotTest, WithTheBadge) {
  // Set before the show on purpose: the message is kept while hidden and the dot appears with the
  // ball.
  ball().setBadgeMessage(badge(strings().ballBadgeShowValue()));
  showBall();
  expectScreenMatches("badge");
}

// The finger holds the ball on the zone: the zone at full alpha and scale 1.3 above it.
TEST_F(FloatingBallSnapshotTest, DraggingOverTheHideZoneInPortrait) {
  showBall();
  drag({view().center(), {330, 690}, {330, 790}}, false);
  // Stops before the comparison if the drag missed the zone, so that a wrong position is not
  // reported as a picture difference.
  ASSERT_TRUE(ball().inZone());
  finishAnimations();
  expectScreenMatches("hide_zone_portrait");
}

TEST_F(FloatingBallSnapshotTest, DraggingOverTheHideZoneInLandscape) {
  app.setDeviceProfile(DeviceProfile::notchedPhoneLandscape());
  settle();
  showBall();
  // The drag starts from wherever the ball docked on this screen. Its end is 50 above the zone's
  // centre at (422, 390), inside the radius of 90, and the finger stays down so that no alert
  // covers the zone.
  drag({view().center(), {422, 240}, {422, 340}}, false);
  ASSERT_TRUE(ball().inZone());
  finishAnimations();
  expectScreenMatches("hide_zone_landscape");
}

}  // namespace
}  // namespace sdk
