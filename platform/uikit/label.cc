/*
 * Holds a text with its font, colour and line settings and passes them to the toolkit's text
 * functions. Measuring, hit testing and drawing all take their options from layoutOptions, so a
 * new setting that affects layout belongs there. Setters that can change the measured size also
 * invalidate the intrinsic size.
 */
#include "platform/uikit/label.h"

#include <cmath>

#include "platform/uikit/canvas.h"

namespace platform {

Label::Label() { setUserInteractionEnabled(false); }

Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

Label::Label(std::string text) : Label() { setText(std::move(text)); }

std::string Label::text() const { return text_.string(); }

void Label::setText(std::string text) {
  text_ = text.empty() ? AttributedText() : AttributedText(std::move(text));
  invalidateIntrinsicContentSize();
}

void Label::setAttributedText(AttributedText text) {
  text_ = std::move(text);
  invalidateIntrinsicContentSize();
}

void Label::setFont(const Font& font) {
  font_ = font;
  invalidateIntrinsicContentSize();
}

void Label::setNumberOfLines(int lines) {
  // Zero means no limit, and negative counts are treated the same way.
  lines_ = lines < 0 ? 0 : lines;
  invalidateIntrinsicContentSize();
}

void Label::setLineBreakMode(LineBreakMode mode) {
  lineBreak_ = mode;
  invalidateIntrinsicContentSize();
}

TextLayoutOptions Label::layoutOptions(double width) const {
  TextLayoutOptions o;
  o.maxWidth = width;
  o.numberOfLines = lines_;
  o.lineBreak = lineBreak_;
  o.alignment = alignment_;
  return o;
}

Size Label::sizeThatFits(Size size) const {
  if (text_.empty()) return {0, 0};
  // A width that is zero, negative or infinite is passed on as 0, which leaves the text unbounded.
  double width = size.width > 0 && std::isfinite(size.width) ? size.width : 0;
  Size s = measureText(text_, font_, layoutOptions(width));
  // Rounding up keeps a frame of this size from being a fraction too small: 40.2 becomes 41.
  return {std::ceil(s.width), std::ceil(s.height)};
}

Size Label::intrinsicContentSize() const {
  // A label of several lines wraps at its current width, so its height depends on the bounds; a
  // single line ignores them.
  double width = lines_ != 1 && bounds().width() > 0 ? bounds().width() : 0;
  return sizeThatFits({width, 0});
}

std::optional<size_t> Label::characterIndexAt(Point point) const {
  // Only the size of the bounds is passed on, so the origin is taken off first: y 25 with an
  // origin at 20 becomes 5.
  Point p{point.x - bounds().origin.x, point.y - bounds().origin.y};
  return platform::characterIndexAt(text_, font_, layoutOptions(bounds().width()), bounds().size, true, p);
}

std::optional<size_t> Label::runIndexAt(Point point) const {
  auto index = characterIndexAt(point);
  if (!index) return std::nullopt;
  return text_.runAt(*index);
}

void Label::draw(Canvas& canvas, const Rect& rect) const {
  canvas.drawText(text_, font_, textColor_, layoutOptions(rect.width()), rect, true);
}

}  // namespace platform
