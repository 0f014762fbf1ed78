/*
 * Checks the geometry and tree rules of views: which view a touch reaches, how points convert
 * through offsets, transforms and windows, how subviews resize, what safe area they see, how the
 * hierarchy changes and when layout runs. HitTestTest nests three views in a window and names them
 * by accessibility identifier, so a hit can be compared as a string. The remaining tests build
 * small trees of their own, and their expected numbers follow from the frames they set.
 */
#include "platform/uikit/view.h"

#include <gtest/gtest.h>

#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/window.h"

namespace platform {
namespace {

std::shared_ptr<View> makeView(Rect frame, std::string id) {
  auto v = std::make_shared<View>(frame);
  v->setAccessibilityIdentifier(std::move(id));
  return v;
}

// In window coordinates back spans (0, 0) to (390, 844), front (50, 50) to (150, 150) and inner
// (60, 60) to (80, 80). So (65, 65) lies in all three, and (120, 120) in front and back only.
class HitTestTest : public UikitTest {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>(app.firstWindowScene());
    window->makeKeyAndVisible();
    back = makeView({0, 0, 390, 844}, "back");
    window->addSubview(back);
    front = makeView({50, 50, 100, 100}, "front");
    back->addSubview(front);
    inner = makeView({10, 10, 20, 20}, "inner");
    front->addSubview(inner);
  }
  std::string hitAt(Point p) {
    auto v = window->hitTest(p, nullptr);
    return v ? v->accessibilityIdentifier() : "none";
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<View> back, front, inner;
};

TEST_F(HitTestTest, FindsTheDeepestViewAndSkipsWhatCannotTakeTouches) {
  struct Case {
    const char* name;
    std::function<void()> change;
    Point at;
    const char* expected;
  };
  // Two rows need working out. Moved to x 150 inside front, inner spans (200, 50) to (220, 70): it
  // contains (205, 55), but front ends at x 150, so the touch goes to back. Shifting front by 100
  // puts inner at (160, 60) to (180, 80), which contains (165, 65). An alpha of 0.005 already
  // counts as too transparent to touch, though it is not zero.
  const Case cases[] = {
      {"deepest", [] {}, {65, 65}, "inner"},
      {"parent outside child", [] {}, {120, 120}, "front"},
      {"hidden child", [this] { inner->setHidden(true); }, {65, 65}, "front"},
      {"child without interaction", [this] { inner->setUserInteractionEnabled(false); }, {65, 65}, "front"},
      {"transparent child", [this] { inner->setAlpha(0.005); }, {65, 65}, "front"},
      {"subtree without interaction", [this] { front->setUserInteractionEnabled(false); }, {65, 65}, "back"},
      {"hidden parent hides children", [this] { front->setHidden(true); }, {65, 65}, "back"},
      {"child outside parent bounds",
       [this] { inner->setFrame({150, 0, 20, 20}); },
       {205, 55},
       "back"},
      {"moved by a transform", [this] { front->setTransform(Transform::translation(100, 0)); }, {165, 65}, "inner"},
      {"later sibling on top",
       [this] { back->addSubview(makeView({60, 60, 30, 30}, "cover")); },
       {65, 65},
       "cover"},
  };
  for (const Case& c : cases) {
    // Builds a new window and tree for each case, so no change carries over. The lambdas read the
    // members through this when called, and so act on the new views.
    SetUp();
    c.change();
    EXPECT_EQ(hitAt(c.at), c.expected) << c.name;
  }
}

// A window that lets touches through where it shows nothing of its own (like the SDK's
// floating-ball window): the standard hit test, but the window itself and its root view
// answer none.
class PassThroughWindow : public Window {
 public:
  using Window::Window;
  std::shared_ptr<View> hitTest(Point p, const Event* e) override {
    auto hit = Window::hitTest(p, e);
    // Null means that this window takes no touch at the point, which lets the search go on to the
    // window below. Subviews other than root are returned as usual.
    if (hit.get() == this || (root && hit == root)) return nullptr;
    return hit;
  }
  std::shared_ptr<View> root;
};

TEST_F(HitTestTest, APassThroughWindowLetsTouchesReachTheWindowBelow) {
  auto overlay = std::make_shared<PassThroughWindow>(app.firstWindowScene());
  // The higher level puts the overlay in front of the fixture's window, so it is asked first.
  overlay->setWindowLevel(WindowLevel::alert);
  overlay->root = makeView({0, 0, 390, 844}, "overlay-root");
  overlay->addSubview(overlay->root);
  auto ball = makeView({300, 400, 60, 60}, "ball");
  overlay->addSubview(ball);
  overlay->setHidden(false);

  // The ball spans (300, 400) to (360, 460) and takes this point. At (65, 65) the overlay has only
  // its root, so the fixture's window answers.
  EXPECT_EQ(app.hitTest({320, 420})->accessibilityIdentifier(), "ball");
  EXPECT_EQ(app.hitTest({65, 65})->accessibilityIdentifier(), "inner") << "the game window below gets the touch";
  EXPECT_EQ(app.windowAt({65, 65}), window);
  EXPECT_EQ(app.windowAt({320, 420}), overlay);
}

TEST_F(UikitTest, ConvertsPointsThroughBoundsOffsetsTransformsAndWindows) {
  auto w = std::make_shared<Window>(Rect{0, 100, 390, 400});
  auto a = std::make_shared<View>(Rect{10, 20, 200, 200});
  auto b = std::make_shared<View>(Rect{5, 5, 50, 50});
  w->addSubview(a);
  a->addSubview(b);
  // A null target means the window's coordinates: 10 + 5 across and 20 + 5 down.
  EXPECT_EQ(b->convert(Point{0, 0}, nullptr), (Point{15, 25}));
  // The screen adds the window's own origin, so y is 25 + 100.
  EXPECT_EQ(b->convertToScreen({0, 0}), (Point{15, 125}));
  a->setBounds({0, 30, 200, 200});  // content scrolled by 30
  // Scrolling a moves its coordinate system, not b's place in it, so b still sits at (5, 5). Seen
  // from the window, y falls by 30: 20 + 5 - 30 = -5.
  EXPECT_EQ(b->convert(Point{0, 0}, a.get()), (Point{5, 5}));
  EXPECT_EQ(b->convert(Point{0, 0}, nullptr), (Point{15, -5}));
  a->setBounds({0, 0, 200, 200});
  a->setTransform(Transform::scale(2));  // around a's centre (110, 120)
  // b's corner (5, 5) is 95 left of and above a's middle (100, 100). Doubled, that is 190, so it
  // lands at (110 - 190, 120 - 190).
  EXPECT_EQ(b->convert(Point{0, 0}, nullptr), (Point{-80, -70}));
  // The frame includes the transform: 400 by 400 around the centre (110, 120) starts at (-90,
  // -80).
  EXPECT_EQ(a->frame(), (Rect{-90, -80, 400, 400}));
  Point back = b->convertFrom(Point{-80, -70}, nullptr);
  // The way back inverts the scale in floating point, so it is compared with a tolerance.
  EXPECT_NEAR(back.x, 0, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);

  auto other = std::make_shared<Window>(Rect{0, 0, 390, 844});
  auto c = std::make_shared<View>(Rect{0, 0, 10, 10});
  other->addSubview(c);
  a->setTransform(Transform::identity());
  // b's corner is at (15, 125) on the screen; the other window and c both start at the screen's
  // origin, so nothing is subtracted.
  EXPECT_EQ(b->convert(Point{0, 0}, c.get()), (Point{15, 125})) << "across windows through the screen";
}

TEST_F(UikitTest, AutoresizingFollowsTheSuperviewsSize) {
  auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
  auto fill = std::make_shared<View>(Rect{10, 10, 80, 80});
  fill->setAutoresizingMask(flexibleSize);
  auto pinnedRight = std::make_shared<View>(Rect{80, 0, 20, 20});
  pinnedRight->setAutoresizingMask(flexibleLeftMargin);
  auto fixed = std::make_shared<View>(Rect{0, 0, 20, 20});
  parent->addSubview(fill);
  parent->addSubview(pinnedRight);
  parent->addSubview(fixed);
  // The parent grows by 100 across and 50 down. fill takes all of it in its size (80 + 100 by 80 +
  // 50) and keeps its margins of 10; pinnedRight takes the width in its left margin, 80 + 100;
  // fixed stays as it was.
  parent->setFrame({0, 0, 200, 150});
  EXPECT_EQ(fill->frame(), (Rect{10, 10, 180, 130}));
  EXPECT_EQ(pinnedRight->frame(), (Rect{180, 0, 20, 20}));
  EXPECT_EQ(fixed->frame(), (Rect{0, 0, 20, 20}));
}

TEST_F(UikitTest, SafeAreaInsetsAreTheWindowsWhereTheViewOverlapsThem) {
  auto w = std::make_shared<Window>(app.firstWindowScene());
  auto full = std::make_shared<View>(w->bounds());
  auto middle = std::make_shared<View>(Rect{0, 200, 390, 300});
  auto top = std::make_shared<View>(Rect{0, 20, 390, 100});
  w->addSubview(full);
  w->addSubview(middle);
  w->addSubview(top);
  EXPECT_EQ(full->safeAreaInsets(), (EdgeInsets{47, 0, 34, 0}));
  EXPECT_EQ(middle->safeAreaInsets(), (EdgeInsets{0, 0, 0, 0}));
  // The window's inset reaches down to y 47 and this view starts at y 20, so 47 - 20 = 27 of it
  // overlaps. The middle view, from y 200 to 500, touches neither inset.
  EXPECT_EQ(top->safeAreaInsets().top, 27);
}

TEST_F(UikitTest, HierarchyChangesKeepLinksAndRefuseCycles) {
  auto a = std::make_shared<View>();
  auto b = std::make_shared<View>();
  auto c = std::make_shared<View>();
  a->addSubview(b);
  b->addSubview(c);
  // a already holds c through b, so the call is refused and a stays without a superview.
  c->addSubview(a);  // would be a cycle
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_TRUE(c->isDescendantOf(a.get()));

  auto d = std::make_shared<View>();
  d->addSubview(c);  // moves
  EXPECT_EQ(c->superview(), d);
  EXPECT_TRUE(b->subviews().empty());

  a->addSubview(d);
  a->insertSubview(std::make_shared<View>(), 0);
  // The front is the end of the list: {new, b, d} becomes {b, d, new}, which leaves b at index 0
  // and d at index 1.
  a->bringSubviewToFront(a->subviews().front().get());
  EXPECT_EQ(a->subviews()[0], b);
  c->setTag(7);
  // c is found below d, so the search goes deeper than direct subviews.
  EXPECT_EQ(a->viewWithTag(7), c);

  std::weak_ptr<View> weakC = c;
  // With the local references gone, c is held only by d, and d only by a.
  c.reset();
  d.reset();
  // Stops the test here if the count is off, since the next statement indexes the list.
  ASSERT_EQ(a->subviews().size(), 3u);
  a->subviews()[1]->removeFromSuperview();  // d, holding c
  EXPECT_TRUE(weakC.expired()) << "a removed subtree is released";
}

TEST_F(UikitTest, LayoutRunsOnTheNextTurnForViewsInWindows) {
  struct Counting : View {
    int layouts = 0;
    // Counts only, so the number shows how often layout ran for this view.
    void layoutSubviews() override { ++layouts; }
  };
  auto w = std::make_shared<Window>(app.firstWindowScene());
  w->setHidden(false);
  auto v = std::make_shared<Counting>();
  w->addSubview(v);
  loop().runUntilIdle();
  EXPECT_EQ(v->layouts, 1);
  v->setNeedsLayout();
  v->setNeedsLayout();
  // Asking for layout only marks the view: nothing has run yet, and the two requests become a
  // single pass at the flush.
  EXPECT_EQ(v->layouts, 1);
  Transaction::flush();
  EXPECT_EQ(v->layouts, 2);
  v->setFrame({0, 0, 10, 10});  // a size change asks for layout
  loop().runUntilIdle();
  EXPECT_EQ(v->layouts, 3);
}

}  // namespace
}  // namespace platform
