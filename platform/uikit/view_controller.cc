/*
 * Drives a controller's lazy view loading, its appearance state, its place in a containment tree
 * and modal presentation. An appearance transition is a pair: the begin call sets the state and
 * runs the "will" callback, the end call settles it and runs the "did" callback, and both pass on
 * to childrenForAppearance(). Containment, presentation and window visibility go through that
 * pair, so callers need not check whether a controller has already reached the wanted state.
 * Ownership runs through children_ and presented_, while parent_, presenting_ and the view's link
 * to its controller are weak.
 */
#include "platform/uikit/view_controller.h"

#include <algorithm>

#include "platform/uikit/application.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

namespace platform {

ViewController::ViewController() = default;

ViewController::~ViewController() {
  if (view_) view_->controller_.reset();
}

std::shared_ptr<View> ViewController::view() {
  if (!loaded_) {
    // Set before loading, so a view() call from inside loadView or viewDidLoad returns at once
    // instead of loading again. Until setView has run, such a call gets null.
    loaded_ = true;
    if (!view_) loadView();
    // An overridden loadView may return without setting a view; this fallback gives viewDidLoad
    // one to work on.
    if (!view_) {
      Application* app = Application::current();
      setView(std::make_shared<View>(app ? app->screenBounds() : Rect{}));
    }
    viewDidLoad();
  }
  return view_;
}

// Unlinks the old view before linking the new one, so a replaced view no longer names this
// controller. weak_from_this() is empty until a shared_ptr owns the controller, so a view set in a
// constructor would get no link.
void ViewController::setView(std::shared_ptr<View> view) {
  if (view_ == view) return;
  if (view_) view_->controller_.reset();
  view_ = std::move(view);
  if (view_) view_->controller_ = weak_from_this();
}

void ViewController::loadView() {
  Application* app = Application::current();
  setView(std::make_shared<View>(app ? app->screenBounds() : Rect{}));
}

// The chain goes from the controller to the superview of its view. Asking does not load the view:
// without one the chain ends here.
Responder* ViewController::nextResponder() const {
  if (!view_) return nullptr;
  return view_->superview().get();
}

// ---------------------------------------------------------------- appearance

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  if (appearing) {
    // A repeat in the same direction stops here, children included. The opposite direction is
    // accepted in mid-transition: an appearing controller turns to disappearing, and the one end
    // call that follows reports only viewDidDisappear.
    if (appearance_ == Appearance::appeared || appearance_ == Appearance::appearing) return;
    appearance_ = Appearance::appearing;
    transitionAnimated_ = animated;
    // Loads the view now, so that viewDidLoad precedes viewWillAppear even if nothing has asked
    // for the view before.
    view();
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::disappeared || appearance_ == Appearance::disappearing) return;
    appearance_ = Appearance::disappearing;
    transitionAnimated_ = animated;
    viewWillDisappear(animated);
  }
  // Read after the callback, so a child added in viewWillAppear is reached too. A parent goes
  // before its children in both halves: P will, C will, P did, C did.
  for (auto& child : childrenForAppearance()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
  if (appearance_ == Appearance::appearing) {
    // Settled before the callback: a child added in viewDidAppear finds its parent appeared and
    // gets a whole transition from addChild, after which the loop below has no effect on it.
    appearance_ = Appearance::appeared;
    viewDidAppear(transitionAnimated_);
  } else if (appearance_ == Appearance::disappearing) {
    appearance_ = Appearance::disappeared;
    viewDidDisappear(transitionAnimated_);
  } else {
    return;
  }
  for (auto& child : childrenForAppearance()) child->endAppearanceTransition();
}

void ViewController::windowAppearance(bool appearing) {
  // The callbacks may drop the last other reference to this controller.
  auto keep = shared_from_this();
  // Controllers presented by this one or by any of its descendants.
  std::vector<std::shared_ptr<ViewController>> presented;
  // Walks children_ rather than childrenForAppearance(), since a child that is not showing may
  // still present something. No callback runs during the walk, so raw pointers suffice.
  std::vector<ViewController*> stack{this};
  while (!stack.empty()) {
    ViewController* c = stack.back();
    stack.pop_back();
    if (c->presented_) presented.push_back(c->presented_);
    for (auto& child : c->children_) stack.push_back(child.get());
  }
  if (appearing) {
    // Under a full-screen presentation this tree stays disappeared when the window returns, and
    // only the presented controllers are told.
    bool covered = std::any_of(presented.begin(), presented.end(),
                               [](auto& p) { return p->modalStyle_ == ModalPresentationStyle::fullScreen; });
    if (!covered) {
      beginAppearanceTransition(true, false);
      endAppearanceTransition();
    }
    for (auto& p : presented) p->windowAppearance(true);
  } else {
    // Reverse order of appearing: what lies on top goes first. A tree that was already covered is
    // disappeared, so the two calls after this do nothing for it.
    for (auto& p : presented) p->windowAppearance(false);
    beginAppearanceTransition(false, false);
    endAppearanceTransition();
  }
}

// ---------------------------------------------------------------- containment

void ViewController::addChild(std::shared_ptr<ViewController> child) {
  if (!child || child.get() == this) return;
  if (child->parent().get() == this) return;
  // Leaves the old parent first, with its disappear callbacks, so that a child is in one children_
  // list at a time.
  child->removeFromParent();
  child->willMoveToParent(this);
  child->parent_ = weak_from_this();
  children_.push_back(child);
  child->didMoveToParent(this);
  if (appearance_ == Appearance::appeared) {
    child->beginAppearanceTransition(true, false);
    child->endAppearanceTransition();
  }
}

void ViewController::removeFromParent() {
  auto p = parent();
  if (!p) return;
  // The erase below may drop the last owning reference; keep is also the value it searches for.
  auto keep = shared_from_this();
  willMoveToParent(nullptr);
  // Runs while parent_ is still set, so the disappear callbacks can still reach the container.
  if (appearance_ == Appearance::appeared) {
    beginAppearanceTransition(false, false);
    endAppearanceTransition();
  }
  auto& list = p->children_;
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  parent_.reset();
  didMoveToParent(nullptr);
}

NavigationController* ViewController::navigationController() {
  // Holds each ancestor while v points at it, because parent_ is only a weak link.
  std::shared_ptr<ViewController> hold;
  for (ViewController* v = this; v;) {
    if (auto* nav = dynamic_cast<NavigationController*>(v)) return nav;
    hold = v->parent();
    v = hold.get();
  }
  return nullptr;
}

void ViewController::setLeftBarButtonItems(std::vector<std::shared_ptr<Button>> items) {
  leftBarItems_ = std::move(items);
  // Only the direct container counts, unlike in navigationController(), and only its top
  // controller fills the bar; otherwise the items are just stored.
  if (auto parent = std::dynamic_pointer_cast<NavigationController>(parent_.lock()))
    if (parent->topViewController().get() == this) parent->updateNavigationBar();
}

void ViewController::setRightBarButtonItems(std::vector<std::shared_ptr<Button>> items) {
  rightBarItems_ = std::move(items);
  if (auto parent = std::dynamic_pointer_cast<NavigationController>(parent_.lock()))
    if (parent->topViewController().get() == this) parent->updateNavigationBar();
}

// Presentation works on this outermost container: when A inside a navigation container presents,
// the container gets the transition and forwards it to A.
std::shared_ptr<ViewController> ViewController::containmentRoot() {
  auto v = shared_from_this();
  while (auto p = v->parent()) v = p;
  return v;
}

// ---------------------------------------------------------------- presentation

bool ViewController::present(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion) {
  if (!controller || controller.get() == this || presented_ || controller->presenting_.lock() ||
      controller->parent())
    return false;
  auto own = view();
  auto window = own->windowPtr();
  if (!window) return false;

  auto context = containmentRoot();
  // When the presenter's tree is off screen, the view is added without callbacks; in a hidden
  // window, windowAppearance() runs them once the window shows.
  bool visible = context->appearance_ == Appearance::appeared || context->appearance_ == Appearance::appearing;
  bool covers = controller->modalStyle_ == ModalPresentationStyle::fullScreen;
  // Both links are set before the view loads, so viewDidLoad can already see its presenter.
  presented_ = controller;
  controller->presenting_ = weak_from_this();
  auto shown = controller->view();
  shown->setFrame(window->bounds());
  shown->setAutoresizingMask(flexibleSize);
  window->addSubview(shown);

  if (visible) {
    if (covers) context->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
  }
  // Weak: the animation that runs this belongs to the presented view, so strong
  // references would keep both controllers alive for as long as it runs, and for good
  // when the window goes away before it ends.
  auto finish = [weakController = std::weak_ptr<ViewController>(controller),
                 weakContext = std::weak_ptr<ViewController>(context), covers, visible,
                 completion = std::move(completion)]() {
    // Ends only what was begun above. A controller freed in the meantime is skipped, and the
    // completion still runs.
    if (visible) {
      if (auto root = weakContext.lock(); root && covers) root->endAppearanceTransition();
      if (auto shownController = weakController.lock()) shownController->endAppearanceTransition();
    }
    if (completion) completion();
  };
  if (!animated) {
    finish();
    return true;
  }
  // Puts the view one window height down without animating, so the slide starts there: in a window
  // 844 high it goes from an offset of 844 to 0.
  View::performWithoutAnimation([&] { shown->setTransform(Transform::translation(0, window->bounds().height())); });
  AnimationOptions options;
  options.duration = presentationDuration;
  options.curve = AnimationCurve::easeOut;
  View::animate(options, [shown] { shown->setTransform(Transform::identity()); },
                [finish = std::move(finish)](bool) { finish(); });
  return true;
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
  if (!presented_) {
    if (auto presenter = presenting_.lock()) {
      // One step deep: the presenter's presented_ is this controller, so it does not get to this
      // branch.
      presenter->dismiss(animated, std::move(completion));
    } else if (completion) {
      completion();
    }
    return;
  }
  auto keep = shared_from_this();
  std::vector<std::shared_ptr<ViewController>> chain;
  // Lists the controllers from the bottom up: if A presents M and M presents N, dismissing from A
  // gives {M, N}, with M as victim and N as shownTop.
  for (auto p = presented_; p; p = p->presented_) chain.push_back(p);
  auto victim = chain.front();
  auto context = containmentRoot();
  bool covers = victim->modalStyle_ == ModalPresentationStyle::fullScreen;
  auto shownTop = chain.back();
  bool visible = shownTop->appearance_ == Appearance::appeared || shownTop->appearance_ == Appearance::appearing;
  if (visible) {
    // Topmost first. A controller covered by a full-screen one has already disappeared and ignores
    // the call.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
    if (covers) context->beginAppearanceTransition(true, animated);
  }
  // The strong references carry the chain through its last callbacks, since clearing presented_
  // drops the owning ones.
  auto finish = [keep, chain, context, covers, visible, victim, completion = std::move(completion)]() {
    // Two dismissals may overlap; the first to finish clears presented_ and the other stops here.
    // Comparing with victim also spares a new presentation begun since.
    if (keep->presented_ != victim) return;  // already dismissed
    for (auto& c : chain)
      if (auto v = c->viewIfLoaded()) v->removeFromSuperview();
    // Unlinked before the callbacks and the completion, so that these can already present again.
    for (auto& c : chain) {
      c->presenting_.reset();
      c->presented_.reset();
    }
    keep->presented_.reset();
    if (visible) {
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->endAppearanceTransition();
      if (covers) context->endAppearanceTransition();
    }
    if (completion) completion();
  };
  auto shown = victim->viewIfLoaded();
  if (!animated || !shown) {
    finish();
    return;
  }
  double height = shown->bounds().height();
  AnimationOptions options;
  options.duration = presentationDuration;
  options.curve = AnimationCurve::easeIn;
  View::animate(options, [shown, height] { shown->setTransform(Transform::translation(0, height)); },
                [finish = std::move(finish), shown](bool) {
                  finish();
                  // Takes the slide's offset off once the view has left the window, so a later
                  // present() sets the frame with no transform in force.
                  View::performWithoutAnimation([&] { shown->setTransform(Transform::identity()); });
                });
}

}  // namespace platform
