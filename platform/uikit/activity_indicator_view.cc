/*
 * Draws a spinner as a still picture and ties its visibility to the animating flag. Starting and
 * stopping change only that flag and the hidden state; draw() looks at neither.
 */
#include "platform/uikit/activity_indicator_view.h"

#include <cmath>

#include "platform/uikit/canvas.h"

namespace platform {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) {
  Size s = sizeThatFits({0, 0});
  setFrame({0, 0, s.width, s.height});
  setUserInteractionEnabled(false);
  setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
  // The frame keeps its old size; only the intrinsic size is marked as out of date.
  style_ = style;
  invalidateIntrinsicContentSize();
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // While animating, the new setting is only stored and takes effect at the next stop.
  if (!animating_) setHidden(hides);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
  double side = style_ == ActivityIndicatorStyle::large ? 37 : 20;
  return {side, side};
}

void ActivityIndicatorView::draw(Canvas& canvas, const Rect& rect) const {
  // Twelve spokes fading round the circle (a still frame: pictures stay comparable).
  double side = std::min(rect.width(), rect.height());
  // For a side of 20, spokes run from radius 4.5 to 9.1 with width 1.8; the outer end is held back
  // by half the width.
  double outer = side / 2, inner = outer * 0.45, width = side * 0.09;
  Point c = rect.center();
  for (int i = 0; i < 12; ++i) {
    // Spokes are 30 degrees apart, and the quarter turn taken off puts the first at the top.
    double angle = i * M_PI / 6 - M_PI / 2;
    Color spoke = color_;
    // The first spoke keeps the full alpha and the last, at i = 11, gets 0.23 of it.
    spoke.alpha *= 1.0 - i * 0.07;
    canvas.drawLine({c.x + std::cos(angle) * inner, c.y + std::sin(angle) * inner},
                    {c.x + std::cos(angle) * (outer - width / 2), c.y + std::sin(angle) * (outer - width / 2)}, spoke,
                    width);
  }
}

}  // namespace platform
