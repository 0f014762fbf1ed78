#pragma once
// A push button: title, title colour, image and background image per control state,
// content insets, and touch-up-inside actions (Control::addTarget). A state without a
// value of its own uses the normal state's.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/control.h"
#include "platform/uikit/image.h"

namespace platform {

class ImageView;
class Label;

enum class ButtonType {
  custom,  // white titles, images as they are
  system,  // titles and template images in the tint colour
};

enum class ContentHorizontalAlignment { center, left, right, fill };

class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::custom);
  explicit Button(const Rect& frame, ButtonType type = ButtonType::custom);
  std::string_view className() const override { return "UIButton"; }
  ButtonType buttonType() const { return type_; }

  void setTitle(std::string title, unsigned state = controlStateNormal);
  // The title set for exactly this state, or nullopt.
  std::optional<std::string> title(unsigned state) const;
  std::string currentTitle() const;
  void setTitleColor(const Color& color, unsigned state = controlStateNormal);
  Color titleColor(unsigned state) const;
  void setImage(ImagePtr image, unsigned state = controlStateNormal);
  ImagePtr image(unsigned state) const;
  ImagePtr currentImage() const;
  void setBackgroundImage(ImagePtr image, unsigned state = controlStateNormal);
  ImagePtr backgroundImage(unsigned state) const;
  ImagePtr currentBackgroundImage() const;

  // The label that shows the title (set its font and alignment here).
  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

  const EdgeInsets& contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(const EdgeInsets& insets);
  // Space between the image and the title.
  double imagePadding() const { return imagePadding_; }
  void setImagePadding(double padding);
  ContentHorizontalAlignment contentHorizontalAlignment() const { return horizontal_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment alignment);

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override { return sizeThatFits({0, 0}); }
  void draw(Canvas& canvas, const Rect& rect) const override;
  void didMoveToSuperview() override { updateContent(); }

 protected:
  void stateDidChange() override { updateContent(); }

 private:
  template <class T>
  std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state) const;
  void updateContent();
  Size titleSize() const;

  ButtonType type_;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, ImagePtr> images_;
  std::map<unsigned, ImagePtr> backgrounds_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  EdgeInsets contentInsets_;
  double imagePadding_ = 0;
  ContentHorizontalAlignment horizontal_ = ContentHorizontalAlignment::center;
  bool built_ = false;
};

}  // namespace platform
