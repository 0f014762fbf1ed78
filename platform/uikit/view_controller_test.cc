/*
 * Checks the order of the life-cycle callbacks, and the links between controllers and views, as
 * controllers are pushed, presented, contained and shown in a window. Recorder writes its
 * callbacks to a log that the fixture shares among the controllers, so one list shows how they
 * interleave. take() returns that list and empties it, so an expectation covers only what happened
 * since the previous take(). Animated cases advance the test loop by hand to reach the middle or
 * the end of a transition.
 */
#include "platform/uikit/view_controller.h"

#include <gtest/gtest.h>

#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/window.h"

namespace platform {
namespace {

using Log = std::vector<std::string>;

// Logs entries of the form name:callback. It holds the log by reference, so the log has to outlive
// the controller.
class Recorder : public ViewController {
 public:
  Recorder(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  void loadView() override {
    log_.push_back(name_ + ":loadView");
    ViewController::loadView();
  }
  void viewDidLoad() override { log_.push_back(name_ + ":didLoad"); }
  void viewWillAppear(bool) override { log_.push_back(name_ + ":willAppear"); }
  void viewDidAppear(bool) override { log_.push_back(name_ + ":didAppear"); }
  void viewWillDisappear(bool) override { log_.push_back(name_ + ":willDisappear"); }
  void viewDidDisappear(bool) override { log_.push_back(name_ + ":didDisappear"); }

 private:
  std::string name_;
  Log& log_;
};

class LifeCycleTest : public UikitTest {
 protected:
  std::shared_ptr<Recorder> make(const char* name) { return std::make_shared<Recorder>(name, log); }
  // A visible window whose root is a navigation container holding `root`.
  std::shared_ptr<NavigationController> showInNavigation(std::shared_ptr<ViewController> root) {
    auto nav = std::make_shared<NavigationController>(root);
    window = std::make_shared<Window>(app.firstWindowScene());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    return nav;
  }
  Log take() {
    Log out;
    out.swap(log);
    return out;
  }
  // Declared before window: members are destroyed in reverse order, so the controllers that only
  // the window holds go before the log they write to.
  Log log;
  std::shared_ptr<Window> window;
};

TEST_F(LifeCycleTest, TheViewLoadsOnFirstAccessOnce) {
  auto a = make("A");
  EXPECT_FALSE(a->isViewLoaded());
  auto v = a->view();
  EXPECT_EQ(a->view(), v);
  EXPECT_EQ(take(), (Log{"A:loadView", "A:didLoad"}));
  // The default loadView goes through setView, which links the view back to its controller.
  EXPECT_EQ(v->viewController(), a);
}

TEST_F(LifeCycleTest, PushAndPopCallTheCallbacksInOrder) {
  auto a = make("A");
  auto nav = showInNavigation(a);
  EXPECT_EQ(take(), (Log{"A:loadView", "A:didLoad", "A:willAppear", "A:didAppear"}));
  EXPECT_EQ(a->navigationController(), nav.get());

  auto b = make("B");
  nav->pushViewController(b, false);
  // Both "will" callbacks come before either "did", and the leaving controller goes first in each
  // half.
  EXPECT_EQ(take(), (Log{"B:loadView", "B:didLoad", "A:willDisappear", "B:willAppear", "A:didDisappear", "B:didAppear"}));
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_EQ(b->view()->superview(), nav->view());
  EXPECT_EQ(a->view()->superview(), nullptr) << "only the top view is in the container";

  EXPECT_EQ(nav->popViewController(false), b);
  EXPECT_EQ(take(), (Log{"B:willDisappear", "A:willAppear", "B:didDisappear", "A:didAppear"}));
  // Popping also ends containment, so the search upwards from B finds no container.
  EXPECT_EQ(b->navigationController(), nullptr);
  EXPECT_EQ(nav->popViewController(false), nullptr) << "the root stays";
}

TEST_F(LifeCycleTest, AnimatedPushEndsAfterTheTransition) {
  auto a = make("A");
  auto nav = showInNavigation(a);
  // Drops the entries from showing the window, so the next check starts with the push.
  take();
  auto b = make("B");
  nav->pushViewController(b, true);
  // The "did" half waits for the animation to end.
  EXPECT_EQ(take(), (Log{"B:loadView", "B:didLoad", "A:willDisappear", "B:willAppear"}));
  loop().advance(NavigationController::transitionDuration / 2);
  EXPECT_GT(b->view()->presentation().transform.tx, 0) << "sliding in from the right";
  loop().advance(NavigationController::transitionDuration / 2);
  EXPECT_EQ(take(), (Log{"A:didDisappear", "B:didAppear"}));

  // A push during a running transition completes the running one first.
  auto c = make("C");
  nav->popViewController(true);
  nav->pushViewController(c, false);
  // The interrupted pop gets its "did" callbacks before C even loads, so A has fully appeared
  // before it starts to disappear again.
  EXPECT_EQ(take(), (Log{"B:willDisappear", "A:willAppear", "B:didDisappear", "A:didAppear", "C:loadView", "C:didLoad",
                         "A:willDisappear", "C:willAppear", "A:didDisappear", "C:didAppear"}));
  // Goes past the time at which the interrupted pop would have ended: its end must not be reported
  // a second time.
  loop().advance(1);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{a, c}));
}

TEST_F(LifeCycleTest, PopToRootSkipsTheControllersInBetween) {
  auto a = make("A");
  auto nav = showInNavigation(a);
  auto b = make("B"), c = make("C");
  nav->pushViewController(b, false);
  nav->pushViewController(c, false);
  take();
  auto popped = nav->popToRootViewController(false);
  EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{b, c}));
  // B already disappeared when C was pushed over it, so it leaves without a callback.
  EXPECT_EQ(take(), (Log{"C:willDisappear", "A:willAppear", "C:didDisappear", "A:didAppear"}));
}

TEST_F(LifeCycleTest, FullScreenPresentationCoversThePresenter) {
  auto a = make("A");
  auto nav = showInNavigation(a);
  take();
  auto m = make("M");
  bool done = false;
  // Without animation the transition ends inside present(), so done is set before the call
  // returns.
  EXPECT_TRUE(a->present(m, false, [&] { done = true; }));
  EXPECT_TRUE(done);
  // A is told through the navigation container, which is the root of its containment tree and
  // forwards to the visible child.
  EXPECT_EQ(take(), (Log{"M:loadView", "M:didLoad", "A:willDisappear", "M:willAppear", "A:didDisappear", "M:didAppear"}));
  EXPECT_EQ(a->presentedViewController(), m);
  EXPECT_EQ(m->presentingViewController(), a);
  // The presented view is a direct subview of the window, not of the container's view.
  EXPECT_EQ(m->view()->superview(), window);
  EXPECT_FALSE(a->present(make("X"), false)) << "already presenting";

  done = false;
  m->dismiss(true, [&] { done = true; });  // asks its presenter
  // The dismissal has only begun: the links and M's view stay in place until the animation ends.
  EXPECT_EQ(take(), (Log{"M:willDisappear", "A:willAppear"}));
  loop().advance(ViewController::presentationDuration);
  EXPECT_TRUE(done);
  EXPECT_EQ(take(), (Log{"M:didDisappear", "A:didAppear"}));
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(m->view()->superview(), nullptr);
}

TEST_F(LifeCycleTest, AControllerDismissedWhilePresentingIsFreedAtOnce) {
  // The presentation animation belongs to the presented view; what it runs at its end
  // must not keep that view's own controller (or the presenter) alive.
  auto a = make("A");
  auto nav = showInNavigation(a);
  auto m = make("M");
  ASSERT_TRUE(a->present(m, true));
  // Runs while the presentation's animation is still under way. Without animation it clears the
  // links before returning.
  a->dismiss(false);
  std::weak_ptr<ViewController> presented = m;
  // With A's reference gone, m is the last strong one the test knows of; a strong capture in the
  // pending animation would keep the weak pointer from expiring.
  m.reset();
  EXPECT_TRUE(presented.expired());
  // Lets the rest of the animation's time pass with M already freed.
  loop().advance(ViewController::presentationDuration);
  EXPECT_EQ(a->presentedViewController(), nullptr);
}

TEST_F(LifeCycleTest, OverFullScreenKeepsThePresenterAndHidingTheWindowEndsBoth) {
  auto a = make("A");
  showInNavigation(a);
  take();
  auto m = make("M");
  m->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
  a->present(m, false);
  // A gets no callbacks, because this style leaves the presenter visible.
  EXPECT_EQ(take(), (Log{"M:loadView", "M:didLoad", "M:willAppear", "M:didAppear"}));
  window->setHidden(true);
  // Hiding goes from the top down, M before A, and each controller finishes both halves before the
  // next starts. Showing the window again reverses the order of the two.
  EXPECT_EQ(take(), (Log{"M:willDisappear", "M:didDisappear", "A:willDisappear", "A:didDisappear"}));
  window->setHidden(false);
  EXPECT_EQ(take(), (Log{"A:willAppear", "A:didAppear", "M:willAppear", "M:didAppear"}));
}

TEST_F(LifeCycleTest, DismissingThePresenterTakesEverythingAboveAndRefusals) {
  auto a = make("A");
  showInNavigation(a);
  auto m = make("M"), n = make("N");
  a->present(m, false);
  // N now covers M, which already covers A, so N alone is in the appeared state.
  m->present(n, false);
  take();
  a->dismiss(false);
  // M was covered by N: only what is on screen gets callbacks.
  EXPECT_EQ(take(), (Log{"N:willDisappear", "A:willAppear", "N:didDisappear", "A:didAppear"}));
  // The links of the whole chain are cleared, not just the one between A and M.
  EXPECT_EQ(n->presentingViewController(), nullptr);

  auto loose = make("L");
  EXPECT_FALSE(loose->present(make("Y"), false)) << "its view is in no window";
  bool ran = false;
  // L presents nothing and has no presenter, so dismiss() goes straight to the completion.
  loose->dismiss(false, [&] { ran = true; });
  EXPECT_TRUE(ran) << "nothing to dismiss: the completion still runs";
}

TEST_F(LifeCycleTest, ChildrenFollowTheirParent) {
  auto parent = make("P");
  auto child = make("C");
  // P has not appeared yet, so adding C neither loads its view nor runs appearance callbacks.
  parent->addChild(child);
  EXPECT_EQ(child->parent(), parent);
  window = std::make_shared<Window>(app.firstWindowScene());
  window->setRootViewController(parent);
  // Drops P's own load entries. C's view is still not loaded; the transition loads it, which is
  // why C:loadView follows P:willAppear below.
  take();
  window->makeKeyAndVisible();
  EXPECT_EQ(take(), (Log{"P:willAppear", "C:loadView", "C:didLoad", "C:willAppear", "P:didAppear", "C:didAppear"}))
      << "a view loads before its controller appears";
  child->removeFromParent();
  // Removing an appeared child runs both halves at once, while P itself gets no callback.
  EXPECT_EQ(take(), (Log{"C:willDisappear", "C:didDisappear"}));
  EXPECT_TRUE(parent->children().empty());
}

TEST_F(LifeCycleTest, TheNavigationBarShowsTitleAndBackUnlessHidden) {
  auto a = make("A");
  a->setTitle("Home");
  auto nav = showInNavigation(a);
  auto b = make("B");
  b->setTitle("Details");
  nav->pushViewController(b, false);
  ui.settle();
  EXPECT_NE(ui.findByText("Details"), nullptr);
  auto back = ui.findByText("Back");
  ASSERT_NE(back, nullptr);
  // 47 is the top safe area inset of the test window, which view_test.cc checks as well; the
  // content starts below that inset and the bar.
  EXPECT_EQ(b->view()->frame().minY(), 47 + NavigationController::navigationBarHeight);
  ui.tap(*back);
  loop().advance(1);
  EXPECT_EQ(nav->topViewController(), a);

  nav->setNavigationBarHidden(true);
  ui.settle();
  EXPECT_EQ(ui.findByText("Home"), nullptr);
  // With the bar hidden the content fills the whole container, including the part under the top
  // inset.
  EXPECT_EQ(a->view()->frame(), nav->view()->bounds());
}

}  // namespace
}  // namespace platform
