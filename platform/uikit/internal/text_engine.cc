/*
 * Turns attributed text into Pango layouts, measures them, and draws text and images through
 * cairo. Drawing text runs the whole path: lock, context, layout, measurement, clipping, glyphs,
 * then attachments over the gaps the layout reserved for them. Only drawText takes the mutex
 * itself, so it must not be called with the mutex held, while callers who build or measure layouts
 * directly have to lock it first. Pango lengths are integers, PANGO_SCALE to the point, and are
 * converted on the way in and out.
 */
#include "platform/uikit/internal/text_engine.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/uikit/font_config_paths.h"

namespace platform::detail {

namespace {

constexpr const char* kFamily = "Inter";
// Stands in the text for one attachment. It is three bytes in UTF-8, and buildLayout and
// attachmentBoxes must count it alike for their byte offsets to agree.
constexpr const char* kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC

// Starts from an empty configuration, to which the embedded settings and the listed font files are
// added. A failure to load either is only printed, and the map is still returned.
PangoFontMap* createFontMap() {
  FcConfig* config = FcConfigCreate();
  if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontsConf), FcTrue))
    std::fprintf(stderr, "uikit: the private font configuration did not load\n");
  for (const char* file : kFontFiles)
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file)))
      std::fprintf(stderr, "uikit: font file %s could not be added\n", file);
  // An interval of 0 turns off fontconfig's periodic check for changed files.
  FcConfigSetRescanInterval(config, 0);
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  FcConfigDestroy(config);  // the font map holds its own reference
  return map;
}

// Built once, on first use, and kept for the life of the process, so contexts share its loaded
// fonts.
PangoFontMap* fontMap() {
  static PangoFontMap* map = createFontMap();
  return map;
}

PangoWeight pangoWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::light: return PANGO_WEIGHT_LIGHT;
    case FontWeight::regular: return PANGO_WEIGHT_NORMAL;
    case FontWeight::medium: return PANGO_WEIGHT_MEDIUM;
    case FontWeight::semibold: return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::bold: return PANGO_WEIGHT_BOLD;
  }
  return PANGO_WEIGHT_NORMAL;
}

}  // namespace

PangoFontDescription* describeFont(const Font& font) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, kFamily);
  pango_font_description_set_weight(desc, pangoWeight(font.weight));
  // An absolute size is not scaled by the context's resolution. Size 17 becomes 17 * 1024 = 17408
  // units, and anything below 1 is raised to 1.
  pango_font_description_set_absolute_size(desc, std::max(1.0, font.size) * PANGO_SCALE);
  return desc;
}

namespace {

guint16 channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// The indices are byte offsets with an exclusive end. The list takes ownership of the attribute,
// so callers must not free it.
void setRange(PangoAttribute* attr, size_t start, size_t end, PangoAttrList* list) {
  attr->start_index = static_cast<guint>(start);
  attr->end_index = static_cast<guint>(end);
  pango_attr_list_insert(list, attr);
}

// A run's explicit size counts only when both sides are positive; otherwise the image's size in
// points is used.
Size attachmentSize(const TextRun& run) {
  if (run.attachmentSize.width > 0 && run.attachmentSize.height > 0) return run.attachmentSize;
  return run.attachment ? run.attachment->size() : Size{};
}

}  // namespace

std::mutex& textEngineMutex() {
  static std::mutex m;
  return m;
}

// Without hinting or rounded positions, glyph advances stay fractional instead of snapping to
// whole pixels. At 72 dpi one point is one unit.
PangoContext* newTextContext() {
  PangoContext* ctx = pango_font_map_create_context(fontMap());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  pango_cairo_context_set_font_options(ctx, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(ctx, 72);
  pango_context_set_round_glyph_positions(ctx, FALSE);
  return ctx;
}

PangoLayout* buildLayout(PangoContext* context, const TextSpec& spec, double width) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* base = describeFont(spec.font);
  pango_layout_set_font_description(layout, base);
  pango_font_description_free(base);

  std::string text;
  PangoAttrList* attrs = pango_attr_list_new();
  if (spec.text) {
    for (const TextRun& run : spec.text->runs()) {
      size_t start = text.size();
      if (run.attachment) {
        text += kObjectReplacement;
        Size s = attachmentSize(run);
        // The box starts one height above the baseline and ends on it. A 20 by 10 attachment has y
        // -10240, width 20480 and height 10240.
        PangoRectangle rect{0, static_cast<int>(-s.height * PANGO_SCALE), static_cast<int>(s.width * PANGO_SCALE),
                            static_cast<int>(s.height * PANGO_SCALE)};
        setRange(pango_attr_shape_new(&rect, &rect), start, text.size(), attrs);
        continue;
      }
      text += run.text;
      size_t end = text.size();
      if (end == start) continue;
      if (run.font) {
        PangoFontDescription* desc = describeFont(*run.font);
        setRange(pango_attr_font_desc_new(desc), start, end, attrs);
        pango_font_description_free(desc);
      }
      if (run.color) {
        setRange(pango_attr_foreground_new(channel(run.color->red), channel(run.color->green), channel(run.color->blue)),
                 start, end, attrs);
        // Pango's renderer takes alpha 0 to mean that none was set, so a fully clear colour is
        // passed as 1 of 65535 instead.
        setRange(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(run.color->alpha))), start, end, attrs);
      }
      if (run.underline) setRange(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end, attrs);
    }
  }
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);

  const TextLayoutOptions& o = spec.options;
  double w = width > 0 ? width : o.maxWidth;
  bool singleLine = o.numberOfLines == 1;
  if (w > 0 && std::isfinite(w)) {
    pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
    // WORD_CHAR breaks between words and splits a word only when it does not fit on a line by
    // itself.
    pango_layout_set_wrap(layout, o.lineBreak == LineBreakMode::charWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
  } else {
    // Without a positive, finite width, lines end only at the text's own breaks.
    pango_layout_set_width(layout, -1);
  }
  PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
  switch (o.lineBreak) {
    case LineBreakMode::truncateHead: ellipsize = PANGO_ELLIPSIZE_START; break;
    case LineBreakMode::truncateMiddle: ellipsize = PANGO_ELLIPSIZE_MIDDLE; break;
    case LineBreakMode::truncateTail: ellipsize = PANGO_ELLIPSIZE_END; break;
    default: break;
  }
  // Truncation needs both a width to cut at and a line limit; with 0 lines, meaning no limit, the
  // text just wraps.
  if (ellipsize != PANGO_ELLIPSIZE_NONE && w > 0 && std::isfinite(w) && (o.numberOfLines > 0 || singleLine)) {
    pango_layout_set_ellipsize(layout, ellipsize);
    // Pango reads a negative height as a number of lines for each paragraph. Text with line breaks
    // can therefore still exceed the limit, which is why layoutSize and drawText apply it again.
    pango_layout_set_height(layout, -std::max(1, o.numberOfLines));
  }
  switch (o.alignment) {
    case TextAlignment::center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::justified: pango_layout_set_justify(layout, TRUE); break;
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
  }
  return layout;
}

Size layoutSize(PangoLayout* layout, int lines) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double width = logical.width / double(PANGO_SCALE);
  double height = logical.height / double(PANGO_SCALE);
  int count = pango_layout_get_line_count(layout);
  if (lines > 0 && lines < count) {
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int y1 = 0;
    double maxWidth = 0;
    for (int i = 0; i < lines; ++i) {
      PangoRectangle line;
      pango_layout_iter_get_line_extents(iter, nullptr, &line);
      y1 = line.y + line.height;
      maxWidth = std::max(maxWidth, line.width / double(PANGO_SCALE));
      if (!pango_layout_iter_next_line(iter)) break;
    }
    pango_layout_iter_free(iter);
    height = y1 / double(PANGO_SCALE);
    width = maxWidth;
  }
  return {width, height};
}

// The text must be the one the layout was built from, since the offsets are recounted from its
// runs. For "ab", an attachment and "c", the attachment is at byte 2 and "c" at byte 5.
std::vector<AttachmentBox> attachmentBoxes(PangoLayout* layout, const AttributedText& text) {
  std::vector<AttachmentBox> out;
  size_t offset = 0;
  for (const TextRun& run : text.runs()) {
    if (run.attachment) {
      PangoRectangle pos;
      pango_layout_index_to_pos(layout, static_cast<int>(offset), &pos);
      Size s = attachmentSize(run);
      // The position's rectangle is the character's logical box on its line; the image
      // sits on the line's baseline.
      int line = 0, x = 0;
      // Only the line number is used; the iterator then walks to that line to read its baseline.
      pango_layout_index_to_line_x(layout, static_cast<int>(offset), FALSE, &line, &x);
      PangoLayoutIter* iter = pango_layout_get_iter(layout);
      for (int i = 0; i < line && pango_layout_iter_next_line(iter); ++i) {
      }
      double baseline = pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE);
      pango_layout_iter_free(iter);
      // In right-to-left text the width is negative, so the left edge is the smaller of the two
      // ends.
      double left = std::min(pos.x, pos.x + pos.width) / double(PANGO_SCALE);
      out.push_back({run.attachment, Rect{left, baseline - s.height, s.width, s.height}});
      offset += std::strlen(kObjectReplacement);
    } else {
      offset += run.text.size();
    }
  }
  return out;
}

void drawImage(cairo_t* cr, const Image& image, const Rect& dest, const Color* tint, double alpha) {
  if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0 || dest.isEmpty()) return;
  // The surface below borrows its pixels without copying them. A tinted image is gone at the end
  // of the if block, so its pixels are kept here until the surface is destroyed.
  std::vector<std::uint32_t> pixels;
  const std::vector<std::uint32_t>* source = &image.pixels();
  if (tint) {
    auto tinted = image.tinted(*tint);
    pixels = tinted->pixels();
    source = &pixels;
  }
  int stride = image.pixelWidth() * 4;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(source->data())), CAIRO_FORMAT_ARGB32,
      image.pixelWidth(), image.pixelHeight(), stride);
  cairo_save(cr);
  cairo_rectangle(cr, dest.minX(), dest.minY(), dest.width(), dest.height());
  cairo_clip(cr);
  cairo_translate(cr, dest.minX(), dest.minY());
  // Maps image pixels to the destination: 40 pixels across 20 points gives a factor of 0.5.
  cairo_scale(cr, dest.width() / image.pixelWidth(), dest.height() / image.pixelHeight());
  cairo_set_source_surface(cr, surface, 0, 0);
  // Filter and extend belong to the source pattern, so they have to be set after the source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Repeating the border pixels stops scaled edges from blending with transparency; the clip above
  // keeps the repeats inside the destination.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

void drawText(cairo_t* cr, const TextSpec& spec, const Color& color, const Rect& box, bool centerVertically) {
  if (!spec.text || spec.text->empty() || box.isEmpty()) return;
  std::lock_guard<std::mutex> lock(textEngineMutex());
  PangoContext* ctx = newTextContext();
  pango_cairo_update_context(cr, ctx);
  TextSpec laidOut = spec;
  // Unwrapped text becomes unbounded lines without an ellipsis. The width passed below must be 0
  // too, as a positive one would override maxWidth.
  if (spec.options.unwrapped) {
    laidOut.options.maxWidth = 0;
    laidOut.options.lineBreak = LineBreakMode::clip;
    laidOut.options.alignment = TextAlignment::left;
  }
  PangoLayout* layout = buildLayout(ctx, laidOut, spec.options.unwrapped ? 0 : box.width());
  Size size = layoutSize(layout, spec.options.numberOfLines);
  // A scroll offset of 30 in a box at x 10 starts the text at -20, and the clip hides what lies
  // left of the box.
  const double x = box.minX() - (spec.options.unwrapped ? spec.options.scrollOffset : 0);
  double y = box.minY();
  // Text taller than the box overflows evenly: 30 in a box of 20 starts 5 above it and loses 5 at
  // each end.
  if (centerVertically) y += (box.height() - size.height) / 2;
  cairo_save(cr);
  cairo_rectangle(cr, box.minX(), box.minY(), box.width(), box.height());
  cairo_clip(cr);
  if (spec.options.numberOfLines > 0) {
    // Lines past the limit are not drawn.
    cairo_rectangle(cr, box.minX(), y, box.width(), size.height);
    cairo_clip(cr);
  }
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  // Pango only left room for the attachments, so they are painted here, moved from layout
  // coordinates to the text's origin.
  for (const AttachmentBox& a : attachmentBoxes(layout, *spec.text))
    drawImage(cr, *a.image, a.rect.offsetBy(x, y), nullptr, 1);
  cairo_restore(cr);
  g_object_unref(layout);
  g_object_unref(ctx);
}

}  // namespace platform::detail
