/*
 * Keeps titles, colours and images in maps keyed by control state bits and shows the current ones
 * through a label and an image view it owns. Setting a title, title colour or image stores the
 * value and calls updateContent, which state changes and a new superview also trigger; it picks
 * values with lookup and pushes them to the two subviews. Measuring and layout read those subviews
 * rather than the maps, so updateContent must have run first. Background images stay off this
 * path: draw looks them up when painting.
 */
#include "platform/uikit/button.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/canvas.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"

namespace platform {

Button::Button(ButtonType type) : type_(type) {
  // Both subviews exist from construction, so setters can write to them before they are attached.
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::system(type == ButtonType::system ? 15 : 17));
  titleLabel_->setTextAlignment(TextAlignment::center);
  imageView_ = std::make_shared<ImageView>();
  imageView_->setContentMode(ContentMode::scaleAspectFit);
}

Button::Button(const Rect& frame, ButtonType type) : Button(type) { setFrame(frame); }

template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& values, unsigned state) const {
  if (auto it = values.find(state); it != values.end()) return it->second;
  // An exact match on the combined bits wins; after that single bits are tried in this order.
  // Disabled plus selected (2 | 4 = 6) tries 6, then 2, then 4, then normal.
  for (unsigned bit : {unsigned(controlStateDisabled), unsigned(controlStateSelected), unsigned(controlStateHighlighted)})
    if (state & bit)
      if (auto it = values.find(bit); it != values.end()) return it->second;
  if (auto it = values.find(controlStateNormal); it != values.end()) return it->second;
  return std::nullopt;
}

void Button::setTitle(std::string title, unsigned state) {
  titles_[state] = std::move(title);
  updateContent();
}

std::optional<std::string> Button::title(unsigned state) const {
  auto it = titles_.find(state);
  if (it == titles_.end()) return std::nullopt;
  return it->second;
}

std::string Button::currentTitle() const { return lookup(titles_, state()).value_or(std::string()); }

void Button::setTitleColor(const Color& color, unsigned state) {
  titleColors_[state] = color;
  updateContent();
}

Color Button::titleColor(unsigned state) const {
  if (auto c = lookup(titleColors_, state)) return *c;
  if (type_ == ButtonType::custom) return colors::white;
  Color tint = tintColor();
  // Disabled is tested before highlighted, so a system button in both states shows the grey. A
  // colour found by lookup, even the normal one, bypasses this dimming.
  if (state & controlStateDisabled) return colors::withAlpha(colors::gray, 0.6);
  if (state & controlStateHighlighted) return colors::withAlpha(tint, 0.2 * tint.alpha);
  return tint;
}

void Button::setImage(ImagePtr image, unsigned state) {
  images_[state] = std::move(image);
  updateContent();
}

ImagePtr Button::image(unsigned state) const {
  auto it = images_.find(state);
  return it == images_.end() ? nullptr : it->second;
}

ImagePtr Button::currentImage() const { return lookup(images_, state()).value_or(nullptr); }

void Button::setBackgroundImage(ImagePtr image, unsigned state) { backgrounds_[state] = std::move(image); }

ImagePtr Button::backgroundImage(unsigned state) const {
  auto it = backgrounds_.find(state);
  return it == backgrounds_.end() ? nullptr : it->second;
}

ImagePtr Button::currentBackgroundImage() const { return lookup(backgrounds_, state()).value_or(nullptr); }

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
  contentInsets_ = insets;
  invalidateIntrinsicContentSize();
}

void Button::setImagePadding(double padding) {
  imagePadding_ = padding;
  invalidateIntrinsicContentSize();
}

void Button::setContentHorizontalAlignment(ContentHorizontalAlignment alignment) {
  horizontal_ = alignment;
  setNeedsLayout();
}

void Button::updateContent() {
  // No shared_ptr owns the button while its constructor runs, so attaching waits for the first
  // update after ownership; built_ makes it happen once.
  if (!built_ && !weak_from_this().expired()) {
    built_ = true;
    addSubview(imageView_);
    addSubview(titleLabel_);
  }
  std::string title = currentTitle();
  if (title != titleLabel_->text()) titleLabel_->setText(title);
  titleLabel_->setTextColor(titleColor(state()));
  titleLabel_->setHidden(title.empty());
  ImagePtr img = currentImage();
  // An image with an explicit rendering mode keeps it; automatic ones become templates here so
  // that they take the tint.
  if (img && type_ == ButtonType::system && img->renderingMode() == ImageRenderingMode::automatic)
    img = img->withRenderingMode(ImageRenderingMode::alwaysTemplate);
  if (img != imageView_->image()) imageView_->setImage(img);
  imageView_->setHidden(!img);
  invalidateIntrinsicContentSize();
}

Size Button::titleSize() const {
  // updateContent hides the label for an empty title, which makes it count as zero width and drops
  // the gap.
  if (titleLabel_->isHidden()) return {0, 0};
  return titleLabel_->sizeThatFits({0, 0});
}

Size Button::sizeThatFits(Size) const {
  Size t = titleSize();
  Size i = imageView_->image() ? imageView_->image()->size() : Size{0, 0};
  double gap = (t.width > 0 && i.width > 0) ? imagePadding_ : 0;
  // Rounds up so that a fractional title still fits: insets of 5 and 5, a 20-point image, padding
  // 8 and a 50.3-point title give 88.3, hence 89.
  return {std::ceil(contentInsets_.left + i.width + gap + t.width + contentInsets_.right),
          std::ceil(contentInsets_.top + std::max(i.height, t.height) + contentInsets_.bottom)};
}

void Button::layoutSubviews() {
  if (!built_) updateContent();
  Rect content = bounds().inset(contentInsets_);
  Size t = titleSize();
  Size i = imageView_->image() ? imageView_->image()->size() : Size{0, 0};
  // Shrinks a too tall image in proportion and never enlarges one: 60 x 40 in a content height of
  // 30 gets s = 0.75, so 45 x 30.
  if (i.height > content.height() && i.height > 0) {
    double s = content.height() / i.height;
    i = {i.width * s, i.height * s};
  }
  double gap = (t.width > 0 && i.width > 0) ? imagePadding_ : 0;
  // The image keeps its width and the title gives way; the inner max stops the title's width going
  // negative when the image and gap use up the content.
  t.width = std::min(t.width, std::max(0.0, content.width() - i.width - gap));
  double total = i.width + gap + t.width;
  double x = content.minX();
  switch (horizontal_) {
    case ContentHorizontalAlignment::center: x = content.midX() - total / 2; break;
    case ContentHorizontalAlignment::right: x = content.maxX() - total; break;
    case ContentHorizontalAlignment::fill:
      // The title takes the remaining width and x stays at the left edge, so total, computed
      // before this, is not used.
      t.width = std::max(0.0, content.width() - i.width - gap);
      break;
    case ContentHorizontalAlignment::left: break;
  }
  imageView_->setFrame({x, content.midY() - i.height / 2, i.width, i.height});
  titleLabel_->setFrame({x + i.width + gap, content.midY() - t.height / 2, t.width, t.height});
}

void Button::draw(Canvas& canvas, const Rect& rect) const {
  if (ImagePtr background = currentBackgroundImage()) canvas.drawImage(*background, rect);
}

}  // namespace platform
