/*
 * Keeps a stack of controllers and shows the top one's view in a container under a bar. Changes to
 * the stack link the children, end any running transition and alter children_ first. Unless the
 * top stays the same, transition() then records the swap in pending_, and finishTransition()
 * closes it, at once or when the slide ends. During a slide children_ already holds the new stack,
 * while the old view, the parent links of leaving controllers and the did-callbacks wait for the
 * end. updateBar() takes title and items from the top controller, and viewDidLayoutSubviews()
 * places them.
 */
#include "platform/uikit/navigation_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"
#include "platform/uikit/view.h"

namespace platform {

namespace {
constexpr double kBarEdgeInset = 8;
constexpr double kBackButtonWidth = 70;
constexpr double kBarItemSpacing = 4;
// Least space kept free on each side of the title, even when the items need less.
constexpr double kMinimumTitleInset = 80;
}  // namespace

NavigationController::NavigationController() = default;

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
  if (root) children_.push_back(std::move(root));
}

// In the constructor no shared_ptr owns this object yet, so a root cannot get its parent link
// there. The entry points call this instead; it does nothing until such an owner exists, and
// leaves a child alone whose parent is still alive.
void NavigationController::linkChildren() {
  if (weak_from_this().expired()) return;
  for (auto& c : children_)
    if (c->parent_.expired()) c->parent_ = weak_from_this();
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
  return children_.empty() ? nullptr : children_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
  auto top = topViewController();
  if (!top) return nullptr;
  // Follows the chain of presentations to its end: if the top presents A and A presents B, the
  // result is B.
  auto shown = top;
  while (auto p = shown->presentedViewController()) shown = p;
  return shown;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::childrenForAppearance() const {
  if (pending_.active) return {};  // the transition drives both ends itself
  auto top = topViewController();
  if (!top) return {};
  return {top};
}

void NavigationController::loadView() {
  linkChildren();
  Application* app = Application::current();
  setView(std::make_shared<View>(app ? app->screenBounds() : Rect{}));
  auto v = viewIfLoaded();
  v->setBackgroundColor(colors::white);
  bar_ = std::make_shared<View>();
  bar_->setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
  barTitle_ = std::make_shared<Label>();
  barTitle_->setFont(Font::system(17, FontWeight::semibold));
  barTitle_->setTextAlignment(TextAlignment::center);
  barBack_ = std::make_shared<Button>(ButtonType::system);
  barBack_->setTitle("Back");
  barBack_->titleLabel()->setFont(Font::system(17));
  // The button belongs to this controller, so a strong reference in its action would form a cycle
  // and keep both alive.
  std::weak_ptr<ViewController> weak = weak_from_this();
  barBack_->addTarget(controlEventTouchUpInside, [weak](Control&) {
    if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) self->popViewController(true);
  });
  bar_->addSubview(barTitle_);
  bar_->addSubview(barBack_);
  v->addSubview(bar_);
  if (auto top = topViewController()) {
    auto tv = top->view();
    tv->setFrame(contentFrame());
    // Index 0 puts the content below the bar, which was added just before.
    v->insertSubview(tv, 0);
  }
  updateBar();
}

// The area below the bar, or the full bounds when the bar is hidden. With a height of 800 and a
// top safe area of 47, the content starts at 91 and is 709 high; a container shorter than the bar
// gives height 0, not a negative one.
Rect NavigationController::contentFrame() {
  auto v = viewIfLoaded();
  if (!v) return {};
  Rect b = v->bounds();
  if (barHidden_) return b;
  double top = v->safeAreaInsets().top + navigationBarHeight;
  return {b.minX(), b.minY() + top, b.width(), std::max(0.0, b.height() - top)};
}

void NavigationController::updateBar() {
  if (!bar_) return;
  bar_->setHidden(barHidden_);
  auto top = topViewController();
  barTitle_->setText(top ? top->title() : std::string());
  barBack_->setHidden(children_.size() < 2);
  // The old items come from the bar's own lists, because the top controller or its list may have
  // changed since they were added. Removal comes before adding, so an item present in both the old
  // and new lists ends up in the bar.
  for (const auto& item : barLeft_) item->removeFromSuperview();
  for (const auto& item : barRight_) item->removeFromSuperview();
  barLeft_ = top ? top->leftBarButtonItems() : std::vector<std::shared_ptr<Button>>{};
  barRight_ = top ? top->rightBarButtonItems() : std::vector<std::shared_ptr<Button>>{};
  for (const auto& item : barLeft_) bar_->addSubview(item);
  for (const auto& item : barRight_) bar_->addSubview(item);
  // New items have no proper frames until viewDidLayoutSubviews() runs.
  if (auto v = viewIfLoaded()) v->setNeedsLayout();
}

void NavigationController::setNavigationBarHidden(bool hidden) {
  barHidden_ = hidden;
  updateBar();
}

void NavigationController::viewDidLayoutSubviews() {
  auto v = viewIfLoaded();
  if (!v) return;
  if (bar_) {
    double w = v->bounds().width();
    bar_->setFrame({0, v->safeAreaInsets().top, w, navigationBarHeight});
    barBack_->setFrame({kBarEdgeInset, 0, kBackButtonWidth, navigationBarHeight});
    // Items take their fitting width (at least a square of the bar's height); the title
    // stays centred in what both sides leave.
    auto itemWidth = [](Button& item) {
      return std::max(navigationBarHeight, std::ceil(item.sizeThatFits({0, navigationBarHeight}).width));
    };
    // Left items start at 82 (8 + 70 + 4) beside the back button, or at 8 without it. updateBar()
    // must have set the button's hidden state by now.
    double left = barBack_->isHidden() ? kBarEdgeInset : kBarEdgeInset + kBackButtonWidth + kBarItemSpacing;
    for (const auto& item : barLeft_) {
      double iw = itemWidth(*item);
      item->setFrame({left, 0, iw, navigationBarHeight});
      left += iw + kBarItemSpacing;
    }
    // Runs inwards from the trailing edge, so the first item is the outermost. With w = 390 and
    // widths 60 and 44, the items start at 322 and 274, and right ends at 270.
    double right = w - kBarEdgeInset;
    for (const auto& item : barRight_) {
      double iw = itemWidth(*item);
      right -= iw;
      item->setFrame({right, 0, iw, navigationBarHeight});
      right -= kBarItemSpacing;
    }
    // The larger side's need is applied to both sides, which keeps the title centred. In the
    // example above, with no left items, the inset is max(80, 8, 120) = 120, so the title spans
    // 120 to 270 around the centre at 195. If the items leave no room, the width becomes 0.
    double titleInset = std::max({kMinimumTitleInset, left, w - right});
    barTitle_->setFrame({titleInset, 0, std::max(0.0, w - 2 * titleInset), navigationBarHeight});
    v->bringSubviewToFront(bar_.get());
  }
  // During a slide the view carries a transform and transition() has already given it a frame, so
  // it is left alone. finishTransition() asks for another layout through updateBar().
  if (!pending_.active)
    if (auto top = topViewController(); top && top->isViewLoaded()) top->viewIfLoaded()->setFrame(contentFrame());
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
  // A controller still sliding out keeps its parent link, so pushing it again before its pop has
  // ended is ignored too: this check runs before finishTransition().
  if (!controller || controller->parent() ||
      std::find(children_.begin(), children_.end(), controller) != children_.end())
    return;
  linkChildren();
  // Completes a running slide at once, so its did-callbacks come before the will-callback of this
  // push, and pending_ is free for the new swap.
  finishTransition();
  auto from = topViewController();
  controller->willMoveToParent(this);
  children_.push_back(controller);
  controller->parent_ = weak_from_this();
  transition(from, controller, true, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  linkChildren();
  finishTransition();
  if (children_.size() < 2) return nullptr;
  auto popped = children_.back();
  children_.pop_back();
  popped->willMoveToParent(nullptr);
  // The popped controller also goes in as leaving, so pending_ keeps it alive and linked until the
  // slide ends, even if the caller drops the result.
  transition(popped, children_.back(), false, animated, {popped});
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* controller,
                                                                                       bool animated) {
  linkChildren();
  finishTransition();
  auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == controller; });
  // Not found, or already on top: there is nothing to pop.
  if (it == children_.end() || it + 1 == children_.end()) return {};
  // Popped controllers are listed from the bottom up. Popping A, B, C, D to B gives {C, D}; only
  // D's view slides out, and C is just unlinked at the end.
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, children_.end());
  children_.erase(it + 1, children_.end());
  for (auto& p : popped) p->willMoveToParent(nullptr);
  transition(popped.back(), children_.back(), false, animated, popped);
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
  if (children_.empty()) return {};
  return popToViewController(children_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
  linkChildren();
  finishTransition();
  auto from = topViewController();
  std::vector<std::shared_ptr<ViewController>> leaving;
  for (auto& old : children_)
    if (std::find(controllers.begin(), controllers.end(), old) == controllers.end()) leaving.push_back(old);
  controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr), controllers.end());
  // A controller held by another container must leave it first, as linkChildren() does not replace
  // a living parent.
  for (auto& c : controllers)
    if (auto p = c->parent(); p && p.get() != this) c->removeFromParent();
  children_ = std::move(controllers);
  for (auto& c : leaving) c->willMoveToParent(nullptr);
  linkChildren();
  auto to = topViewController();
  // The same controller stays on top, so no views change and no transition runs. The leaving
  // controllers are therefore unlinked here, as finishTransition() would otherwise do.
  if (from == to) {
    for (auto& c : leaving) {
      c->parent_.reset();
      c->didMoveToParent(nullptr);
    }
    updateBar();
    return;
  }
  transition(from, to, true, animated, leaving);
}

void NavigationController::transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                      bool push, bool animated, std::vector<std::shared_ptr<ViewController>> leaving) {
  auto container = viewIfLoaded();
  // Appearance callbacks and the slide happen only when the container itself has fully appeared.
  bool visible = appearance() == Appearance::appeared;
  pending_.from = from;
  pending_.to = to;
  pending_.leaving = std::move(leaving);
  pending_.push = push;
  pending_.visible = visible;
  pending_.active = true;
  // Numbers this transition, so that its animation's completion can tell whether it is still the
  // current one.
  std::uint64_t generation = ++pending_.generation;

  std::shared_ptr<View> toView, fromView;
  if (container) {
    if (to) {
      toView = to->view();
      toView->setFrame(contentFrame());
      if (toView->superview() != container) {
        if (from && from->viewIfLoaded() && from->viewIfLoaded()->superview() == container) {
          // Above the outgoing view, so that a pushed view slides in over it. Without an outgoing
          // view in the container, the new one goes to the bottom, under the bar.
          container->insertSubviewAbove(toView, from->viewIfLoaded().get());
        } else {
          container->insertSubview(toView, 0);
        }
      }
    }
    if (from) fromView = from->viewIfLoaded();
  }
  if (visible) {
    // finishTransition() sends the matching end calls, going by pending_.visible, so that the
    // pairs stay balanced even if the appearance changes meanwhile.
    if (from) from->beginAppearanceTransition(false, animated);
    if (to) to->beginAppearanceTransition(true, animated);
  }
  // With nothing to animate, the did-callbacks run before the caller gets control back.
  if (!animated || !visible || !container || !toView) {
    finishTransition();
    return;
  }
  double w = container->bounds().width();
  // On a pop the outgoing view must lie on top, as it slides away and uncovers the one below.
  if (!push && fromView && toView) container->bringSubviewToFront(fromView.get());
  // Start positions are set without animation. With w = 390, a pushed view starts at 390 and the
  // old one drifts to -130; a pop runs the same path backwards.
  View::performWithoutAnimation([&] {
    if (push) toView->setTransform(Transform::translation(w, 0));
    else toView->setTransform(Transform::translation(-w / 3, 0));
  });
  AnimationOptions options;
  options.duration = transitionDuration;
  options.curve = AnimationCurve::easeInOut;
  std::weak_ptr<ViewController> weak = weak_from_this();
  View::animate(
      options,
      [&] {
        toView->setTransform(Transform::identity());
        if (fromView) fromView->setTransform(push ? Transform::translation(-w / 3, 0) : Transform::translation(w, 0));
      },
      [weak, generation](bool) {
        // The controller may be gone by now, or another push or pop may have ended this transition
        // early; an old completion must not end a newer one.
        auto self = std::static_pointer_cast<NavigationController>(weak.lock());
        if (self && self->pending_.generation == generation) self->finishTransition();
      });
}

void NavigationController::finishTransition() {
  if (!pending_.active) return;
  // The record is taken out before any callback runs: a callback may push or pop again, and must
  // find no active transition. The generation is carried over so that later numbers keep rising.
  Pending p = std::move(pending_);
  pending_.active = false;
  pending_.generation = p.generation;
  auto container = viewIfLoaded();
  if (p.from && p.from != p.to)
    if (auto fv = p.from->viewIfLoaded(); fv && fv->superview() == container) fv->removeFromSuperview();
  // Both transforms are reset, since an outgoing view left shifted would be out of place when
  // shown again.
  View::performWithoutAnimation([&] {
    if (p.from)
      if (auto fv = p.from->viewIfLoaded()) fv->setTransform(Transform::identity());
    if (p.to)
      if (auto tv = p.to->viewIfLoaded()) tv->setTransform(Transform::identity());
  });
  if (p.visible) {
    if (p.from) p.from->endAppearanceTransition();
    if (p.to) p.to->endAppearanceTransition();
  }
  for (auto& c : p.leaving) {
    // The link is cleared first, so didMoveToParent(nullptr) already sees a controller without a
    // parent.
    c->parent_.reset();
    c->didMoveToParent(nullptr);
  }
  if (p.push && p.to) p.to->didMoveToParent(this);
  // Reads the current stack, so the bar is right even if a callback above changed it.
  updateBar();
}

}  // namespace platform
