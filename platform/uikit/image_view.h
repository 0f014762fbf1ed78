#pragma once
// Shows an image, fitted to its bounds by the content mode; template images are drawn
// in the view's tint colour.

#include "platform/uikit/image.h"
#include "platform/uikit/view.h"

namespace platform {

// Where content of `content` size goes in `bounds` under a content mode.
Rect contentRect(ContentMode mode, Size content, const Rect& bounds);

class ImageView : public View {
 public:
  explicit ImageView(ImagePtr image = nullptr);
  explicit ImageView(const Rect& frame);
  std::string_view className() const override { return "UIImageView"; }

  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr image);

  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  void draw(Canvas& canvas, const Rect& rect) const override;

 private:
  ImagePtr image_;
};

}  // namespace platform
