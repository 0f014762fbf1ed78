/*
 * Assembles a search bar from a text field, an icon and two buttons, and turns their control
 * events into delegate calls. The constructor creates and styles the parts, then attach wires them
 * up, which needs a shared owner, so make runs the two in that order. Typing and clearing meet in
 * textChanged, which updates the clear button and tells the delegate, whereas setText updates only
 * the button. Layout places the cancel button first and gives the field what remains.
 */
#include "platform/uikit/search_bar.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/button.h"
#include "platform/uikit/canvas.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"
#include "platform/uikit/text_field.h"

namespace platform {

namespace {

constexpr Color kFieldBackground{0.46, 0.46, 0.5, 0.12};
constexpr Color kGlyphColor{0.56, 0.56, 0.58, 1};
constexpr double kCancelSpacing = 8;

// The magnifier drawn in the field's left view.
class SearchIconView final : public View {
 public:
  std::string_view className() const override { return "SearchIconView"; }
  void draw(Canvas& canvas, const Rect& rect) const override {
    // For a 28 by 28 icon, side is 14, the radius 5.04 and the centre 12.32 on both axes. The
    // centre sits up and left of the middle to leave space for the handle.
    double side = std::min(rect.width(), rect.height()) * 0.5;
    double radius = side * 0.36;
    Point centre{rect.midX() - side * 0.12, rect.midY() - side * 0.12};
    Rect ring{centre.x - radius, centre.y - radius, 2 * radius, 2 * radius};
    // A corner radius of half the square's side turns the square into a circle.
    canvas.strokeRect(ring, kGlyphColor, 1.8, radius);
    // 0.7071 approximates the cosine of 45 degrees, so the handle starts on the ring itself, at
    // its lower right.
    double handle = radius * 0.7071;
    canvas.drawLine({centre.x + handle, centre.y + handle}, {centre.x + side * 0.5, centre.y + side * 0.5},
                    kGlyphColor, 2);
  }
};

}  // namespace

SearchBar::SearchBar(Key) {
  field_ = std::make_shared<TextField>();
  field_->setBackgroundColor(kFieldBackground);
  field_->setCornerRadius(kFieldCornerRadius);
  field_->setClipsToBounds(true);
  field_->setReturnKeyType(ReturnKeyType::search);
  auto icon = std::make_shared<SearchIconView>();
  icon->setFrame({0, 0, kIconSide, kIconSide});
  icon->setUserInteractionEnabled(false);
  field_->setLeftView(icon);
  field_->setLeftViewMode(TextFieldViewMode::always);
  clear_ = std::make_shared<Button>();
  clear_->setTitle("\u00D7");
  clear_->setTitleColor(kGlyphColor);
  clear_->titleLabel()->setFont(Font::system(20));
  clear_->setFrame({0, 0, kIconSide, kIconSide});
  clear_->setAccessibilityIdentifier("searchClearButton");
  field_->setRightView(clear_);
  cancel_ = std::make_shared<Button>();
  cancel_->setTitle("Cancel");
  cancel_->setTitleColor(colors::systemBlue);
  cancel_->titleLabel()->setFont(Font::system(17));
  cancel_->setAccessibilityIdentifier("searchCancelButton");
  cancel_->setHidden(true);
  setFrame({0, 0, 320, kHeight});
}

std::shared_ptr<SearchBar> SearchBar::make() {
  // The constructor is public because make_shared must reach it, while the private Key type keeps
  // other code from calling it.
  auto bar = std::make_shared<SearchBar>(Key{});
  bar->attach();
  return bar;
}

void SearchBar::attach() {
  // shared_from_this throws when no shared_ptr owns the bar, so this cannot run in the
  // constructor. The handlers live in parts the bar owns, so they capture it weakly to avoid a
  // cycle.
  std::weak_ptr<SearchBar> weak = std::static_pointer_cast<SearchBar>(shared_from_this());
  field_->addTarget(controlEventEditingChanged, [weak](Control&) {
    if (auto self = weak.lock()) self->textChanged();
  });
  field_->addTarget(controlEventEditingDidBegin, [weak](Control&) {
    if (auto self = weak.lock())
      if (auto d = self->delegate()) d->searchDidBeginEditing(*self);
  });
  field_->addTarget(controlEventEditingDidEnd, [weak](Control&) {
    if (auto self = weak.lock())
      if (auto d = self->delegate()) d->searchDidEndEditing(*self);
  });
  field_->addTarget(controlEventEditingDidEndOnExit, [weak](Control&) {
    auto self = weak.lock();
    if (!self) return;
    // Giving up focus first makes the delegate hear the end of editing before the search.
    self->field_->resignFirstResponder();
    if (auto d = self->delegate()) d->searchButtonClicked(*self);
  });
  clear_->addTarget(controlEventTouchUpInside, [weak](Control&) {
    if (auto self = weak.lock()) self->clear();
  });
  cancel_->addTarget(controlEventTouchUpInside, [weak](Control&) {
    if (auto self = weak.lock()) self->cancel();
  });
  addSubview(field_);
  addSubview(cancel_);
  updateClearButton();
}

const std::string& SearchBar::text() const { return field_->text(); }

void SearchBar::setText(std::string text) {
  field_->setText(std::move(text));
  updateClearButton();
}

const std::string& SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(std::string placeholder) { field_->setPlaceholder(std::move(placeholder)); }

void SearchBar::setShowsCancelButton(bool shows) {
  showsCancel_ = shows;
  cancel_->setHidden(!shows);
  // The field's width depends on whether the cancel button is shown.
  setNeedsLayout();
}

void SearchBar::setCancelButtonTitle(std::string title) {
  cancel_->setTitle(std::move(title));
  setNeedsLayout();
}

void SearchBar::setTintColor(const Color& color) {
  View::setTintColor(color);
  cancel_->setTitleColor(color);
}

void SearchBar::clear() {
  // An empty field reports no change, so cancelling an empty bar yields only the cancel call.
  if (field_->text().empty()) return;
  field_->setText(std::string());
  // Setting the field's text from code does not raise the editing-changed event, so the change is
  // reported by hand.
  textChanged();
}

void SearchBar::cancel() {
  // Keep the bar alive through the delegate's calls (it may drop the bar).
  auto self = std::static_pointer_cast<SearchBar>(shared_from_this());
  clear();
  if (field_->isFirstResponder()) field_->resignFirstResponder();
  if (auto d = delegate()) d->searchCancelled(*this);
}

void SearchBar::textChanged() {
  // The button is updated before the delegate is called, so the delegate finds it matching the
  // text.
  updateClearButton();
  if (auto d = delegate()) d->searchTextDidChange(*this, field_->text());
}

void SearchBar::updateClearButton() {
  // The field shows and places its right view by its mode.
  bool shown = !field_->text().empty();
  field_->setRightViewMode(shown ? TextFieldViewMode::always : TextFieldViewMode::never);
  clear_->setHidden(!shown);
  field_->setNeedsLayout();
}

void SearchBar::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  // At the usual height of 44 the field gets 36 and top is 4; at 30 it shrinks to 22, again with
  // top 4. The inner max keeps the height from going negative.
  double fieldHeight = std::min(kFieldHeight, std::max(0.0, b.height() - kInset));
  double top = (b.height() - fieldHeight) / 2;
  double right = b.width() - kInset;
  if (showsCancel_) {
    // In a bar 390 wide, right starts at 382. A cancel button 54 wide goes to x 328, right drops
    // to 320, and the field gets 312 from x 8.
    double cancelWidth = std::ceil(cancel_->sizeThatFits({0, 0}).width);
    cancel_->setFrame({right - cancelWidth, top, cancelWidth, fieldHeight});
    right -= cancelWidth + kCancelSpacing;
  }
  field_->setFrame({kInset, top, std::max(0.0, right - kInset), fieldHeight});
}

// A width of zero or less means no constraint here and falls back to 320; the height is fixed.
Size SearchBar::sizeThatFits(Size size) const { return {size.width > 0 ? size.width : 320, kHeight}; }

}  // namespace platform
