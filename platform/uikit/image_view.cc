/*
 * Works out where an image goes inside a rectangle and draws it there. Drawing takes the image's
 * size in points, turns it into a destination by the content mode and passes that to the canvas,
 * with the tint colour for template images only.
 */
#include "platform/uikit/image_view.h"

#include <algorithm>

#include "platform/uikit/canvas.h"

namespace platform {

Rect contentRect(ContentMode mode, Size c, const Rect& b) {
  // Empty content would make the ratios below divide by zero.
  if (c.width <= 0 || c.height <= 0) return b;
  double sx = b.width() / c.width, sy = b.height() / c.height;
  switch (mode) {
    case ContentMode::scaleToFill: return b;
    case ContentMode::scaleAspectFit:
    case ContentMode::scaleAspectFill: {
      // The smaller ratio keeps both sides inside the bounds, the larger one covers them. Content
      // of 40 by 20 in 100 by 100 becomes 100 by 50 or 200 by 100.
      double s = mode == ContentMode::scaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      double w = c.width * s, h = c.height * s;
      return {b.midX() - w / 2, b.midY() - h / 2, w, h};
    }
    // From here on the content keeps its size, so it may extend beyond the bounds.
    case ContentMode::center: return {b.midX() - c.width / 2, b.midY() - c.height / 2, c.width, c.height};
    case ContentMode::top: return {b.midX() - c.width / 2, b.minY(), c.width, c.height};
    case ContentMode::bottom: return {b.midX() - c.width / 2, b.maxY() - c.height, c.width, c.height};
    case ContentMode::left: return {b.minX(), b.midY() - c.height / 2, c.width, c.height};
    case ContentMode::right: return {b.maxX() - c.width, b.midY() - c.height / 2, c.width, c.height};
  }
  return b;
}

ImageView::ImageView(ImagePtr image) : image_(std::move(image)) {
  setUserInteractionEnabled(false);
  // Only this constructor sizes the view to its image; setImage leaves the frame alone.
  if (image_) setFrame({{0, 0}, image_->size()});
}

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void ImageView::setImage(ImagePtr image) {
  image_ = std::move(image);
  invalidateIntrinsicContentSize();
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{0, 0}; }

// Without an image this gives -1 on both axes where sizeThatFits gives 0.
Size ImageView::intrinsicContentSize() const { return image_ ? image_->size() : Size{-1, -1}; }

void ImageView::draw(Canvas& canvas, const Rect& rect) const {
  if (!image_) return;
  Rect dest = contentRect(contentMode(), image_->size(), rect);
  if (image_->renderingMode() == ImageRenderingMode::alwaysTemplate) {
    Color tint = tintColor();
    canvas.drawImage(*image_, dest, &tint);
  } else {
    canvas.drawImage(*image_, dest);
  }
}

}  // namespace platform
