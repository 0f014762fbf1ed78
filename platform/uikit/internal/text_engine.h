#pragma once
// The toolkit's text engine on Pango: one private font map (the build's font
// configuration, nothing from the system or the user), layouts built from attributed
// text, measured and drawn the same way. Only .cc files of the toolkit include this.

#include <mutex>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/foundation/color.h"
#include "platform/uikit/attributed_text.h"
#include "platform/uikit/font.h"
#include "platform/uikit/text_measurement.h"

namespace platform::detail {

// Guards every use of the engine's Pango objects (Pango is not thread-safe).
std::mutex& textEngineMutex();
// The system face at the font's size and weight; the caller frees it.
PangoFontDescription* describeFont(const Font& font);
// A new context on the private font map with the fixed font options; the caller owns it.
PangoContext* newTextContext();

struct TextSpec {
  const AttributedText* text = nullptr;
  Font font;
  TextLayoutOptions options;
};

struct AttachmentBox {
  ImagePtr image;
  Rect rect;  // layout coordinates, points
};

// A layout of the text (the caller owns it); `width` overrides options.maxWidth when > 0.
PangoLayout* buildLayout(PangoContext* context, const TextSpec& spec, double width);
// The size of the layout's first `lines` lines (0: all), points.
Size layoutSize(PangoLayout* layout, int lines);
// Where the attachments of the text ended up in the layout.
std::vector<AttachmentBox> attachmentBoxes(PangoLayout* layout, const AttributedText& text);

// Draws the text in `box` (clipped to it), vertically centred when asked, with `color`
// for runs without a colour of their own. `cr` carries the transform to device space.
void drawText(cairo_t* cr, const TextSpec& spec, const Color& color, const Rect& box, bool centerVertically);

// Draws an image into `dest` (points), tinted when `tint` is given.
void drawImage(cairo_t* cr, const Image& image, const Rect& dest, const Color* tint, double alpha);

}  // namespace platform::detail
