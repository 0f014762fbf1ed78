/*
 * Scrolls by moving the bounds origin, either from code through setContentOffset or from a pan
 * recognizer through handlePan and, once the drag ends, settle. Dragged offsets are held inside
 * the content edges; offsets set by code are taken as given. dragStart_, recorded when a drag
 * begins, anchors both the tracking and the one-page limit in settle. The recognizer needs a
 * shared owner for the view, so several entry points try to install it.
 */
#include "platform/uikit/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/gesture_recognizer.h"

namespace platform {

ScrollView::ScrollView() { setClipsToBounds(true); }

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::install() {
  // The weak pointer is empty during construction, so installing waits for a later call;
  // installed_ keeps a second recognizer from being added.
  if (installed_ || weak_from_this().expired()) return;
  installed_ = true;
  std::weak_ptr<View> weak = weak_from_this();
  // The view owns the recognizer, so a strong capture here would keep both alive in a cycle.
  pan_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& g) {
    if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
      self->handlePan(static_cast<PanGestureRecognizer&>(g));
  });
  pan_->setEnabled(scrollEnabled_ || keepsDragsWithoutScrolling());
  addGestureRecognizer(pan_);
}

void ScrollView::didMoveToSuperview() { install(); }

void ScrollView::setScrollEnabled(bool enabled) {
  scrollEnabled_ = enabled;
  if (pan_) pan_->setEnabled(enabled || keepsDragsWithoutScrolling());
}

void ScrollView::setContentSize(const Size& size) {
  contentSize_ = size;
  install();
}

Point ScrollView::maximumContentOffset() const {
  // Never below the minus-inset minimum, which clampOffset's std::clamp requires. Content 100 high
  // in a view 400 high, without insets, gives max(0, -300) = 0.
  return {std::max(-contentInset_.left, contentSize_.width + contentInset_.right - bounds().width()),
          std::max(-contentInset_.top, contentSize_.height + contentInset_.bottom - bounds().height())};
}

Point ScrollView::clampOffset(Point o) const {
  Point max = maximumContentOffset();
  return {std::clamp(o.x, -contentInset_.left, max.x), std::clamp(o.y, -contentInset_.top, max.y)};
}

void ScrollView::setContentOffset(Point offset, bool animated) {
  install();
  Rect b = bounds();
  // A move to the current offset reports no scroll, but an animated one still reports its end, for
  // callers waiting on it.
  if (b.origin == offset) {
    if (animated)
      if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
    return;
  }
  b.origin = offset;
  if (!animated) {
    setBounds(b);
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
    return;
  }
  std::weak_ptr<View> weak = weak_from_this();
  AnimationOptions options;
  options.duration = settleDuration;
  options.curve = AnimationCurve::easeOut;
  View::animate(options, [&] { setBounds(b); }, [weak](bool) {
    if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
      if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
  });
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
  auto d = delegate();
  // A drag already under way runs on after scrolling is turned off, so that its end can reset
  // dragging_.
  if (!scrollEnabled_ && !dragging_) return;
  switch (pan.state()) {
    case GestureState::began:
      dragging_ = true;
      dragStart_ = contentOffset();
      if (d) d->scrollViewWillBeginDragging(*this);
      [[fallthrough]];
    case GestureState::changed: {
      Point t = pan.translation(nullptr);
      bool horizontal = contentSize_.width > bounds().width();
      bool vertical = contentSize_.height > bounds().height();
      // The offset moves against the finger: from 100, a drag of 30 downwards gives 70. An axis
      // whose content fits keeps its offset.
      Point target{horizontal ? dragStart_.x - t.x : contentOffset().x, vertical ? dragStart_.y - t.y : contentOffset().y};
      Rect b = bounds();
      b.origin = clampOffset(target);
      if (b.origin != bounds().origin) {
        performWithoutAnimation([&] { setBounds(b); });
        if (d) d->scrollViewDidScroll(*this);
      }
      break;
    }
    case GestureState::ended:
    case GestureState::cancelled:
      dragging_ = false;
      settle(pan.state() == GestureState::ended ? pan.velocity(nullptr) : Point{});
      break;
    default: break;
  }
}

void ScrollView::settle(Point velocity) {
  auto d = delegate();
  // Paging divides by the page size, so an empty view stops here as well.
  if (!paging_ || bounds().width() <= 0 || bounds().height() <= 0) {
    if (d) d->scrollViewDidEndDragging(*this, false);
    return;
  }
  // The page the drag ends on: the nearest one, or the next one in the direction of a fast
  // flick.
  auto page = [](double offset, double size, double v) {
    // With pages 300 wide, offset 420 is page 1.4: a slow drag rounds to 1, v above 300 goes to 2,
    // v below -300 to 1.
    double p = offset / size;
    if (v < -300) return std::floor(p);
    if (v > 300) return std::ceil(p);
    return std::round(p);
  };
  Point start = dragStart_;
  Point o = contentOffset();
  double w = bounds().width(), h = bounds().height();
  Point target{page(o.x, w, -velocity.x) * w, page(o.y, h, -velocity.y) * h};
  // A drag moves at most one page.
  target.x = std::clamp(target.x, std::round(start.x / w) * w - w, std::round(start.x / w) * w + w);
  // With pages 400 high, a drag begun at 400 can end only between 0 and 800.
  target.y = std::clamp(target.y, std::round(start.y / h) * h - h, std::round(start.y / h) * h + h);
  target = clampOffset(target);
  if (target == o) {
    if (d) d->scrollViewDidEndDragging(*this, false);
    return;
  }
  // The flag is true only when a settling move follows; its end is then reported from the
  // completion below.
  if (d) d->scrollViewDidEndDragging(*this, true);
  decelerating_ = true;
  Rect b = bounds();
  b.origin = target;
  std::weak_ptr<View> weak = weak_from_this();
  AnimationOptions options;
  options.duration = settleDuration;
  options.curve = AnimationCurve::easeOut;
  View::animate(options, [&] { setBounds(b); }, [weak](bool) {
    auto self = std::static_pointer_cast<ScrollView>(weak.lock());
    if (!self) return;
    self->decelerating_ = false;
    if (auto d = self->delegate()) {
      d->scrollViewDidScroll(*self);
      d->scrollViewDidEndDecelerating(*self);
    }
  });
}

}  // namespace platform
