#pragma once
// What views draw their content on (the renderer's drawing surface), in the view's
// bounds coordinates and points.

#include "platform/foundation/color.h"
#include "platform/uikit/attributed_text.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/image.h"
#include "platform/uikit/text_measurement.h"

namespace platform {

class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual void fillRect(const Rect& rect, const Color& color, double cornerRadius = 0) = 0;
  virtual void strokeRect(const Rect& rect, const Color& color, double lineWidth, double cornerRadius = 0) = 0;
  virtual void fillEllipse(const Rect& rect, const Color& color) = 0;
  virtual void drawLine(Point from, Point to, const Color& color, double width) = 0;
  // Scales the image into `dest`; a template image (or any image, with `tint`) is drawn
  // in the tint colour.
  virtual void drawImage(const Image& image, const Rect& dest, const Color* tint = nullptr, double alpha = 1) = 0;
  // Lays the text out in `box` (its width is the wrapping width), clipped to the box.
  virtual void drawText(const AttributedText& text, const Font& font, const Color& color,
                        const TextLayoutOptions& options, const Rect& box, bool centerVertically) = 0;
  // Device pixels per point.
  virtual double scale() const = 0;
};

}  // namespace platform
