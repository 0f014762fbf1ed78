/*
 * Turns live view trees into pictures through Cairo. Both ways in bring layout up to date, size a
 * surface in pixels, scale its context so that drawing is in points, and hand each root to one
 * recursive painter. That painter nests Cairo save/restore pairs, so placement and clips reach a
 * view's descendants but not its siblings. Views draw through a canvas that wraps the same
 * context. The surface's pixels are copied into an image last, after the context is destroyed.
 */
#include "platform/uikit/renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/uikit/application.h"
#include "platform/uikit/device_profile.h"
#include "platform/uikit/font.h"
#include "platform/uikit/canvas.h"
#include "platform/uikit/internal/text_engine.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

namespace platform {

namespace {

// Leaves a path on the context for the caller to fill, stroke or clip. The radius is cut to half
// the shorter side so opposite arcs can't overlap: a 320 by 10 bar asked for 8 gets 5.
void roundedRect(cairo_t* cr, const Rect& r, double radius) {
  double x = r.minX(), y = r.minY(), w = r.width(), h = r.height();
  radius = std::min({radius, w / 2, h / 2});
  if (radius <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // Without a new sub-path, the first arc would be joined by a line to whatever point was current.
  // The straight sides need no calls: cairo_arc draws a line from the end of the previous arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

class CairoCanvas final : public Canvas {
 public:
  CairoCanvas(cairo_t* cr, double scale) : cr_(cr), scale_(scale) {}

  void fillRect(const Rect& rect, const Color& color, double cornerRadius) override {
    if (color.alpha <= 0) return;
    roundedRect(cr_, rect, cornerRadius);
    setColor(cr_, color);
    cairo_fill(cr_);
  }
  void strokeRect(const Rect& rect, const Color& color, double lineWidth, double cornerRadius) override {
    if (color.alpha <= 0 || lineWidth <= 0) return;
    roundedRect(cr_, rect, cornerRadius);
    setColor(cr_, color);
    cairo_set_line_width(cr_, lineWidth);
    cairo_stroke(cr_);
  }
  void fillEllipse(const Rect& rect, const Color& color) override {
    // A zero factor in cairo_scale puts the context into an error state, which would stop the
    // drawing that follows as well.
    if (rect.isEmpty()) return;
    cairo_save(cr_);
    cairo_translate(cr_, rect.midX(), rect.midY());
    cairo_scale(cr_, rect.width() / 2, rect.height() / 2);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    // The path survives the restore, so the ellipse keeps its shape while the fill runs under the
    // caller's matrix.
    cairo_restore(cr_);
    setColor(cr_, color);
    cairo_fill(cr_);
  }
  void drawLine(Point from, Point to, const Color& color, double width) override {
    cairo_move_to(cr_, from.x, from.y);
    cairo_line_to(cr_, to.x, to.y);
    setColor(cr_, color);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr_);
  }
  void drawImage(const Image& image, const Rect& dest, const Color* tint, double alpha) override {
    detail::drawImage(cr_, image, dest, tint, alpha);
  }
  void drawText(const AttributedText& text, const Font& font, const Color& color, const TextLayoutOptions& options,
                const Rect& box, bool centerVertically) override {
    detail::drawText(cr_, {&text, font, options}, color, box, centerVertically);
  }
  double scale() const override { return scale_; }

 private:
  cairo_t* cr_;
  double scale_;
};

// Draws a view in its superview's coordinate space.
void drawView(cairo_t* cr, View& view, double scale, bool ownPlacement) {
  ViewPresentation p = view.presentation();
  // Returning here skips the subviews too, and comes before the save, so the stack stays balanced.
  if (view.isHidden() || p.alpha <= 0.0) return;
  Rect b = p.bounds;
  cairo_save(cr);
  if (ownPlacement) {
    // Cairo applies the last call to a point first: subtract the bounds origin, move the middle to
    // zero, transform, then add the centre. So transforms turn and scale about the middle. A 5 by
    // 5 view centred at (2.5, 12.5) with a translation of 30 sends its corner (0, 0) to (-2.5,
    // -2.5), (27.5, -2.5) and finally (30, 10).
    cairo_translate(cr, p.center.x, p.center.y);
    cairo_matrix_t m;
    cairo_matrix_init(&m, p.transform.a, p.transform.b, p.transform.c, p.transform.d, p.transform.tx, p.transform.ty);
    cairo_transform(cr, &m);
    cairo_translate(cr, -b.width() / 2, -b.height() / 2);
  }
  cairo_translate(cr, -b.origin.x, -b.origin.y);
  bool group = ownPlacement && p.alpha < 1;
  // The subtree is drawn opaque into a group and faded once. Fading each part on its own would let
  // a background show through the subviews above it.
  if (group) cairo_push_group(cr);
  Rect own{b.origin, b.size};
  if (view.clipsToBounds()) {
    // Set after the group is pushed, so popping the group drops this clip; without a group the
    // final restore does.
    roundedRect(cr, own, view.cornerRadius());
    cairo_clip(cr);
  }
  CairoCanvas canvas(cr, scale);
  canvas.fillRect(own, p.backgroundColor, view.cornerRadius());
  // Keeps colours, matrices and clips set by the view's own drawing away from its subviews and
  // border.
  cairo_save(cr);
  view.draw(canvas, own);
  cairo_restore(cr);
  auto subviews = view.subviews();
  for (auto& sub : subviews) drawView(cr, *sub, scale, true);
  if (view.borderWidth() > 0) {
    // A stroke is centred on its path, so the path moves in by half the width to keep the border
    // inside the bounds. Width 4 with radius 8 gives inset 2 and radius 6. Drawn last, the border
    // lies over the subviews.
    double inset = view.borderWidth() / 2;
    canvas.strokeRect(own.insetBy(inset, inset), view.borderColor(), view.borderWidth(),
                      std::max(0.0, view.cornerRadius() - inset));
  }
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, p.alpha);
  }
  cairo_restore(cr);
}

// Takes over the surface and destroys it; callers must not use it afterwards. The pixels keep
// Cairo's 32-bit form, with colour premultiplied by alpha.
ImagePtr finish(cairo_surface_t* surface, int w, int h, double scale) {
  // Pending drawing must reach memory before the data is read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  // Copied by row because Cairo sets the stride, while the image's rows are packed with no
  // padding.
  for (int y = 0; y < h; ++y)
    std::memcpy(&pixels[static_cast<size_t>(y) * static_cast<size_t>(w)], data + static_cast<ptrdiff_t>(y) * stride,
                static_cast<size_t>(w) * 4);
  cairo_surface_destroy(surface);
  return std::make_shared<Image>(w, h, scale, std::move(pixels));
}

}  // namespace

namespace {

// The phone's own drawing over the app, kept thin so the app's pixels stay readable under
// it. Geometry follows the device profile: a status bar in the top inset of a portrait
// phone, the notch in the inset it makes (top in portrait, left in landscape), the home
// indicator in a bottom inset, and the keyboard's frame while a text input has focus.
void drawDeviceOverlays(cairo_t* cr, Application& app) {
  const DeviceProfile& device = app.device();
  const EdgeInsets& safe = device.safeAreaInsets;
  const Size screen = device.screenSize;
  const bool notched = safe.top >= 44 || safe.left >= 44 || safe.right >= 44;
  const Color ink{1, 1, 1, 0.9};
  // The keyboard first (the notch and the bars are drawn over it): its frame and rows of keys.
  if (app.isKeyboardVisible()) {
    Rect k = device.keyboardFrame();
    cairo_rectangle(cr, k.minX(), k.minY(), k.width(), k.height());
    setColor(cr, Color{0.82, 0.83, 0.86, 0.96});
    cairo_fill(cr);
    const int keys[] = {10, 9, 7};
    // Four rows must fit. A keyboard 140 high gives rows of 31: the last starts at 8 + 3 * 35 =
    // 113, is 27 high and ends at 140.
    double rowHeight = std::min(42.0, (k.height() - 16) / 4);
    for (int row = 0; row < 3; ++row) {
      // Ten keys set the width for every row, so shorter rows are centred. At 390 wide a key takes
      // 37.8, and the row of seven starts at 62.7.
      double keyWidth = (k.width() - 12) / 10;
      double rowWidth = keyWidth * keys[row];
      double x = k.minX() + (k.width() - rowWidth) / 2;
      double y = k.minY() + 8 + row * (rowHeight + 4);
      for (int i = 0; i < keys[row]; ++i) {
        roundedRect(cr, {x + i * keyWidth + 2, y, keyWidth - 4, rowHeight - 4}, 5);
        setColor(cr, Color{1, 1, 1, 1});
        cairo_fill(cr);
      }
    }
    double y = k.minY() + 8 + 3 * (rowHeight + 4);
    roundedRect(cr, {k.minX() + k.width() * 0.25, y, k.width() * 0.5, rowHeight - 4}, 5);
    setColor(cr, Color{1, 1, 1, 1});
    cairo_fill(cr);
  }
  // Status bar: the time on the left, a battery on the right.
  if (safe.top >= 20) {
    double barHeight = notched ? std::min(safe.top, 47.0) : safe.top;
    double y = barHeight / 2;
    Font font{15, FontWeight::semibold};
    AttributedText time("9:41");
    TextLayoutOptions o;
    o.alignment = TextAlignment::center;
    // Beside a notch 160 wide, a 390 wide screen leaves 115 on either side; the time is centred in
    // the left part and the battery sits near the middle of the right.
    double side = notched ? (screen.width - 160) / 2 : 60;
    detail::drawText(cr, {&time, font, o}, ink, {0, 0, side, barHeight}, true);
    Rect battery{screen.width - side / 2 - 13, y - 6, 24, 12};
    roundedRect(cr, battery, 3);
    setColor(cr, Color{1, 1, 1, 0.5});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    roundedRect(cr, {battery.minX() + 2, battery.minY() + 2, battery.width() - 6, battery.height() - 4}, 1.5);
    setColor(cr, ink);
    cairo_fill(cr);
  }
  // The notch.
  setColor(cr, Color{0, 0, 0, 1});
  if (safe.top >= 44) {
    // Starts 20 beyond the edge, more than the radius of 18, so the outer corners fall off screen
    // and 32 stays visible.
    roundedRect(cr, {(screen.width - 160) / 2, -20, 160, 20 + 32}, 18);
    cairo_fill(cr);
  } else if (safe.left >= 44) {
    roundedRect(cr, {-20, (screen.height - 160) / 2, 20 + 32, 160}, 18);
    cairo_fill(cr);
  } else if (safe.right >= 44) {
    roundedRect(cr, {screen.width - 32, (screen.height - 160) / 2, 20 + 32, 160}, 18);
    cairo_fill(cr);
  }
  // The home indicator.
  if (safe.bottom > 0) {
    // 390 wide gives 134, the cap; 320 wide gives 112.
    double width = std::min(134.0, screen.width * 0.35);
    roundedRect(cr, {(screen.width - width) / 2, screen.height - 8 - 5, width, 5}, 2.5);
    // Dark over the light keyboard, light over the app.
    setColor(cr, app.isKeyboardVisible() ? Color{0, 0, 0, 0.6} : Color{1, 1, 1, 0.6});
    cairo_fill(cr);
  }
}

}  // namespace

ImagePtr Renderer::renderScreen(Application& app, const RenderOptions& options) {
  // Must come first: the drawing below reads the frames as they stand.
  app.layoutPass();
  double scale = options.scale > 0 ? options.scale : app.screenScale();
  Rect screen = app.screenBounds();
  // Rounded up so a partly covered last pixel is kept (10.5 points at scale 1 make 11), and at
  // least 1 so the surface is never empty.
  int w = std::max(1, static_cast<int>(std::ceil(screen.width() * scale)));
  int h = std::max(1, static_cast<int>(std::ceil(screen.height() * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  setColor(cr, options.backdrop);
  cairo_paint(cr);
  for (auto& window : app.windows())
    if (!window->isHidden()) drawView(cr, *window, scale, true);
  if (options.deviceOverlays) drawDeviceOverlays(cr, app);
  cairo_destroy(cr);
  return finish(surface, w, h, scale);
}

std::vector<std::uint8_t> Renderer::renderScreenPng(Application& app, const RenderOptions& options) {
  return renderScreen(app, options)->pngData();
}

ImagePtr Renderer::renderView(View& view, double scale, bool opaque) {
  return renderView(view, view.bounds(), scale, opaque);
}

ImagePtr Renderer::renderView(View& view, const Rect& area, double scale, bool opaque) {
  view.layoutIfNeeded();
  if (scale <= 0) {
    Application* app = Application::current();
    scale = app ? app->screenScale() : 1;
  }
  int w = std::max(1, static_cast<int>(std::ceil(area.width() * scale)));
  int h = std::max(1, static_cast<int>(std::ceil(area.height() * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  if (opaque) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  // drawView starts at the bounds origin; move the area's corner to the picture's corner.
  Rect b = view.bounds();
  // Together with the painter's own shift by minus the bounds origin, this leaves minus the area's
  // corner. With the origin at y 100 and the area at y 150, -50 and then -100 put y 150 at the top
  // row.
  cairo_translate(cr, b.origin.x - area.minX(), b.origin.y - area.minY());
  drawView(cr, view, scale, false);
  cairo_destroy(cr);
  return finish(surface, w, h, scale);
}

}  // namespace platform
