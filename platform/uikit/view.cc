/*
 * Keeps the view tree and what hangs on it: geometry, layout, coordinate conversion, touch
 * targeting, keyboard focus and the reporting of property changes to the animation engine. Setters
 * change the model values at once, while presentation() computes what a running animation shows
 * from the layer's clock. Parents own their subviews and subviews point back weakly, so most walks
 * up the tree hold each ancestor while using it. Focus is stored in the window and must be cleared
 * before a focused subtree is hidden or leaves that window.
 */
#include "platform/uikit/view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/uikit/application.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/gesture_recognizer.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"

namespace platform {

namespace detail {
bool inAnimationBlock();
void finishAnimationsOfDestroyedView(std::vector<RunningAnimation>& animations);
}  // namespace detail

// ---------------------------------------------------------------- Layer

double Layer::currentMediaTime() {
  if (auto* engine = AnimationEngine::current()) return engine->mediaTime();
  return 0;
}

// Applies the ancestors' clocks first, from the root down, then this layer's own. With parent time
// 6, begin time 2, speed 0.5 and offset 1 the local time is (6 - 2) * 0.5 + 1 = 3.
double Layer::convertTime(double mediaTime) const {
  auto parent = owner_->superview();
  double parentTime = parent ? parent->layer().convertTime(mediaTime) : mediaTime;
  return (parentTime - beginTime_) * speed_ + timeOffset_;
}

double Layer::mediaTimeForLocalTime(double localTime) const {
  // A stopped clock never arrives at another local time, and dividing by its speed would not work.
  if (speed_ == 0) return std::numeric_limits<double>::infinity();
  // Undoes convertTime one layer at a time, this one first: local time 3 with begin 2, speed 0.5
  // and offset 1 gives (3 - 1) / 0.5 + 2 = 6, which the parent then converts further.
  double parentTime = (localTime - timeOffset_) / speed_ + beginTime_;
  auto parent = owner_->superview();
  return parent ? parent->layer().mediaTimeForLocalTime(parentTime) : parentTime;
}

static void timingChanged() {
  if (auto* engine = AnimationEngine::current()) engine->timingChanged();
}

void Layer::setSpeed(double speed) {
  speed_ = speed;
  timingChanged();
}
void Layer::setTimeOffset(double offset) {
  timeOffset_ = offset;
  timingChanged();
}
void Layer::setBeginTime(double time) {
  beginTime_ = time;
  timingChanged();
}

void Layer::pause() {
  // The local time must be read before the speed is zeroed. At speed 0 convertTime returns the
  // offset alone, so storing the reading there freezes the clock at this moment.
  double paused = convertTime(currentMediaTime());
  speed_ = 0;
  timeOffset_ = paused;
  timingChanged();
}

void Layer::resume() {
  double paused = timeOffset_;
  // Running resumes at speed 1, whatever the speed was before the pause.
  speed_ = 1;
  timeOffset_ = 0;
  beginTime_ = 0;
  // With begin and offset at 0 and speed 1, convertTime yields the parent's time. Paused at 3 and
  // resumed at parent time 10, the begin time becomes 7, so local time continues from 10 - 7 = 3
  // without a jump.
  beginTime_ = convertTime(currentMediaTime()) - paused;
  timingChanged();
}

// ---------------------------------------------------------------- presentation

Rect ViewPresentation::frame() const {
  // The rectangle is placed around the origin before the transform, so scaling and rotation act
  // about the view's centre; only then is it moved into place.
  Rect local{-bounds.size.width / 2, -bounds.size.height / 2, bounds.size.width, bounds.size.height};
  return transform.apply(local).offsetBy(center.x, center.y);
}

// ---------------------------------------------------------------- View

View::View() = default;

View::View(const Rect& frame) {
  bounds_ = {0, 0, frame.size.width, frame.size.height};
  center_ = frame.center();
}

View::~View() {
  if (!animations_.empty()) detail::finishAnimationsOfDestroyedView(animations_);
}

std::shared_ptr<View> View::self() { return shared_from_this(); }

Rect View::frame() const {
  ViewPresentation p{center_, bounds_, transform_, alpha_, backgroundColor_};
  return p.frame();
}

void View::setFrame(const Rect& frame) {
  Size size{frame.width(), frame.height()};
  Point center = frame.center();
  if (!transform_.isIdentity()) {
    // frame() adds the translation on top of the centre, so it is taken off here to make the frame
    // read back as it was set.
    center = center - Point{transform_.tx, transform_.ty};
    // Without rotation or skew the scale can be divided out: a frame width of 200 under a scale of
    // 2 gives a bounds width of 100. The absolute value covers mirrored views, and a zero scale is
    // left undivided. With rotation or skew the size is used as given.
    if (transform_.b == 0 && transform_.c == 0) {
      if (transform_.a != 0) size.width /= std::fabs(transform_.a);
      if (transform_.d != 0) size.height /= std::fabs(transform_.d);
    }
  }
  // Going through the setters lets an enclosing animation block animate the move, and lets a new
  // size reach the subviews.
  setCenter(center);
  setBounds({bounds_.origin, size});
}

AnimatedValue View::modelValue(AnimatedProperty property) const {
  switch (property) {
    case AnimatedProperty::center: return center_;
    case AnimatedProperty::bounds: return bounds_;
    case AnimatedProperty::transform: return transform_;
    case AnimatedProperty::alpha: return alpha_;
    case AnimatedProperty::backgroundColor: return backgroundColor_;
  }
  // Reached only for a value outside the enumeration.
  return alpha_;
}

namespace {
// Records a model change with the animation engine: inside an animation block it starts
// an animation; outside one it ends the property's running animation.
void changed(View& view, AnimatedProperty property, const AnimatedValue& oldValue,
             const AnimatedValue& newValue, bool hasAnimations) {
  // Outside a block and with nothing running on the view there is no animation to start or end, so
  // the engine is not called.
  if (!detail::inAnimationBlock() && !hasAnimations) return;
  if (auto* engine = AnimationEngine::current()) engine->propertyChanged(view, property, oldValue, newValue);
}
}  // namespace

void View::setCenterRaw(Point c) { center_ = c; }

void View::setCenter(Point center) {
  if (center == center_) return;
  Point old = center_;
  center_ = center;
  changed(*this, AnimatedProperty::center, old, center, hasAnimations());
}

// Stores the value directly: no sign correction, no animation and no resizing of subviews, unlike
// setBounds.
void View::setBoundsRaw(const Rect& b) { bounds_ = b; }

void View::setBounds(const Rect& bounds) {
  // Negative sizes are made positive, so the stored bounds never have a negative width or height.
  Rect b{bounds.origin, {std::fabs(bounds.size.width), std::fabs(bounds.size.height)}};
  if (b == bounds_) return;
  Rect old = bounds_;
  bounds_ = b;
  changed(*this, AnimatedProperty::bounds, old, b, hasAnimations());
  // A change of origin alone, as when scrolling, neither resizes subviews nor requests layout.
  // bounds_ must already hold the new value here, because resizeSubviews compares it with the old
  // size.
  if (old.size != b.size) {
    resizeSubviews(old.size);
    setNeedsLayout();
    boundsSizeDidChange(old.size);
  }
}

void View::setTransform(const Transform& transform) {
  if (transform == transform_) return;
  Transform old = transform_;
  transform_ = transform;
  changed(*this, AnimatedProperty::transform, old, transform, hasAnimations());
}

void View::setAlpha(double alpha) {
  alpha = std::clamp(alpha, 0.0, 1.0);
  // Compared after clamping, so setting 1.5 on an opaque view counts as no change.
  if (alpha == alpha_) return;
  double old = alpha_;
  alpha_ = alpha;
  changed(*this, AnimatedProperty::alpha, old, alpha, hasAnimations());
}

void View::setBackgroundColor(const Color& color) {
  if (color == backgroundColor_) return;
  Color old = backgroundColor_;
  backgroundColor_ = color;
  changed(*this, AnimatedProperty::backgroundColor, old, color, hasAnimations());
}

void View::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  if (hidden) {
    // A hidden view cannot keep keyboard focus.
    if (Window* w = window()) {
      auto fr = w->firstResponder();
      // A view counts as its own descendant, so this covers focus on the view itself as well as on
      // anything below it. Focus is cleared without asking the holder.
      if (fr && fr->isDescendantOf(this)) w->setFirstResponder(nullptr);
    }
  }
}

Color View::tintColor() const {
  // The nearest view with its own tint wins, starting with this one; a tree without any falls back
  // to system blue.
  for (const View* v = this; v;) {
    if (v->tintColor_) return *v->tintColor_;
    auto sup = v->superview_.lock();
    v = sup.get();
  }
  return colors::systemBlue;
}

void View::setTintColor(std::optional<Color> color) { tintColor_ = color; }

// ---------------------------------------------------------------- hierarchy

Window* View::window() const {
  const View* v = this;
  std::shared_ptr<View> hold;
  while (true) {
    auto sup = v->superview_.lock();
    if (!sup) break;
    // Keeps the ancestor alive while the raw pointer refers to it.
    hold = sup;
    v = hold.get();
  }
  return const_cast<View*>(v)->asWindow();
}

std::shared_ptr<Window> View::windowPtr() const {
  Window* w = window();
  if (!w) return nullptr;
  return std::static_pointer_cast<Window>(w->shared_from_this());
}

// True for the view itself as well, which the focus checks and the cycle check in insertSubview
// rely on. A null ancestor gives false.
bool View::isDescendantOf(const View* ancestor) const {
  if (!ancestor) return false;
  const View* v = this;
  std::shared_ptr<View> hold;
  while (v) {
    if (v == ancestor) return true;
    hold = v->superview_.lock();
    v = hold.get();
  }
  return false;
}

// Called once before the links change and once after, visiting each view before its subviews.
// newWindow is passed on only in the first pass.
void View::moveToWindowRecursive(Window* newWindow, bool before) {
  if (before) {
    willMoveToWindow(newWindow);
  } else {
    didMoveToWindow();
  }
  // Walks a copy, because the callbacks may add or remove subviews.
  auto copy = subviews_;
  for (auto& sub : copy) sub->moveToWindowRecursive(newWindow, before);
}

void View::detachSubview(View* child) {
  // Told while the child is still in the list. The search comes afterwards, so it still works if
  // the callback changes the list. The child's own superview_ link is left for the caller to
  // update.
  willRemoveSubview(child);
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == child; });
  if (it != subviews_.end()) subviews_.erase(it);
}

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
  // Adding a view to itself or to one of its own descendants would close a loop in the tree, so
  // such calls are ignored.
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  // Subviews refer back through a weak pointer, which exists only when a shared_ptr owns this
  // view.
  if (weak_from_this().expired()) {
    std::fprintf(stderr, "View::insertSubview: the superview is not owned by a shared_ptr; ignored\n");
    return;
  }
  auto oldSuper = view->superview();
  // Already a child: only the order changes, with no move callbacks. The index applies after the
  // view is taken out, so moving A to 2 in [A, B, C] leaves [B, C] and gives [B, C, A].
  if (oldSuper.get() == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    subviews_.erase(it);
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
    return;
  }
  // Both windows are read before any link changes, because the answers depend on the current tree.
  Window* oldWindow = view->window();
  Window* newWindow = window();
  view->willMoveToSuperview(this);
  if (oldWindow != newWindow) {
    if (oldWindow) {
      auto fr = oldWindow->firstResponder();
      // Focus is given up while the view still belongs to the old window. A move within one window
      // skips this and keeps the focus.
      if (fr && fr->isDescendantOf(view.get())) oldWindow->setFirstResponder(nullptr);
    }
    view->moveToWindowRecursive(newWindow, true);
  }
  // The shared_ptr argument keeps the view alive while it belongs to neither parent.
  if (oldSuper) oldSuper->detachSubview(view.get());
  subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
  view->superview_ = weak_from_this();
  view->didMoveToSuperview();
  if (oldWindow != newWindow) view->moveToWindowRecursive(newWindow, false);
  didAddSubview(view.get());
  view->setNeedsLayout();
  setNeedsLayout();
}

void View::addSubview(std::shared_ptr<View> view) {
  // Adding an existing child again only brings it to the front, without move callbacks.
  if (view && view->superview_.lock().get() == this) {
    bringSubviewToFront(view.get());
    return;
  }
  insertSubview(std::move(view), subviews_.size());
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
  // An unknown sibling puts the view at the front.
  if (it == subviews_.end()) return addSubview(std::move(view));
  size_t index = static_cast<size_t>(it - subviews_.begin()) + 1;
  if (view && view->superview_.lock().get() == this) {
    auto cur = std::find(subviews_.begin(), subviews_.end(), view);
    // insertSubview removes the view before using the index, so a position behind it shifts down
    // by one. Placing A above B in [A, B, C] starts at index 2, becomes 1, and gives [B, A, C].
    if (static_cast<size_t>(cur - subviews_.begin()) < index) --index;
  }
  insertSubview(std::move(view), index);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
  // An unknown sibling puts the view at the back.
  if (it == subviews_.end()) return insertSubview(std::move(view), 0);
  size_t index = static_cast<size_t>(it - subviews_.begin());
  if (view && view->superview_.lock().get() == this) {
    auto cur = std::find(subviews_.begin(), subviews_.end(), view);
    // The same correction as in insertSubviewAbove: A below C in [A, B, C] goes from index 2 to 1
    // and gives [B, A, C].
    if (static_cast<size_t>(cur - subviews_.begin()) < index) --index;
  }
  insertSubview(std::move(view), index);
}

void View::removeFromSuperview() {
  auto sup = superview_.lock();
  if (!sup) return;
  // The parent may hold the last shared_ptr, so this copy keeps the view alive until the callbacks
  // after detaching are done.
  auto keep = weak_from_this().lock();
  Window* oldWindow = window();
  willMoveToSuperview(nullptr);
  if (oldWindow) {
    auto fr = oldWindow->firstResponder();
    // Must happen while the view is still linked, since isDescendantOf climbs through the
    // superviews.
    if (fr && fr->isDescendantOf(this)) oldWindow->setFirstResponder(nullptr);
    moveToWindowRecursive(nullptr, true);
  }
  sup->detachSubview(this);
  superview_.reset();
  didMoveToSuperview();
  if (oldWindow) moveToWindowRecursive(nullptr, false);
}

void View::bringSubviewToFront(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
  if (it == subviews_.end()) return;
  // Holds the view while it is out of the list. The last subview is the front one, as hitTest's
  // order shows.
  auto hold = *it;
  subviews_.erase(it);
  subviews_.push_back(std::move(hold));
}

void View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
  if (it == subviews_.end()) return;
  auto hold = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), std::move(hold));
}

std::shared_ptr<View> View::viewWithTag(int tag) {
  // Searches depth first, starting with this view, so with duplicate tags the earliest in that
  // order is returned.
  if (tag_ == tag) return self();
  for (auto& sub : subviews_)
    if (auto found = sub->viewWithTag(tag)) return found;
  return nullptr;
}

// ---------------------------------------------------------------- layout

void View::setNeedsLayout() {
  needsLayout_ = true;
  // Outside a window the view is only marked, and the mark waits for a later layout.
  if (window()) {
    if (auto* app = Application::current()) app->scheduleLayoutPass();
  }
}

void View::layoutIfNeeded() {
  auto keep = weak_from_this().lock();
  if (needsLayout_) {
    // Cleared before the callbacks, so a request made during layout survives for the next pass
    // instead of being lost.
    needsLayout_ = false;
    auto controller = controller_.lock();
    if (controller) controller->viewWillLayoutSubviews();
    layoutSubviews();
    if (controller) controller->viewDidLayoutSubviews();
  }
  // Subviews are visited even when this view needed nothing, because a mark on a subview is not
  // passed up to its parents. The copy allows layout to change the list.
  auto copy = subviews_;
  for (auto& sub : copy) sub->layoutIfNeeded();
}

void View::layoutSubviews() {}

Size View::sizeThatFits(Size) const { return bounds_.size; }

void View::sizeToFit() {
  Size s = sizeThatFits({0, 0});
  Rect f = frame();
  // The top left corner of the frame stays put while the size changes.
  setFrame({f.origin, s});
}

void View::invalidateIntrinsicContentSize() {
  setNeedsLayout();
  // The parent may place its subviews by their intrinsic size, so it has to lay out again too.
  if (auto sup = superview()) sup->setNeedsLayout();
}

namespace {
// Spreads `delta` over the flexible parts (margin before, size, margin after) in
// proportion to their current lengths, as the platform does.
void autoresizeAxis(double& before, double& length, double& after, double delta, bool flexBefore,
                    bool flexLength, bool flexAfter) {
  int count = int(flexBefore) + int(flexLength) + int(flexAfter);
  // With nothing flexible the view keeps its place and size, and the far margin takes the whole
  // change.
  if (count == 0) {
    after += delta;
    return;
  }
  double total = (flexBefore ? before : 0) + (flexLength ? length : 0) + (flexAfter ? after : 0);
  auto share = [&](bool flex, double value) {
    if (!flex) return 0.0;
    // For margins of 20 around a length of 60 and a delta of 50, with the first margin and the
    // length flexible, the total is 80: the margin gains 12.5, the length 37.5 and the far margin
    // keeps its 20. If the flexible parts add up to nothing, the delta is split evenly.
    return total > 0 ? delta * value / total : delta / count;
  };
  double dBefore = share(flexBefore, before), dLength = share(flexLength, length), dAfter = share(flexAfter, after);
  before += dBefore;
  length += dLength;
  after += dAfter;
}
}  // namespace

void View::resizeSubviews(Size oldSize) {
  for (auto& sub : subviews_) {
    unsigned m = sub->autoresizingMask_;
    if (m == autoresizingNone) continue;
    Rect f = sub->frame();
    // The far margins are measured against the old size, because the subview's frame still belongs
    // to it.
    double left = f.minX(), width = f.width(), right = oldSize.width - f.maxX();
    double top = f.minY(), height = f.height(), bottom = oldSize.height - f.maxY();
    autoresizeAxis(left, width, right, bounds_.size.width - oldSize.width, m & flexibleLeftMargin,
                   m & flexibleWidth, m & flexibleRightMargin);
    autoresizeAxis(top, height, bottom, bounds_.size.height - oldSize.height, m & flexibleTopMargin,
                   m & flexibleHeight, m & flexibleBottomMargin);
    // Shrinking can push a length below zero, so it stops at an empty frame.
    sub->setFrame({left, top, std::max(0.0, width), std::max(0.0, height)});
  }
}

EdgeInsets View::safeAreaInsets() const {
  Window* w = window();
  if (!w) return {};
  EdgeInsets wi = w->safeAreaInsets();
  if (w == this) return wi;
  // A null target converts to the root, which here is the window, so the insets can be compared
  // with its edges.
  Rect r = convert(bounds_, nullptr);
  Rect wb = w->bounds();
  EdgeInsets out;
  // Only the part of the window's inset that overlaps the view counts. With an inset of 40, a view
  // starting at y 10 gets 30 and one starting at y 50 gets 0; the result never exceeds the view's
  // own height.
  out.top = std::clamp(wi.top - (r.minY() - wb.minY()), 0.0, r.height());
  out.left = std::clamp(wi.left - (r.minX() - wb.minX()), 0.0, r.width());
  out.bottom = std::clamp(r.maxY() - (wb.maxY() - wi.bottom), 0.0, r.height());
  out.right = std::clamp(r.maxX() - (wb.maxX() - wi.right), 0.0, r.width());
  return out;
}

// ---------------------------------------------------------------- coordinates

namespace {
// Measures the point from the middle of the bounds, applies the transform, then adds the centre.
// For 100 by 100 bounds scrolled to origin (0, 50) and centred at (50, 50), the point (0, 50)
// lands on (0, 0).
Point toSuper(const View& v, Point p) {
  const Rect& b = v.bounds();
  Point q{p.x - (b.origin.x + b.size.width / 2), p.y - (b.origin.y + b.size.height / 2)};
  return v.center() + v.transform().apply(q);
}

Point fromSuper(const View& v, Point s) {
  const Rect& b = v.bounds();
  Point q = s - v.center();
  if (!v.transform().isIdentity()) {
    auto inv = v.transform().inverted();
    // A transform that cannot be inverted, such as a scale of 0, sends each point to the middle of
    // the bounds.
    q = inv ? inv->apply(q) : Point{};
  }
  return {q.x + b.origin.x + b.size.width / 2, q.y + b.origin.y + b.size.height / 2};
}

// The caller supplies `hold`, which keeps the returned root alive after this function ends; it
// stays untouched when `v` is the root itself.
const View* rootOf(const View* v, std::shared_ptr<View>& hold) {
  while (true) {
    auto sup = v->superview();
    if (!sup) return v;
    hold = sup;
    v = hold.get();
  }
}
}  // namespace

Point View::convertToScreen(Point p) const {
  const View* v = this;
  std::shared_ptr<View> hold;
  while (v) {
    // Runs for the root as well, so the result includes the root's own position.
    p = toSuper(*v, p);
    hold = v->superview();
    v = hold.get();
  }
  return p;
}

Point View::convertFromScreen(Point s) const {
  std::vector<std::shared_ptr<const View>> chain;
  std::shared_ptr<const View> cur = weak_from_this().lock();
  // A view not owned by a shared_ptr cannot start the chain, so only its own step is applied.
  if (!cur) return fromSuper(*this, s);
  while (cur) {
    chain.push_back(cur);
    cur = cur->superview();
  }
  // The chain was collected from this view upwards, but the conversion has to start at the root,
  // hence the reverse walk.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) s = fromSuper(**it, s);
  return s;
}

Point View::convert(Point point, const View* to) const {
  std::shared_ptr<View> hold;
  if (!to) to = rootOf(this, hold);
  if (to == this) return point;
  // Passing through screen coordinates works for any pair of views, with no need to find a common
  // ancestor.
  return to->convertFromScreen(convertToScreen(point));
}

Point View::convertFrom(Point point, const View* from) const {
  std::shared_ptr<View> hold;
  if (!from) from = rootOf(this, hold);
  if (from == this) return point;
  return convertFromScreen(from->convertToScreen(point));
}

Rect View::convert(const Rect& r, const View* to) const {
  // A rotated rectangle is no longer upright, so all four corners are converted and the box around
  // them is returned. A 100 by 20 rectangle turned by 90 degrees comes out as 20 by 100.
  Point p[4] = {convert(Point{r.minX(), r.minY()}, to), convert(Point{r.maxX(), r.minY()}, to),
                convert(Point{r.minX(), r.maxY()}, to), convert(Point{r.maxX(), r.maxY()}, to)};
  Rect out{p[0], {0, 0}};
  for (auto& q : p) out = out.unionWith(Rect{q, {0, 0}});
  return out;
}

Rect View::convertFrom(const Rect& r, const View* from) const {
  Point p[4] = {convertFrom(Point{r.minX(), r.minY()}, from), convertFrom(Point{r.maxX(), r.minY()}, from),
                convertFrom(Point{r.minX(), r.maxY()}, from), convertFrom(Point{r.maxX(), r.maxY()}, from)};
  Rect out{p[0], {0, 0}};
  for (auto& q : p) out = out.unionWith(Rect{q, {0, 0}});
  return out;
}

// ---------------------------------------------------------------- touches

bool View::ignoresTouchesWhileAnimating() const {
  // One running animation that does not allow interaction is enough to block touches on the view
  // and its subviews.
  for (auto& a : animations_)
    if (!a.options.allowUserInteraction) return true;
  return false;
}

bool View::pointInside(Point point, const Event*) const { return bounds_.contains(point); }

std::shared_ptr<View> View::hitTest(Point point, const Event* event) {
  if (hidden_ || !userInteraction_ || alpha_ < 0.01 || ignoresTouchesWhileAnimating()) return nullptr;
  // A point outside this view ends the search here, so parts of subviews reaching beyond it get no
  // touches unless pointInside is overridden.
  if (!pointInside(point, event)) return nullptr;
  auto copy = subviews_;
  // Goes from the last subview to the first, so the one in front wins. The point is converted step
  // by step with the model geometry, not with what an animation shows.
  for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
    if (auto hit = (*it)->hitTest(fromSuper(**it, point), event)) return hit;
  }
  // No subview took the point, so it belongs to this view.
  return self();
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
  if (!recognizer) return;
  // A recognizer serves one view at a time, so it leaves its former view first.
  if (View* old = recognizer->view(); old && old != this) old->removeGestureRecognizer(recognizer.get());
  if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
  recognizer->view_ = weak_from_this();
  recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
  auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                         [&](auto& r) { return r.get() == recognizer; });
  if (it == recognizers_.end()) return;
  (*it)->view_.reset();
  recognizers_.erase(it);
}

Responder* View::nextResponder() const {
  // A view run by a controller passes events to that controller; otherwise they go to the
  // superview.
  if (auto vc = controller_.lock()) return vc.get();
  return superview_.lock().get();
}

// ---------------------------------------------------------------- focus

bool View::becomeFirstResponder() {
  // Asking again for focus already held succeeds without involving the window.
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || hidden_) return false;
  Window* w = window();
  if (!w) return false;
  // The window has the last word: this can still fail when the current holder refuses to give
  // focus up.
  return w->setFirstResponder(this);
}

bool View::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  if (!canResignFirstResponder()) return false;
  // window() cannot be null here, because isFirstResponder has just found one.
  return window()->setFirstResponder(nullptr);
}

bool View::isFirstResponder() const {
  Window* w = window();
  return w && w->firstResponder().get() == this;
}

bool View::endEditing(bool force) {
  Window* w = window();
  if (!w) return true;
  auto fr = w->firstResponder();
  // Focus outside this subtree is not this call's concern, so there is nothing to end and it
  // reports success.
  if (!fr || !fr->isDescendantOf(this)) return true;
  // Forcing goes straight to the window and skips canResignFirstResponder, so a delegate that
  // refuses is not asked.
  if (force) return w->setFirstResponder(nullptr);
  return fr->resignFirstResponder();
}

// ---------------------------------------------------------------- animation

void View::animate(const AnimationOptions& options, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
  if (auto* engine = AnimationEngine::current()) {
    engine->animate(options, changes, std::move(completion));
    return;
  }
  // Without an engine the changes apply immediately and the completion is told that it finished.
  if (changes) changes();
  if (completion) completion(true);
}

void View::animate(double duration, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
  AnimationOptions options;
  options.duration = duration;
  animate(options, changes, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
  AnimationEngine::withoutAnimation(changes);
}

ViewPresentation View::presentation() const {
  ViewPresentation p{center_, bounds_, transform_, alpha_, backgroundColor_};
  if (animations_.empty()) return p;
  // Uses the layer's own clock, so pausing the layer or one of its ancestors freezes the
  // animations at their current value.
  double local = layer_.convertTime(Layer::currentMediaTime());
  // Starts from the model values and overwrites only animated properties; if two entries share a
  // property, the later one wins.
  for (const auto& a : animations_) {
    double elapsed = local - a.beginLocalTime;
    AnimatedValue v = interpolate(a.from, a.to, animationProgress(a.options, elapsed));
    switch (a.property) {
      // Each property must carry the same value type that modelValue gives it, because std::get
      // throws on a mismatch.
      case AnimatedProperty::center: p.center = std::get<Point>(v); break;
      case AnimatedProperty::bounds: p.bounds = std::get<Rect>(v); break;
      case AnimatedProperty::transform: p.transform = std::get<Transform>(v); break;
      case AnimatedProperty::alpha: p.alpha = std::get<double>(v); break;
      case AnimatedProperty::backgroundColor: p.backgroundColor = std::get<Color>(v); break;
    }
  }
  return p;
}

void View::removeAllAnimations() { AnimationEngine::cancel(*this, std::nullopt); }

}  // namespace platform
