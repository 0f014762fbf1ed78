/*
 * Measures, draws and edits one plain text inside a scroll view. Changing the text, font or insets
 * requests layout, and layout turns the measured height into the content size that drawing later
 * reads. Typing works at the end of the text only: both editing calls pass through one replace
 * step, which asks the delegate before the change and tells it afterwards.
 */
#include "platform/uikit/text_view.h"

#include <cmath>

#include "platform/uikit/canvas.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/text_field.h"

namespace platform {

TextView::TextView() { setBackgroundColor(colors::white); }

TextView::TextView(const Rect& frame) : ScrollView(frame) { setBackgroundColor(colors::white); }

void TextView::setText(std::string text) {
  text_ = std::move(text);
  setNeedsLayout();
}

void TextView::setFont(const Font& font) {
  font_ = font;
  setNeedsLayout();
}

void TextView::setEditable(bool editable) {
  editable_ = editable;
  if (!editable && isFirstResponder()) resignFirstResponder();
}

void TextView::setTextContainerInset(const EdgeInsets& inset) {
  inset_ = inset;
  setNeedsLayout();
}

Size TextView::textSize(double width) const {
  // Empty text measures as zero, so one line height is used to keep room for a first line.
  if (text_.empty()) return {0, font_.lineHeight()};
  TextLayoutOptions o;
  // The floor of 1 matters because a maxWidth of 0 or less means no limit. Without it, a view
  // narrower than its insets would lay out each paragraph on one unwrapped line.
  o.maxWidth = std::max(1.0, width - inset_.left - inset_.right);
  o.alignment = alignment_;
  return measureText(text_, font_, o);
}

void TextView::layoutSubviews() {
  Size t = textSize(bounds().width());
  // With the default insets, a text 20.5 high gives 20.5 + 8 + 8 = 37, already whole; 20.6 would
  // round up to 38.
  setContentSize({bounds().width(), std::ceil(t.height + inset_.top + inset_.bottom)});
}

Size TextView::sizeThatFits(Size size) const {
  // A width of 0 or less means the caller has no preference, so the current width is used.
  double width = size.width > 0 ? size.width : bounds().width();
  Size t = textSize(width);
  return {width, std::ceil(t.height + inset_.top + inset_.bottom)};
}

void TextView::draw(Canvas& canvas, const Rect&) const {
  if (text_.empty()) return;
  Size content = contentSize();
  // The height comes from the content size set by the last layout, and is never less than the
  // bounds.
  Rect box{inset_.left, inset_.top, std::max(1.0, bounds().width() - inset_.left - inset_.right),
           std::max(content.height - inset_.top - inset_.bottom, bounds().height())};
  TextLayoutOptions o;
  o.alignment = alignment_;
  canvas.drawText(AttributedText(text_), font_, textColor_, o, box, false);
}

void TextView::didBecomeFirstResponder() {
  editing_ = true;
  if (auto d = textDelegate_.lock()) d->textViewDidBeginEditing(*this);
}

void TextView::didResignFirstResponder() {
  editing_ = false;
  if (auto d = textDelegate_.lock()) d->textViewDidEndEditing(*this);
}

void TextView::touchesEnded(const TouchList& touches, const Event& event) {
  // An editable view uses the end of a touch to take focus, and the scroll view's own handling is
  // not run.
  if (editable_) {
    becomeFirstResponder();
    return;
  }
  ScrollView::touchesEnded(touches, event);
}

// Needs focus as well as an editable view. The offsets are bytes and must lie within the text,
// since std::string::replace throws when location is past the end.
bool TextView::replace(size_t location, size_t length, const std::string& replacement) {
  if (!editing_ || !editable_) return false;
  if (auto d = textDelegate_.lock(); d && !d->shouldChangeText(*this, location, length, replacement)) return false;
  text_.replace(location, length, replacement);
  setNeedsLayout();
  // The pointer locked above lived only inside that condition, so the delegate is locked again; it
  // may have gone meanwhile.
  if (auto d = textDelegate_.lock()) d->textViewDidChange(*this);
  return true;
}

bool TextView::insertText(std::string_view text) {
  if (text.empty()) return false;
  return replace(text_.size(), 0, std::string(text));
}

bool TextView::deleteBackward() {
  // Removes a whole UTF-8 character rather than a byte, so a two-byte letter goes in one step and
  // the text stays valid.
  size_t n = lastCharacterLength(text_);
  if (n == 0) return false;
  return replace(text_.size() - n, n, std::string());
}

}  // namespace platform
