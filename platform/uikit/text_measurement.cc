/*
 * Answers how large a text becomes, which character lies under a point and what a font's line
 * metrics are, using short-lived Pango layouts and metrics. They are all built on one shared
 * context, so each function that touches Pango holds the text engine's mutex until it has released
 * its objects. Pango's integer units are divided by PANGO_SCALE to give points. Empty text is
 * answered before the lock is taken.
 */
#include "platform/uikit/text_measurement.h"

#include <cmath>

#include "platform/uikit/internal/text_engine.h"

namespace platform {

namespace {

// A context kept for measuring (the engine's mutex guards it).
PangoContext* measuringContext() {
  // Created on the first call and kept for the life of the process. Callers must already hold the
  // text engine's mutex.
  static PangoContext* ctx = detail::newTextContext();
  return ctx;
}

Size measure(const AttributedText& text, const Font& font, const TextLayoutOptions& options) {
  if (text.empty()) return {0, 0};
  std::lock_guard<std::mutex> lock(detail::textEngineMutex());
  PangoLayout* layout = detail::buildLayout(measuringContext(), {&text, font, options}, 0);
  Size size = detail::layoutSize(layout, options.numberOfLines);
  // Released while the lock is still held, because the guard is destroyed only on return.
  g_object_unref(layout);
  return size;
}

}  // namespace

Size measureText(std::string_view text, const Font& font, const TextLayoutOptions& options) {
  if (text.empty()) return {0, 0};
  return measure(AttributedText(std::string(text)), font, options);
}

Size measureText(const AttributedText& text, const Font& font, const TextLayoutOptions& options) {
  return measure(text, font, options);
}

Rect boundingRect(std::string_view text, const Font& font, Size maxSize) {
  TextLayoutOptions options;
  // Zero, negative, infinite and NaN widths all become 0, which the layout options define as no
  // limit.
  options.maxWidth = maxSize.width > 0 && std::isfinite(maxSize.width) ? maxSize.width : 0;
  Size s = measureText(text, font, options);
  // The height limit only caps the reported box; it does not reduce the lines laid out. Three
  // lines of 17 points with a limit of 30 report 30.
  if (maxSize.height > 0 && std::isfinite(maxSize.height)) s.height = std::min(s.height, maxSize.height);
  return {0, 0, s.width, s.height};
}

std::optional<size_t> characterIndexAt(const AttributedText& text, const Font& font,
                                       const TextLayoutOptions& options, Size boxSize, bool centerVertically,
                                       Point point) {
  if (text.empty()) return std::nullopt;
  std::lock_guard<std::mutex> lock(detail::textEngineMutex());
  PangoLayout* layout = detail::buildLayout(measuringContext(), {&text, font, options}, boxSize.width);
  Size size = detail::layoutSize(layout, options.numberOfLines);
  double y = point.y;
  // Moves the point into the text's own coordinates. In a box 30 high with text 20 high the text
  // starts at 5, so a point at y 5 becomes 0 and one at y 1 becomes -4, which the range check
  // rejects.
  if (centerVertically) y -= (boxSize.height - size.height) / 2;
  std::optional<size_t> out;
  int index = 0, trailing = 0;
  // Pango fills in a nearest index even for a point beside the line, so the index counts only when
  // the call returns true.
  if (y >= 0 && y < size.height &&
      pango_layout_xy_to_index(layout, static_cast<int>(point.x * PANGO_SCALE), static_cast<int>(y * PANGO_SCALE),
                               &index, &trailing))
    out = static_cast<size_t>(index);
  g_object_unref(layout);
  return out;
}

std::vector<std::string> availableFontFamilies() {
  std::lock_guard<std::mutex> lock(detail::textEngineMutex());
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_font_map_list_families(pango_context_get_font_map(measuringContext()), &families, &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.emplace_back(pango_font_family_get_name(families[i]));
  // Frees just the array; the family objects belong to the font map.
  g_free(families);
  return out;
}

namespace {
// The caller must hold the text engine's mutex and unref the returned metrics. The description is
// needed only for the lookup and is freed here.
PangoFontMetrics* metricsFor(const Font& font) {
  PangoFontDescription* desc = detail::describeFont(font);
  PangoFontMetrics* metrics = pango_context_get_metrics(measuringContext(), desc, nullptr);
  pango_font_description_free(desc);
  return metrics;
}
}  // namespace

double Font::lineHeight() const {
  std::lock_guard<std::mutex> lock(detail::textEngineMutex());
  PangoFontMetrics* m = metricsFor(*this);
  double h = pango_font_metrics_get_height(m) / double(PANGO_SCALE);
  pango_font_metrics_unref(m);
  return h;
}

double Font::ascender() const {
  std::lock_guard<std::mutex> lock(detail::textEngineMutex());
  PangoFontMetrics* m = metricsFor(*this);
  double v = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
  pango_font_metrics_unref(m);
  return v;
}

double Font::descender() const {
  std::lock_guard<std::mutex> lock(detail::textEngineMutex());
  PangoFontMetrics* m = metricsFor(*this);
  double v = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
  pango_font_metrics_unref(m);
  return v;
}

}  // namespace platform
