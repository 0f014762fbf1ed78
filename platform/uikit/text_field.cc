/*
 * Implements a single-line text field that keeps its text as UTF-8 bytes. Typing and deleting both
 * go through one replace step, which needs active editing and the delegate's consent and then
 * announces the change; setting the text directly skips all of that. Gaining or losing focus
 * switches the editing flag, which controls the side views, the caret and the scrolling of long
 * text. Layout and drawing share the same rectangle helpers, so the text area follows the side
 * views that are showing.
 */
#include "platform/uikit/text_field.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/canvas.h"

namespace platform {

// Returns the byte length of the last code point by stepping back over continuation bytes. For
// "a€", bytes 61 E2 82 AC, the index goes from 3 to 1 and the result is 3. The i > 0 test stops
// the walk when the text holds nothing but continuation bytes.
size_t lastCharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return text.size() - i;
}

// Counts the bytes that start a code point, so "a€" is 2 although it takes four bytes.
size_t characterCount(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

TextField::TextField() = default;

TextField::TextField(const Rect& frame) : Control(frame) {}

void TextField::setText(std::string text) {
  text_ = std::move(text);
  setNeedsLayout();
}

void TextField::setLeftView(std::shared_ptr<View> view) {
  // The old view is detached before the pointer is replaced, or it would stay on screen as a
  // subview. Passing null just removes it.
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(view);
  if (leftView_) addSubview(leftView_);
  setNeedsLayout();
}

void TextField::setRightView(std::shared_ptr<View> view) {
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(view);
  if (rightView_) addSubview(rightView_);
  setNeedsLayout();
}

void TextField::setLeftViewMode(TextFieldViewMode mode) {
  leftMode_ = mode;
  setNeedsLayout();
}

void TextField::setRightViewMode(TextFieldViewMode mode) {
  rightMode_ = mode;
  setNeedsLayout();
}

bool TextField::showsView(TextFieldViewMode mode) const {
  switch (mode) {
    case TextFieldViewMode::never: return false;
    case TextFieldViewMode::always: return true;
    case TextFieldViewMode::whileEditing: return editing_;
    case TextFieldViewMode::unlessEditing: return !editing_;
  }
  return false;
}

// Centres the view vertically at its own size: a view 20 high in a field 40 high gets y 10. The
// result is empty when there is no view or its mode hides it now.
Rect TextField::leftViewRect() const {
  if (!leftView_ || !showsView(leftMode_)) return {};
  Rect f = leftView_->frame();
  return {0, (bounds().height() - f.height()) / 2, f.width(), f.height()};
}

Rect TextField::rightViewRect() const {
  if (!rightView_ || !showsView(rightMode_)) return {};
  Rect f = rightView_->frame();
  return {bounds().width() - f.width(), (bounds().height() - f.height()) / 2, f.width(), f.height()};
}

// The padding of 7 applies on a side with no visible view. A bordered field 200 wide with a left
// view of 30 gets text from 30 to 193, which is 163 wide. If the side views overlap, the width is
// held at 0.
Rect TextField::textRect() const {
  double pad = border_ == TextBorderStyle::none ? 0 : 7;
  double left = leftView_ && showsView(leftMode_) ? leftViewRect().maxX() : pad;
  double right = rightView_ && showsView(rightMode_) ? rightViewRect().minX() : bounds().width() - pad;
  return {left, 0, std::max(0.0, right - left), bounds().height()};
}

void TextField::layoutSubviews() {
  if (leftView_) {
    leftView_->setHidden(!showsView(leftMode_));
    // A hidden view keeps its last frame. Its rectangle is empty while hidden, and storing that
    // would lose the size it needs when it is shown again.
    if (showsView(leftMode_)) leftView_->setFrame(leftViewRect());
  }
  if (rightView_) {
    rightView_->setHidden(!showsView(rightMode_));
    if (showsView(rightMode_)) rightView_->setFrame(rightViewRect());
  }
}

Size TextField::sizeThatFits(Size) const {
  // An empty field is measured as "M" so that it keeps a usable size.
  Size t = measureText(text_.empty() ? std::string_view("M") : std::string_view(text_), font_);
  // Side views count even while their mode hides them, so the fitted size does not change when
  // editing starts or ends.
  double extra = (leftView_ ? leftView_->frame().width() : 0) + (rightView_ ? rightView_->frame().width() : 0);
  return {std::ceil(t.width + extra + (border_ == TextBorderStyle::none ? 0 : 14)), std::ceil(t.height + 8)};
}

std::string TextField::displayText() const {
  if (!secure_) return text_;
  std::string out;
  // Adds one bullet for each character, not each byte, so "a€" shows two.
  for (size_t i = 0, n = characterCount(text_); i < n; ++i) out += "\xE2\x80\xA2";  // U+2022
  return out;
}

bool TextField::becomeFirstResponder() {
  // A field that already has focus succeeds without asking the delegate again.
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  return Control::becomeFirstResponder();
}

bool TextField::canResignFirstResponder() const {
  auto d = delegate();
  // The delegate takes a non-const field, hence the cast in this const method. Without a delegate,
  // giving up focus is allowed.
  return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

void TextField::didBecomeFirstResponder() {
  // Set before the callbacks, so a delegate or action that inserts text here is not turned away by
  // replace.
  editing_ = true;
  setNeedsLayout();
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActions(controlEventEditingDidBegin);
}

void TextField::didResignFirstResponder() {
  // Cleared before the callbacks, so an insertText or deleteBackward made from them returns false.
  editing_ = false;
  setNeedsLayout();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActions(controlEventEditingDidEnd);
}

void TextField::touchUpInside(const Touch& touch) {
  becomeFirstResponder();
  Control::touchUpInside(touch);
}

// Location and length count bytes, not characters, and location must not lie past the end, or
// std::string throws. The delegate is asked while the old text is still in place, and a refusal
// sends no event.
bool TextField::replace(size_t location, size_t length, const std::string& replacement) {
  if (!editing_) return false;
  if (auto d = delegate(); d && !d->shouldChangeCharacters(*this, location, length, replacement)) return false;
  text_.replace(location, length, replacement);
  sendActions(controlEventEditingChanged);
  return true;
}

bool TextField::insertText(std::string_view text) {
  if (text.empty()) return false;
  // New text goes at the end and replaces nothing, as the length of 0 says.
  return replace(text_.size(), 0, std::string(text));
}

bool TextField::deleteBackward() {
  size_t n = lastCharacterLength(text_);
  if (n == 0) return false;
  // Removes a whole code point: for "a€" the call is location 1, length 3, which leaves "a" and no
  // broken bytes.
  return replace(text_.size() - n, n, std::string());
}

void TextField::pressReturn() {
  if (!editing_) return;
  if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return;
  // Both events go out in one call. The text and the focus are not changed here; that is left to
  // whoever handles the events.
  sendActions(controlEventEditingDidEndOnExit | controlEventPrimaryActionTriggered);
}

void TextField::draw(Canvas& canvas, const Rect& rect) const {
  switch (border_) {
    case TextBorderStyle::none: break;
    case TextBorderStyle::line:
    // The inset is half the line width, which keeps the stroke inside the rectangle.
    case TextBorderStyle::bezel: canvas.strokeRect(rect.insetBy(0.5, 0.5), Color{0.3, 0.3, 0.3, 1}, 1); break;
    case TextBorderStyle::roundedRect:
      canvas.fillRect(rect, Color{1, 1, 1, 1}, 5);
      canvas.strokeRect(rect.insetBy(0.25, 0.25), Color{0.8, 0.8, 0.8, 1}, 0.5, 5);
      break;
  }
  // The text rectangle is relative to the field's bounds, so it is moved to where the field is
  // being drawn.
  Rect box = textRect().offsetBy(rect.minX(), rect.minY());
  TextLayoutOptions options;
  options.numberOfLines = 1;
  options.lineBreak = LineBreakMode::clip;
  options.alignment = alignment_;
  // One line always: a text wider than the field runs on past its edge, scrolled so the
  // caret's end shows while editing; a placeholder that does not fit ends with an ellipsis.
  const double textWidth = text_.empty() ? 0 : measureText(displayText(), font_).width;
  if (!text_.empty()) {
    if (textWidth > box.width()) {
      options.unwrapped = true;
      // Text 250 wide in a box of 200 is scrolled by 50 while editing, which shows its end.
      // Otherwise the offset is 0 and the beginning shows.
      options.scrollOffset = editing_ ? textWidth - box.width() : 0;
    }
    canvas.drawText(AttributedText(displayText()), font_, textColor_, options, box, true);
  } else if (!placeholder_.empty()) {
    options.lineBreak = LineBreakMode::truncateTail;
    canvas.drawText(AttributedText(placeholder_), font_, placeholderColor_, options, box, true);
  }
  if (editing_) {
    // The caret, after the text.
    double x = box.minX();
    // Limited to the box width, so the caret stays at the right edge when the text is longer. With
    // no text it stands at the left edge, even over a placeholder.
    if (!text_.empty()) x += std::min(box.width(), textWidth);
    double h = font_.lineHeight();
    canvas.fillRect({x, box.midY() - h / 2, 2, h}, tintColor());
  }
}

}  // namespace platform
